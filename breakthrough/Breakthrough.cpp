// Breakthrough rules, move generation, the greedy playout move, display, player and driver.
#include "breakthrough/Breakthrough.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Per seat: straight step, the +-7 diagonal and the +-9 diagonal.
constexpr int kStraight[2] = {8, -8};
constexpr int kDiagA[2] = {7, -7};
constexpr int kDiagB[2] = {9, -9};
// The column a diagonal may not start from (it would wrap around the board).
constexpr int kBlockedColA[2] = {0, 7};
constexpr int kBlockedColB[2] = {7, 0};

inline bool onBoard(int sq) { return static_cast<unsigned>(sq) < 64U; }

// A move that would write outside the piece rows or break the board (the placeholder, or a
// capture whose captured piece was not found).
inline bool applicable(const BreakthroughMove* m) {
  return m->from != m->to && onBoard(m->from) && onBoard(m->to) &&
         static_cast<unsigned>(m->pieceIndex) < 16U &&
         (!m->capture || static_cast<unsigned>(m->capturedIndex) < 16U);
}

// Calls visit(pieceIndex, from, to, capture) for every legal move of seat p in generation
// order until visit returns true.
template <class Visit>
void forEachMove(const BreakthroughGameState& s, int p, Visit visit) {
  const int opp = 2 - p;
  for (int k = 0; k < BreakthroughGameState::kPieces; k++) {
    const int sq = s.pieces[p][k];
    if (sq < 0) continue;
    const int col = sq & 7;
    const int t0 = sq + kStraight[p], ta = sq + kDiagA[p], tb = sq + kDiagB[p];
    const bool okA = col != kBlockedColA[p] && onBoard(ta);
    const bool okB = col != kBlockedColB[p] && onBoard(tb);
    if (onBoard(t0) && s.board[t0] == 0 && visit(k, sq, t0, false)) return;
    if (okA && s.board[ta] == 0 && visit(k, sq, ta, false)) return;
    if (okB && s.board[tb] == 0 && visit(k, sq, tb, false)) return;
    if (okA && s.board[ta] == opp && visit(k, sq, ta, true)) return;
    if (okB && s.board[tb] == opp && visit(k, sq, tb, true)) return;
  }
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

BreakthroughMove* BreakthroughGameState::makeMove(int p, int k, int from, int to, bool capture) {
  BreakthroughMove* m = static_cast<BreakthroughMove*>(getNewMove());
  m->player = p;
  m->pieceIndex = k;
  m->from = from;
  m->to = to;
  m->capture = capture;
  m->capturedIndex = 0;
  if (capture) {
    m->capturedIndex = FindPieceAt(to, 1 - p);
    if (m->capturedIndex == -1) printf("Error in capture pieces!\n");
  }
  return m;
}

// ---- position ----

void BreakthroughGameState::Reset(int) {
  gameOver = 0;
  if (numPlayers == 0) return;
  turn = 0;
  for (int& sq : board) sq = 0;
  for (int k = 0; k < kPieces; k++) {
    pieces[0][k] = k;
    board[k] = 1;
    pieces[1][k] = 48 + k;
    board[48 + k] = 2;
  }
  pieceCount[0] = pieceCount[1] = kPieces;
}

int BreakthroughGameState::FindPieceAt(int square, int seat) const {
  if (seat != 0 && seat != 1) return -1;
  for (int k = 0; k < kPieces; k++) {
    if (pieces[seat][k] == square) return k;
  }
  return -1;
}

BreakthroughMove* BreakthroughGameState::findLegalMove(long long from, long long to) {
  BreakthroughMove* found = nullptr;
  if (Done() || (turn != 0 && turn != 1)) return nullptr;
  forEachMove(*this, turn, [&](int k, int f, int t, bool capture) {
    if (f != from || t != to) return false;
    found = makeMove(turn, k, f, t, capture);
    return true;
  });
  return found;
}

int BreakthroughGameState::Winner() const {
  if (numPlayers <= 0) return -1;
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
    const int q = 1 - p;
    pieces[p][m->pieceIndex] = m->to;
    board[m->from] = 0;
    board[m->to] = p + 1;
    if (m->capture) {
      pieces[q][m->capturedIndex] = -1;
      pieceCount[q]--;
    }
    if (isFarRow(p, m->to) || pieceCount[q] == 0) gameOver = 1;
  }
  if (numPlayers > 0) turn = (turn + 1) % numPlayers;
}

