// Seats, the move pool and the game-independent move queries.
#include "common/GameState.h"

#include <cstdio>
#include <cstdlib>

#include "common/Player.h"

// Keeps the seats, a free list of moves and the game-independent ways to query and play moves. The
// queries walk a list from the move generator, keep at most one move and give the rest back
// through freeMove. During a search playRecord stacks the played moves in searchLine, and
// takeBackPlayed undoes them last first, so the position returns to where the descent began.
// Seated players belong to the position, which deletes them.
GameState::GameState() {
  for (int i = 0; i < kMaxPlayers; i++) {
    players[i] = nullptr;
    teams[i] = -1;
  }
}

GameState::~GameState() {
  // A search cut short (out of memory) may leave its records here.
  for (_Move* m : searchLine) freeMove(m);
  // One delete frees the whole pool, because a move's destructor takes the chain behind it. The
  // leftover search records had to join the pool before this.
  delete movePool;
  movePool = nullptr;
  for (int i = 0; i < kMaxPlayers; i++) {
    delete players[i];
    players[i] = nullptr;
  }
}

bool GameState::Done() const {
  printf("Can't call virtual GS::Done\n");
  exit(1);
}

bool GameState::IsLegalMove(_Move* m) {
  _Move* list = getAllMoves();
  bool found = false;
  for (_Move* x = list; x != nullptr; x = x->nextMove) {
    if (m->equals(x)) found = true;
  }
  freeMove(list);
  return found;
}

_Move* GameState::getRandomMove() {
  _Move* choice = getMoves();
  if (choice == nullptr) return nullptr;
  _Move* rest = choice->nextMove;
  choice->nextMove = nullptr;
  double k = 1.0;
  while (rest != nullptr) {
    _Move* x = rest;
    rest = x->nextMove;
    x->nextMove = nullptr;
    k += 1.0;
    // The k-th move replaces the choice with probability 1/k. With three moves, the first survives
    // with 1/2 * 2/3 = 1/3, the second ends up chosen with the same 1/2 * 2/3, and the third with
    // 1/3. A lone move costs no draw.
    if (rng.rand_double() < 1.0 / k) {
      freeMove(choice);
      choice = x;
    } else {
      freeMove(x);
    }
  }
  return choice;
}

void GameState::getMoveCodes(std::vector<MoveCode>& codes) {
  _Move* list = getMoves();
  uint32_t place = 0;
  for (_Move* m = list; m != nullptr; m = m->nextMove, place++) {
    // Codes run from 0 to 65535, so the 65537th move is the first that has none. Stopping here
    // keeps the cast below from wrapping to a code already given.
    if (place > UINT16_MAX) {
      fprintf(stderr, "A position has more than %u moves: too many to code.\n", UINT16_MAX + 1U);
      exit(1);
    }
    codes.push_back(static_cast<MoveCode>(place));
  }
  freeMove(list);
}

MoveCode GameState::getMoveCode(int place) {
  std::vector<MoveCode> codes;
  getMoveCodes(codes);
  return codes[static_cast<size_t>(place)];
}

size_t GameState::getMoveCount() {
  std::vector<MoveCode> codes;
  getMoveCodes(codes);
  return codes.size();
}

_Move* GameState::getMoveFromCode(MoveCode code) {
  _Move* list = getMoves();
  _Move* before = nullptr;
  _Move* m = list;
  for (MoveCode k = 0; k < code && m != nullptr; k++) {
    before = m;
    m = m->nextMove;
  }
  // A code beyond the end of the list yields null, after the whole list went back to the pool.
  if (m == nullptr) {
    freeMove(list);
    return nullptr;
  }
  // Unhooks m so that freeing the list leaves it out. When m is the head there is no predecessor,
  // and the list itself must start one move later.
  if (before != nullptr) {
    before->nextMove = m->nextMove;
  } else {
    list = m->nextMove;
  }
  m->nextMove = nullptr;
  freeMove(list);
  return m;
}

uint64_t GameState::playOut() {
  uint64_t played = 0;
  while (!Done()) {
    _Move* m = getRandomMove();
    // An unfinished position without moves ends the playout where it stands.
    if (m == nullptr) break;
    playRecord(m);
    played++;
  }
  return played;
}

void GameState::takeBackPlayed(uint64_t n) {
  for (; n > 0 && !searchLine.empty(); n--) {
    _Move* m = searchLine.back();
    searchLine.pop_back();
    // UndoMove comes before freeMove because it works from the record, which the pool may hand out
    // again once freed.
    UndoMove(m);
    freeMove(m);
  }
}

void GameState::refillPool() {
  // getNewMove calls this only with an empty pool; otherwise the assignment would lose the moves
  // still chained there.
  movePool = allocateMoreMoves(kPoolRefill);
  if (movePool == nullptr) {
    fprintf(stderr, "The game allocated no moves for the move pool.\n");
    exit(1);
  }
}

void GameState::copyMoveList(GameState* other) {
  if (movePool != nullptr) return;
  movePool = other->movePool;
  // The chain must have one owner, or both destructors would delete it. The other position refills
  // at its next getNewMove.
  other->movePool = nullptr;
}

bool GameState::addPlayer(Player* p) {
  if (numPlayers >= kMaxPlayers) {
    fprintf(stderr, "Cannot seat another player: all %d seats are taken.\n", kMaxPlayers);
    return false;
  }
  int s = numPlayers;
  playerScores[s] = 0.0;
  players[s] = p;
  teams[s] = s;
  p->setGameState(this);
  numPlayers++;
  return true;
}

int GameState::getPlayerNum(Player* p) const {
  for (int i = 0; i < numPlayers; i++) {
    if (players[i] == p) return i;
  }
  return -1;
}

void GameState::setTeam(int seat, int team) {
  if (seat < 0 || seat >= kMaxPlayers) {
    fprintf(stderr, "Cannot set the team of seat %d: there is no such seat.\n", seat);
    return;
  }
  teams[seat] = team;
}

void GameState::setTeam(Player* p, int team) {
  int seat = getPlayerNum(p);
  if (seat < 0) {
    fprintf(stderr, "Cannot set the team of a player that holds no seat.\n");
    return;
  }
  teams[seat] = team;
}

int GameState::getTeam(int seat) { return seat >= 0 && seat < kMaxPlayers ? teams[seat] : -1; }

void GameState::deletePlayers() {
  for (int i = 0; i < numPlayers; i++) {
    delete players[i];
    // The destructor deletes all the seat entries, so a deleted player must not stay in one.
    players[i] = nullptr;
  }
  numPlayers = 0;
}

void GameState::randomlySwitchPlayers() {
  for (int i = 0; i < numPlayers; i++) {
    uint32_t r = rng.rand_long();
    // Picks a seat from i to the last occupied one: with i = 1, four players and r = 11, j = 1 +
    // 11 % 3 = 3.
    uint32_t j = static_cast<uint32_t>(i) + r % static_cast<uint32_t>(numPlayers - i);
    Player* t = players[i];
    players[i] = players[j];
    players[j] = t;
  }
}
