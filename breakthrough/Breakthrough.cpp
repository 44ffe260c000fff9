// Breakthrough rules, move generation, the greedy playout move, display, player and driver.
#include "breakthrough/Breakthrough.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#include "breakthrough/rules/Display.h"

namespace {

inline bool onBoard(long long sq) { return sq >= 0 && sq < 64; }

// A move that would write outside the piece rows or break the board (the placeholder, or a
// capture whose captured piece was not found).
inline bool applicable(const BreakthroughMove* m) {
  return m->from != m->to && onBoard(m->from) && onBoard(m->to) &&
         static_cast<unsigned>(m->pieceIndex) < 16U &&
         (!m->capture || static_cast<unsigned>(m->capturedIndex) < 16U);
}

BreakthroughMove* placeholderMove(int turn) {
  BreakthroughMove* m = new BreakthroughMove;
  m->player = turn;
  return m;
}

}  // namespace

// ---- moves ----

void BreakthroughMove::Print(int, FILE* f) {
  fprintf(f, "%2d to %2d %s", from, to, capture ? "(capture)" : "");
}

_Move* BreakthroughMove::clone() const {
  BreakthroughMove* m = new BreakthroughMove;
  m->player = player;
  m->from = from;
  m->to = to;
  m->pieceIndex = pieceIndex;
  m->capturedIndex = capturedIndex;
  m->capture = capture;
  return m;
}

_Move* BreakthroughGameState::allocateMoreMoves(int n) {
  _Move* head = nullptr;
  for (int i = 0; i < n; i++) {
    BreakthroughMove* m = new BreakthroughMove;
    m->nextMove = head;
    head = m;
  }
  return head;
}

BreakthroughMove* BreakthroughGameState::makeMove(int p, const BreakthroughStep& step,
                                                  bool report) {
  BreakthroughMove* m = static_cast<BreakthroughMove*>(getNewMove());
  m->player = p;
  m->pieceIndex = step.piece;
  m->from = step.from;
  m->to = step.to;
  m->capture = step.capture;
  m->capturedIndex = 0;
  if (step.capture) {
    m->capturedIndex = capturedPiece(step.to, 1 - p);
    if (m->capturedIndex == -1 && report) printf("Error in capture pieces!\n");
  }
  return m;
}

// ---- position ----

void BreakthroughGameState::Reset(int) {
  gameOver = 0;
  if (numPlayers == 0) return;
  setOpening();
}

BreakthroughMove* BreakthroughGameState::findLegalMove(long long from, long long to) {
  Move code;
  if (!onBoard(from) || !onBoard(to) ||
      !legalMove(static_cast<int>(from), static_cast<int>(to), code))
    return nullptr;
  return static_cast<BreakthroughMove*>(getMoveFromCode(code));
}

int BreakthroughGameState::Winner() const {
  if (numPlayers <= 0) return -1;
  // The usual two seats need no division.
  if (numPlayers == 2 && (turn == 0 || turn == 1)) return 1 - turn;
  const uint32_t n = static_cast<uint32_t>(numPlayers);
  return static_cast<int>((static_cast<uint32_t>(turn) + n - 1U) % n);
}

uint32_t BreakthroughGameState::getMoveHash(const _Move* move) {
  const BreakthroughMove* m = static_cast<const BreakthroughMove*>(move);
  return (static_cast<uint32_t>(m->from) << 16) | (static_cast<uint32_t>(m->to) << 8) |
         static_cast<uint32_t>(m->player);
}

void BreakthroughGameState::ApplyMove(_Move* move) {
  BreakthroughMove* m = static_cast<BreakthroughMove*>(move);
  const int p = turn;
  if (p == 0 || p == 1) {
    if (!applicable(m)) return;
    play({m->pieceIndex, m->from, m->to, m->capture}, m->capturedIndex);
    if (numPlayers == 2) return;  // play passed the turn to the other seat
  }
  turn = numPlayers > 0 ? (p + 1) % numPlayers : p;
}

void BreakthroughGameState::UndoMove(_Move* move) {
  BreakthroughMove* m = static_cast<BreakthroughMove*>(move);
  if (numPlayers <= 0) return;
  // With two seats, the seat before 0 or 1 needs no division.
  const int p =
      numPlayers == 2 && (turn == 0 || turn == 1) ? 1 - turn : (turn + numPlayers - 1) % numPlayers;
  if (p != 0 && p != 1) {
    turn = p;
    gameOver = 0;
    return;
  }
  if (!applicable(m)) return;
  takeBack(p, {m->pieceIndex, m->from, m->to, m->capture}, m->capturedIndex);
}

