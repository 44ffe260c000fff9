// The Breakthrough position core.
#include "breakthrough/Position.h"

#include <cstdio>
#include <cstring>

#include "utils/simd.h"

// Sets up and compares positions and plays them out to the end of the game. The board and piece
// lists are filled first, and syncBitSets then derives the bit sets and the square-to-slot table
// from them, so it must follow direct writes to either. playOut picks one of two builds of the
// same loop, which alternates the seats through playOutStep and counts the moves applied.
void BreakthroughPosition::setOpening() {
  turn = 0;
  gameOver = 0;
  for (int& v : board) v = 0;
  for (int k = 0; k < kPieces; k++) {
    pieces[0][k] = k;
    board[k] = 1;
    pieces[1][k] = 48 + k;
    board[48 + k] = 2;
  }
  pieceCount[0] = pieceCount[1] = kPieces;
  syncBitSets();
}

void BreakthroughPosition::syncBitSets() {
  cells[0] = cells[1] = cells[2] = 0;
  for (int sq = 0; sq < 64; sq++) {
    // The unsigned cast turns a negative value into a large one, so one test rejects both ends;
    // cells[0] collects the empty squares.
    if (static_cast<unsigned>(board[sq]) < 3U) cells[board[sq]] |= uint64_t{1} << sq;
  }
  for (int p = 0; p < 2; p++) {
    listed[p] = 0;
    for (int8_t& k : pieceOn[p]) k = -1;
    for (int k = 0; k < kPieces; k++) {
      const int sq = pieces[p][k];
      // A slot whose number is off the board, negative or above 63, names no piece and is left
      // out.
      if (static_cast<unsigned>(sq) >= 64U) continue;
      listed[p] |= uint64_t{1} << sq;
      pieceOn[p][sq] = static_cast<int8_t>(k);
    }
  }
}

bool BreakthroughPosition::operator==(const BreakthroughPosition& o) const {
  // Slot order counts: the same board with its pieces listed in another order compares unequal.
  return memcmp(board, o.board, sizeof board) == 0 &&
         memcmp(pieces, o.pieces, sizeof pieces) == 0 && pieceCount[0] == o.pieceCount[0] &&
         pieceCount[1] == o.pieceCount[1] && turn == o.turn && gameOver == o.gameOver &&
         memcmp(cells, o.cells, sizeof cells) == 0 &&
         memcmp(listed, o.listed, sizeof listed) == 0 &&
         memcmp(pieceOn, o.pieceOn, sizeof pieceOn) == 0;
}

int BreakthroughPosition::FindPieceAt(int square, int seat) const {
  if (seat != 0 && seat != 1) return -1;
  for (int k = 0; k < kPieces; k++) {
    if (pieces[seat][k] == square) return k;
  }
  return -1;
}

template <int P, bool kWide>
inline __attribute__((always_inline)) bool BreakthroughPosition::playOutStep(mt_random& rng) {
  BreakthroughStep m;
  const Sources s = sources(P);
  // The uniform choice, which draws from rng, is made only when greedyMove finds nothing.
  if (!greedyMove(P, s, m) && !uniformMoveBy<kWide>(P, s, rng, m)) return false;
  // A quiet move gets 0, so a negative index can only mean that the captured piece was not found.
  const int captured = m.capture ? capturedPiece(m.to, 1 - P) : 0;
  if (captured < 0) {
    // What the move record would carry; such a move is never applied.
    printf("Error in capture pieces!\n");
    return false;
  }
  playFor(P, m, captured);
  return true;
}

template <bool kWide>
inline __attribute__((always_inline)) uint64_t BreakthroughPosition::playOutBy(mt_random& rng) {
  // The seats take turns, so each step is compiled for its seat; seat 1 may begin.
  uint64_t played = 0;
  // Seat 1's odd first move brings the turn to seat 0, where the loop below starts.
  if (gameOver == 0 && turn == 1) {
    if (!playOutStep<1, kWide>(rng)) return played;
    played++;
  }
  while (gameOver == 0) {
    if (!playOutStep<0, kWide>(rng)) break;
    played++;
    // Seat 0's move may have ended the game; seat 1 must not move after that.
    if (gameOver != 0) break;
    if (!playOutStep<1, kWide>(rng)) break;
    played++;
  }
  return played;
}

namespace {

#if defined(SIMD_AVX2_TARGET)
// The same loop compiled for AVX2 processors: every bit operation inlined into it uses their
// instructions (popcount, BMI shifts and masks). Integer work only, so the moves are the same.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) uint64_t playOutWide(BreakthroughPosition& p,
                                                                     mt_random& rng) {
  return p.playOutBy<true>(rng);
}

bool wideAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return available;
}
#endif

}  // namespace

uint64_t BreakthroughPosition::playOut(mt_random& rng) {
#if defined(SIMD_AVX2_TARGET)
  // Both tests are needed: playOutWide also uses BMI and popcount instructions, which would fault
  // on a processor without them.
  if (simd() == Simd::kAvx2 && wideAvailable()) return playOutWide(*this, rng);
#endif
  return playOutBy<false>(rng);
}