void BreakthroughGameState::UndoMove(_Move* move) {
  BreakthroughMove* m = static_cast<BreakthroughMove*>(move);
  if (numPlayers <= 0) return;
  const int p = (turn + numPlayers - 1) % numPlayers;
  const bool playable = p == 0 || p == 1;
  if (playable && !applicable(m)) return;
  turn = p;
  gameOver = 0;
  if (!playable) return;
  const int q = 1 - p;
  pieces[p][m->pieceIndex] = m->from;
  board[m->to] = 0;
  board[m->from] = p + 1;
  if (m->capture) {
    pieces[q][m->capturedIndex] = m->to;
    board[m->to] = q + 1;
    pieceCount[q]++;
  }
}

_Move* BreakthroughGameState::getMoves() {
  if (Done()) return nullptr;
  if (turn != 0 && turn != 1) return placeholderMove(turn);
  _Move* list = nullptr;
  const int p = turn;
  forEachMove(*this, p, [&](int k, int from, int to, bool capture) {
    BreakthroughMove* m = makeMove(p, k, from, to, capture);
    m->nextMove = list;
    list = m;
    return false;
  });
  return list != nullptr ? list : placeholderMove(turn);
}

namespace {

constexpr int kMaxMoves = 3 * BreakthroughGameState::kPieces;

// The base keeps list element c when rand_double() < 1.0 / c, that is when the raw draw r
// satisfies r < fl(1/c) * 2^32 (scaling by 2^32 is exact); for a whole r that is r < the
// ceiling of that product.
struct ReservoirThresholds {
  uint32_t below[kMaxMoves + 1];
  ReservoirThresholds() {
    below[0] = below[1] = 0;
    for (int c = 2; c <= kMaxMoves; c++) {
      below[c] = static_cast<uint32_t>(std::ceil((1.0 / static_cast<double>(c)) * 4294967296.0));
    }
  }
};

const ReservoirThresholds kReservoir;

}  // namespace

namespace {

constexpr uint64_t kFileA = 0x0101010101010101ULL;
constexpr uint64_t kFileH = 0x8080808080808080ULL;
constexpr uint64_t kLastStepRowMask[2] = {0x00FF000000000000ULL, 0x000000000000FF00ULL};

inline int popcount64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// Bit sets of the squares holding value a, of the empty squares and of those holding b.
inline void boardMasks(const int* board, int a, int b, uint64_t& holdingA, uint64_t& empty,
                       uint64_t& holdingB) {
  holdingA = empty = holdingB = 0;
#if defined(__SSE2__)
  // Narrow the 64 ints to 64 bytes (saturating, so no other value turns into 0, a or b), then
  // compare 16 squares at a time.
  const __m128i zero = _mm_setzero_si128();
  const __m128i va = _mm_set1_epi8(static_cast<char>(a)), vb = _mm_set1_epi8(static_cast<char>(b));
  for (int i = 0; i < 64; i += 16) {
    const __m128i* v = reinterpret_cast<const __m128i*>(board + i);
    const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    const __m128i bytes = _mm_packs_epi16(lo, hi);
    holdingA |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, va))) << i;
    empty |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) << i;
    holdingB |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, vb))) << i;
  }
#else
  for (int sq = 0; sq < 64; sq++) {
    holdingA |= static_cast<uint64_t>(board[sq] == a) << sq;
    empty |= static_cast<uint64_t>(board[sq] == 0) << sq;
    holdingB |= static_cast<uint64_t>(board[sq] == b) << sq;
  }
#endif
}

// Squares of p's pieces whose target at the given offset is in targets.
inline uint64_t sourcesToward(int p, uint64_t own, uint64_t targets, int shift, uint64_t keep) {
  return own & keep & (p == 0 ? targets >> shift : targets << shift);
}

}  // namespace