_Move* BreakthroughGameState::getMoves() {
  if (Done()) return nullptr;
  if (turn != 0 && turn != 1) return placeholderMove(turn);
  _Move* list = nullptr;
  const int p = turn;
  forEachMove(p, [&](int k, int from, int to, bool capture) {
    BreakthroughMove* m = makeMove(p, {k, from, to, capture});
    m->nextMove = list;
    list = m;
    return false;
  });
  return list != nullptr ? list : placeholderMove(turn);
}

void BreakthroughGameState::getMoveCodes(std::vector<MoveCode>& codes) {
  if (Done()) return;
  // Each piece has at most the five candidate moves of Sources.
  MoveCode generated[5 * kPieces + 1];
  int n = 0;
  // Generated for each seat apart, with its directions known.
  auto generate = [&](auto seat) {
    constexpr int p = decltype(seat)::value;
    const Sources s = sources(p);
    // Where every capture takes a listed piece, nothing is to be reported.
    if (capturesListed(p, s)) {
      n = moveCodes<p>(s, generated);
      return;
    }
    forEachMove(p, s, [&](int, int from, int to, bool capture) {
      if (capture && capturedPiece(to, 1 - p) == -1) printf("Error in capture pieces!\n");
      generated[n++] = breakthrough_code::make(from, to, capture);
      return false;
    });
  };
  if (turn == 0) generate(std::integral_constant<int, 0>());
  if (turn == 1) generate(std::integral_constant<int, 1>());
  if (n == 0) {
    codes.push_back(breakthrough_code::kNone);
    return;
  }
  // The list holds the last generated move first.
  codes.insert(codes.end(), std::make_reverse_iterator(generated + n),
               std::make_reverse_iterator(generated));
}

MoveCode BreakthroughGameState::getMoveCode(int place) {
  const int p = turn;
  if (Done() || (p != 0 && p != 1)) return breakthrough_code::kNone;
  const Sources s = sources(p);
  uint64_t ones, twos;
  s.countPlanes(ones, twos);
  // The list holds the last generated move first: whole pieces, from the highest index, are
  // passed by their number of moves. A piece moves where its square is its own (of two on one
  // square, the generator sees the higher index).
  for (int k = kPieces - 1; k >= 0; k--) {
    const int sq = pieces[p][k];
    if (static_cast<unsigned>(sq) >= 64U || pieceOn[p][sq] != k) continue;
    const int count = static_cast<int>((ones >> sq & 1) + 2 * (twos >> sq & 1));
    if (place >= count) {
      place -= count;
      continue;
    }
    int g = count - 1 - place;  // the move's place among the piece's, in generation order
    MoveCode code = breakthrough_code::kNone;
    forEachMoveOf(p, s, k, sq, [&](int, int from, int to, bool capture) {
      if (g-- != 0) return false;
      code = breakthrough_code::make(from, to, capture);
      return true;
    });
    return code;
  }
  return breakthrough_code::kNone;  // a position without moves: its one place
}

size_t BreakthroughGameState::getMoveCount() {
  const int p = turn;
  if (Done() || (p != 0 && p != 1)) return 0;
  const Sources s = sources(p);
  if (!capturesListed(p, s)) {
    // A capture of a piece no list holds is reported, as the codes report it.
    std::vector<MoveCode> codes;
    getMoveCodes(codes);
    return codes.size();
  }
  uint64_t ones, twos;
  s.countPlanes(ones, twos);
  const int n = breakthrough_detail::popcount64(ones) + 2 * breakthrough_detail::popcount64(twos);
  return n == 0 ? 1 : static_cast<size_t>(n);  // without moves, the placeholder's code
}

_Move* BreakthroughGameState::getMoveFromCode(MoveCode code) {
  if (code == breakthrough_code::kNone) return placeholderMove(turn);
  const int from = breakthrough_code::from(code);
  return makeMove(
      turn,
      {pieceOn[turn][from], from, breakthrough_code::to(code), breakthrough_code::capture(code)},
      /*report=*/false);
}

bool BreakthroughGameState::searchOnCore() {
  if (searchMoves == SearchMoves::kNone) {
    // Only positions of two seats keep their turn on the core.
    if (numPlayers == 2 && (turn == 0 || turn == 1)) {
      beforeSearchMoves = *this;
      searchMoves = SearchMoves::kOnCore;
    } else {
      searchMoves = SearchMoves::kRecords;
    }
  }
  return searchMoves == SearchMoves::kOnCore;
}

