// Player base: move choice through the algorithm, evaluation defaults, move history.
#include "common/Player.h"

#include <cstdio>

#include "common/Algorithm.h"

// Chooses moves for a seat: Play hands the choice to the algorithm if there is one, and otherwise
// ranks the legal moves by the history table. bestMove raises a move's rank in that table,
// rankMove reads it, and saveHistory writes the table out after an algorithm's play and on
// destruction. By default, evaluation falls through cutoffEval to score, which asks the position,
// so the player must have been given its position first.
void historyState::Print(int) const { printf("%lu\n", static_cast<unsigned long>(moveHash)); }

Player::~Player() {
  if (useHistory && history != nullptr) saveHistory();
  delete history;
}

_Move* Player::Play() {
  if (algorithm != nullptr) {
    algorithm->resetCounters(gameState);
    returnValue* r = algorithm->Play(gameState, this);
    if (useHistory && history != nullptr) saveHistory();
    if (r == nullptr) return nullptr;
    _Move* line = r->moves;
    // Takes the moves out of the result first, so that deleting it cannot touch the list the
    // caller receives.
    r->moves = nullptr;
    delete r;
    return line;
  }
  _Move* list = gameState->getMoves();
  if (list == nullptr || list->nextMove == nullptr) return list;
  _Move head;
  while (list != nullptr) {
    _Move* m = list;
    list = m->nextMove;
    m->nextMove = nullptr;
    m->sortKey = rankMove(m, gameState, false);
    // The local head is only an anchor: insert sorts the moves behind it by falling sortKey, equal
    // keys in order of arrival. With the history off each base rank is 0, so the first legal move
    // is chosen.
    head.insert(m);
  }
  _Move* best = head.nextMove;
  gameState->freeMove(best->nextMove);
  best->nextMove = nullptr;
  // The destructor of head deletes whatever is still chained behind it, which would include best.
  head.nextMove = nullptr;
  return best;
}

Player* Player::clone() const { return new Player(algorithm); }

uint64_t Player::bestMove(const _Move* m, GameState* s) {
  if (!useHistory || algorithm == nullptr) return 0;
  uint32_t remaining = static_cast<uint32_t>(algorithm->iterationSearchLimit) -
                       static_cast<uint32_t>(algorithm->currentDepth);
  // A search limit of 6 at depth 2 leaves 4, for a credit of 16. The mask keeps the shift between
  // 0 and 63, where it is defined for 64 bits.
  uint64_t credit = uint64_t{1} << (remaining & 63U);
  historyState* probe = new historyState;
  probe->moveHash = s->getMoveHash(m);
  historyState* found = static_cast<historyState*>(history->IsIn(probe));
  if (found != nullptr) {
    found->rank += credit;
    delete probe;
    return found->rank;
  }
  probe->rank = credit;
  // The table keeps this probe as the move's new entry, so it is not deleted here as it is when an
  // entry was found.
  history->Add(probe);
  return credit;
}

int Player::rankMove(_Move* m, GameState* s, bool) {
  if (!useHistory || history == nullptr) return 0;
  historyState probe;
  probe.moveHash = s->getMoveHash(m);
  historyState* found = static_cast<historyState*>(history->IsIn(&probe));
  return found != nullptr ? static_cast<int>(found->rank) : 0;
}

double Player::score(unsigned int seat) { return gameState->score(static_cast<int>(seat)); }

void Player::cutoffEvals(std::vector<double>& v) {
  v.clear();
  for (int seat = 0; seat < gameState->numPlayers; seat++) {
    v.push_back(cutoffEval(static_cast<unsigned int>(seat)));
  }
}

const char* Player::getName() {
  return algorithm != nullptr ? algorithm->getName() : "no algorithm";
}

void Player::addScore(double) {
  if (algorithm != nullptr) algorithm->resetGameState();
}

void Player::setUseHistory(bool on) {
  useHistory = on;
  // The table is kept when the history is switched off, so switching it on again continues with
  // the old ranks.
  if (on && history == nullptr) history = new HashTable(kHistoryBuckets);
}

void Player::saveHistory() {
  if (history == nullptr) return;
  // Each save replaces the file, since an entry already holds its accumulated rank.
  FILE* f = fopen("ranks.moves", "w");
  if (f == nullptr) {
    fprintf(stderr, "ERROR, could not save results!\n");
    return;
  }
  history->iterReset();
  while (!history->iterDone()) {
    historyState* h = static_cast<historyState*>(history->iterNext());
    fprintf(f, "%lu\t%llu\n", static_cast<unsigned long>(h->moveHash),
            static_cast<unsigned long long>(h->rank));
  }
  fflush(f);
  fclose(f);
}

_Move* Player::getGreedyBestMove() {
  int me = gameState->getPlayerNum(this);
  _Move* list = gameState->getMoves();
  _Move* best = nullptr;
  double bestValue = 0.0;
  while (list != nullptr) {
    _Move* m = list;
    list = m->nextMove;
    m->nextMove = nullptr;
    gameState->ApplyMove(m);
    // One ply only: a position where this player moves again is valued as it stands.
    double v = cutoffEval(static_cast<unsigned int>(me));
    gameState->UndoMove(m);
    // The null test admits the first move whatever its value, so a list of negative values still
    // gives a move. Values -5, -2, -2 choose the second, as a tie keeps the earlier one.
    if (best == nullptr || v > bestValue) {
      delete best;
      best = m;
      bestValue = v;
    } else {
      gameState->freeMove(m);
    }
  }
  if (best == nullptr) printf("No Best Move!!!!\n");
  return best;
}