template <bool kCheckDone>
BreakthroughGameState::Choice BreakthroughGameState::choosePlayoutMove(int p, uint64_t own,
                                                                       uint64_t empty, uint64_t opp,
                                                                       const int8_t* pieceOn,
                                                                       PlayoutChoice& c) {
  // Seat 0's +7 and seat 1's -9 leave file a; seat 0's +9 and seat 1's -7 leave file h.
  const uint64_t keepA = p == 0 ? ~kFileA : ~kFileH, keepB = p == 0 ? ~kFileH : ~kFileA;
  const uint64_t straight = sourcesToward(p, own, empty, 8, ~uint64_t{0});
  const uint64_t stepA = sourcesToward(p, own, empty, 7, keepA);
  const uint64_t stepB = sourcesToward(p, own, empty, 9, keepB);
  const uint64_t captureA = sourcesToward(p, own, opp, 7, keepA);
  const uint64_t captureB = sourcesToward(p, own, opp, 9, keepB);
  const uint64_t winning = kLastStepRowMask[p] & (straight | stepA | stepB);

  // The first piece, in index order, with a winning step or a capture gives the move: for
  // one piece a winning step before a capture, straight before +-7 before +-9.
  const uint64_t greedy = winning | captureA | captureB;
  if (greedy != 0) {
    int first = 0;
    if (pieceOn != nullptr) {
      // The lowest piece index among the few squares that qualify.
      first = kPieces;
      for (uint64_t rest = greedy; rest != 0; rest &= rest - 1) {
        const int k = pieceOn[__builtin_ctzll(rest)];
        first = k < first ? k : first;
      }
    }
    for (int k = first; k < kPieces; k++) {
      const int sq = pieces[p][k];
      if (sq < 0) continue;
      const uint64_t bit = uint64_t{1} << (sq & 63);
      c = {k, sq, 0, false};
      if (winning & bit) {
        c.to = (straight & bit) ? sq + kStraight[p]
               : (stepA & bit)  ? sq + kDiagA[p]
                                : sq + kDiagB[p];
        return Choice::kMove;
      }
      c.capture = true;
      if (captureA & bit) {
        c.to = sq + kDiagA[p];
        return Choice::kMove;
      }
      if (captureB & bit) {
        c.to = sq + kDiagB[p];
        return Choice::kMove;
      }
    }
  }
  if (kCheckDone && Done()) return Choice::kGameOver;
  // Per square, the number of its steps in two bit planes: ones and twos.
  const uint64_t ones = straight ^ stepA ^ stepB;
  const uint64_t twos = (straight & stepA) | (straight & stepB) | (stepA & stepB);
  const int n = popcount64(ones) + 2 * popcount64(twos);
  if (n == 0) return Choice::kNoMove;

  // The base's reservoir sampling over getMoves(): the list holds the moves last generated
  // first, element c (from 1) is kept when its draw falls below 1/c, one draw per element
  // after the first, and the last element kept wins. Element c is generated move n - c.
  int g = n - 1 - (rng.lastDrawBelow(n - 1, &kReservoir.below[2]) + 1);
  for (int k = 0; k < kPieces; k++) {
    const int sq = pieces[p][k];
    const int shift = sq & 63;
    const int count =
        sq >= 0 ? static_cast<int>((ones >> shift) & 1) + 2 * static_cast<int>((twos >> shift) & 1)
                : 0;
    if (g < count) {
      // The g-th of this piece's steps, in the order straight, +-7, +-9.
      const uint64_t bit = uint64_t{1} << shift;
      c = {k, sq, sq + kDiagB[p], false};
      if ((straight & bit) && g-- == 0) {
        c.to = sq + kStraight[p];
      } else if ((stepA & bit) && g-- == 0) {
        c.to = sq + kDiagA[p];
      }
      return Choice::kMove;
    }
    g -= count;
  }
  return Choice::kNoMove;  // not reached: the n moves were counted above
}

_Move* BreakthroughGameState::getRandomMove() {
  const int p = turn;
  if (p != 0 && p != 1) return GameState::getRandomMove();
  // Bit sets from the board. The pieces are still visited through the piece lists, in index
  // order; a listed piece counts as a mover only where the board shows it, which is everywhere
  // in positions the rules reach.
  uint64_t own, empty, opp;
  boardMasks(board, p + 1, 2 - p, own, empty, opp);
  PlayoutChoice c;
  switch (choosePlayoutMove<true>(p, own, empty, opp, nullptr, c)) {
    case Choice::kMove:
      return makeMove(p, c.piece, c.from, c.to, c.capture);
    case Choice::kGameOver:
      return nullptr;
    case Choice::kNoMove:
      break;
  }
  return placeholderMove(turn);
}