void BreakthroughGameState::playCode(MoveCode code) {
  if (!searchOnCore()) return GameState::playCode(code);
  // What ApplyMove would refuse (the placeholder, a capture of a piece no list holds) changes
  // nothing here either.
  if (code == breakthrough_code::kNone) return;
  const int p = turn;
  const int from = breakthrough_code::from(code), to = breakthrough_code::to(code);
  const bool capture = breakthrough_code::capture(code);
  const int piece = pieceOn[p][from];
  const int captured = capture ? capturedPiece(to, 1 - p) : 0;
  if (from == to || static_cast<unsigned>(piece) >= 16U || static_cast<unsigned>(captured) >= 16U)
    return;
  // Played for each seat apart, with its directions known.
  if (p == 0) {
    playFor(0, {piece, from, to, capture}, captured);
  } else {
    playFor(1, {piece, from, to, capture}, captured);
  }
}

void BreakthroughGameState::playRecord(_Move* m) {
  if (!searchOnCore()) return GameState::playRecord(m);
  // The saved position takes it back: the record is not needed.
  ApplyMove(m);
  freeMove(m);
}

uint64_t BreakthroughGameState::playOut() {
  if (!searchOnCore()) return GameState::playOut();
  return BreakthroughPosition::playOut(rng);
}

void BreakthroughGameState::takeBackPlayed(uint64_t n) {
  if (searchMoves == SearchMoves::kOnCore) {
    static_cast<BreakthroughPosition&>(*this) = beforeSearchMoves;
  } else if (searchMoves == SearchMoves::kRecords) {
    GameState::takeBackPlayed(n);
  }
  searchMoves = SearchMoves::kNone;
}

_Move* BreakthroughGameState::getRandomMove() {
  const int p = turn;
  if (p != 0 && p != 1) return GameState::getRandomMove();
  BreakthroughStep m;
  const Sources s = sources(p);
  if (greedyMove(p, s, m)) return makeMove(p, m);
  if (Done()) return nullptr;
  if (uniformMove(p, s, rng, m)) return makeMove(p, m);
  return placeholderMove(turn);
}

// ---- display ----

void BreakthroughGameState::setcolor(int colour, int attribute) {
  display::setcolor(colour, attribute);
}

void BreakthroughGameState::topscr() { display::topscr(); }

void BreakthroughGameState::clrscr() { display::clrscr(); }

void BreakthroughGameState::gotoxy(int x, int y) { display::gotoxy(x, y); }

void BreakthroughGameState::Print(int) const { display::print_board(*this); }

// ---- hash record ----

uint64_t BreakthroughHashState::hash_key() {
  uint64_t key = 0;
  const int n = count < kMaxWords ? count : kMaxWords;
  for (int i = 0; i < n; i++) key ^= static_cast<uint64_t>(words[i]);
  return key;
}

bool BreakthroughHashState::equals(State* other) {
  BreakthroughHashState* o = static_cast<BreakthroughHashState*>(other);
  if (count != o->count) return false;
  const int n = count < kMaxWords ? count : kMaxWords;
  for (int i = 0; i < n; i++) {
    if (words[i] != o->words[i]) return false;
  }
  return true;
}

void BreakthroughHashState::Print(int) const {
  const int n = count < kMaxWords ? count : kMaxWords;
  for (int i = 0; i < n; i++) printf("%ld\t", static_cast<long>(words[i]));
  printf("\n");
}

// ---- player and driver ----

double BreakthroughPlayer::cutoffEval(unsigned int seat) {
  if (gameState->Done()) {
    return static_cast<unsigned int>(gameState->Winner()) == seat ? 100.0 : -100.0;
  }
  return static_cast<double>(random() % 200 - 100);
}

const char* BreakthroughPlayer::getName() {
  static char name[256];
  if (algorithm == nullptr) {
    snprintf(name, sizeof name, "BT(no algorithm, -1, -1)");
  } else {
    snprintf(name, sizeof name, "BT(%s, %d, %d)", algorithm->getName(), algorithm->depthLimit,
             static_cast<int32_t>(static_cast<uint32_t>(algorithm->nodeLimit)));
  }
  return name;
}

void setup_opening(BreakthroughGameState& state) {
  state.addPlayer(new BreakthroughPlayer(nullptr));
  state.addPlayer(new BreakthroughPlayer(nullptr));
  state.Reset(0);
}

int BreakthroughGame::Play() {
  if (!hasReset && gameState != nullptr) {
    gameState->Reset(0);
    hasReset = true;
  }
  return Game::Play();
}