bool BreakthroughGameState::randomPlayout(const std::function<void(uint64_t)>& atEnd) {
  if (numPlayers != 2 || (turn != 0 && turn != 1)) return false;
  // Only a position whose board and piece lists agree, one piece to a square, gets the
  // shortcut: there the bit sets and the square-to-piece map below say what the board says.
  uint64_t side[2] = {0, 0};
  int8_t pieceOn[64];
  for (int p = 0; p < 2; p++) {
    int live = 0;
    for (int k = 0; k < kPieces; k++) {
      const int sq = pieces[p][k];
      if (sq == -1) continue;
      if (!onBoard(sq)) return false;
      const uint64_t bit = uint64_t{1} << sq;
      if (((side[0] | side[1]) & bit) != 0) return false;
      side[p] |= bit;
      pieceOn[sq] = static_cast<int8_t>(k);
      live++;
    }
    if (live != pieceCount[p]) return false;
  }
  uint64_t shown[2], empty;
  boardMasks(board, 1, 2, shown[0], empty, shown[1]);
  if (shown[0] != side[0] || shown[1] != side[1] || (empty | side[0] | side[1]) != ~uint64_t{0}) {
    return false;
  }

  int savedBoard[64], savedPieces[2][kPieces];
  memcpy(savedBoard, board, sizeof board);
  memcpy(savedPieces, pieces, sizeof pieces);
  const int savedCount[2] = {pieceCount[0], pieceCount[1]};
  const int savedTurn = turn, savedOver = gameOver;

  // Each step is what getRandomMove and ApplyMove do to the position.
  uint64_t applied = 0;
  while (gameOver == 0) {
    const int p = turn, q = 1 - p;
    PlayoutChoice c;
    if (choosePlayoutMove<false>(p, side[p], ~(side[0] | side[1]), side[q], pieceOn, c) !=
        Choice::kMove) {
      break;  // no move at all: not reached in positions the rules reach
    }
    const uint64_t fromBit = uint64_t{1} << c.from, toBit = uint64_t{1} << c.to;
    if (c.capture) {
      pieces[q][pieceOn[c.to]] = -1;
      pieceCount[q]--;
      side[q] &= ~toBit;
    }
    pieces[p][c.piece] = c.to;
    board[c.from] = 0;
    board[c.to] = p + 1;
    side[p] ^= fromBit | toBit;
    pieceOn[c.to] = static_cast<int8_t>(c.piece);
    if (isFarRow(p, c.to) || pieceCount[q] == 0) gameOver = 1;
    turn = q;
    applied++;
  }
  atEnd(applied);

  memcpy(board, savedBoard, sizeof board);
  memcpy(pieces, savedPieces, sizeof pieces);
  pieceCount[0] = savedCount[0];
  pieceCount[1] = savedCount[1];
  turn = savedTurn;
  gameOver = savedOver;
  return true;
}

// ---- display ----

void BreakthroughGameState::setcolor(int colour, int attribute) {
  printf("%c[%d;%dm", 27, attribute, colour);
}

void BreakthroughGameState::topscr() { printf("%c[H", 27); }

void BreakthroughGameState::clrscr() { printf("%c[H%c[J", 27, 27); }

void BreakthroughGameState::gotoxy(int x, int y) { printf("%c[%d;%df", 27, y, x); }

void BreakthroughGameState::Print(int) const {
  clrscr();
  for (int c = 0; c < 8; c++) {
    for (int r = 0; r < 8; r++) {
      gotoxy(2 + 2 * c, 2 + 2 * r);
      const int v = board[8 * r + c];
      putchar(v == 0 ? '.' : '0' + v);
    }
  }
  static const int kColour[2] = {32, 31};
  for (int k = 0; k < kPieces; k++) {
    for (int p = 0; p < 2; p++) {
      const int sq = pieces[p][k];
      if (!onBoard(sq)) continue;
      gotoxy(2 + 2 * (sq % 8), 2 + 2 * (sq / 8));
      setcolor(kColour[p], 1);
      putchar('1' + p);
      setcolor(0, 0);
    }
  }
  gotoxy(1, 20);
  putchar('\n');
  fflush(stdout);
}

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
