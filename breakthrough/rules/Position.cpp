// The Breakthrough position core.
#include "breakthrough/rules/Position.h"

#include <cstdio>
#include <cstring>

#include "utils/simd.h"

#if defined(SIMD_AVX2_TARGET)
#include <immintrin.h>
#endif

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
    if (static_cast<unsigned>(board[sq]) < 3U) cells[board[sq]] |= uint64_t{1} << sq;
  }
  for (int p = 0; p < 2; p++) {
    listed[p] = 0;
    for (int8_t& k : pieceOn[p]) k = -1;
    for (int k = 0; k < kPieces; k++) {
      const int sq = pieces[p][k];
      if (static_cast<unsigned>(sq) >= 64U) continue;
      listed[p] |= uint64_t{1} << sq;
      pieceOn[p][sq] = static_cast<int8_t>(k);
    }
  }
}

void BreakthroughPosition::clear(int toMove) {
  for (int& v : board) v = 0;
  for (int p = 0; p < 2; p++) {
    for (int& sq : pieces[p]) sq = -1;
    pieceCount[p] = 0;
  }
  turn = toMove;
  gameOver = 0;
  syncBitSets();
}

bool BreakthroughPosition::place(int seat, int piece, int square) {
  if ((seat != 0 && seat != 1) || static_cast<unsigned>(piece) >= unsigned{kPieces} ||
      static_cast<unsigned>(square) >= 64U || pieces[seat][piece] != -1 || board[square] != 0) {
    return false;
  }
  pieces[seat][piece] = square;
  board[square] = seat + 1;
  pieceCount[seat]++;
  cells[0] &= ~(uint64_t{1} << square);
  cells[1 + seat] |= uint64_t{1} << square;
  listed[seat] |= uint64_t{1} << square;
  pieceOn[seat][square] = static_cast<int8_t>(piece);
  return true;
}

bool BreakthroughPosition::legalMove(int from, int to, Move& move) const {
  if (gameOver != 0 || (turn != 0 && turn != 1)) return false;
  bool found = false;
  forEachMove(turn, [&](int, int f, int t, bool capture) {
    if (f != from || t != to) return false;
    // A capture of a piece no list holds, which only a broken set-up makes, is not played.
    if (capture && capturedPiece(t, 1 - turn) < 0) return true;
    found = true;
    move = breakthrough_code::make(f, t, capture);
    return true;
  });
  return found;
}

bool BreakthroughPosition::operator==(const BreakthroughPosition& o) const {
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

// The playout loops reach the fields directly, so that they live in registers.
struct BreakthroughPosition::Loops {
  template <bool kPopcount>
  static inline __attribute__((always_inline)) bool setsAgreeBy(const BreakthroughPosition& pos) {
    const uint64_t a = pos.listed[0], b = pos.listed[1];
    const uint64_t apart =
        (a & b) | (pos.cells[1] ^ a) | (pos.cells[2] ^ b) | (pos.cells[0] ^ ~(a | b));
    return apart == 0 && pos.pieceCount[0] == breakthrough_detail::popcount<kPopcount>(a) &&
           pos.pieceCount[1] == breakthrough_detail::popcount<kPopcount>(b);
  }

  // ---- the loop that writes every field at every move ----

  template <int P, bool kWide>
  static inline __attribute__((always_inline)) bool fieldStep(BreakthroughPosition& pos,
                                                              mt_random& rng) {
    BreakthroughStep m;
    const BreakthroughPosition::Sources s = pos.sources(P);
    if (!pos.greedyMove(P, s, m) && !pos.uniformMoveBy<kWide>(P, s, rng, m)) return false;
    const int captured = m.capture ? pos.capturedPiece(m.to, 1 - P) : 0;
    if (captured < 0) {
      // What the move record would carry; such a move is never applied.
      printf("Error in capture pieces!\n");
      return false;
    }
    pos.playFor(P, m, captured);
    return true;
  }

  template <bool kWide>
  static inline __attribute__((always_inline)) uint64_t fieldLoop(BreakthroughPosition& pos,
                                                                  mt_random& rng) {
    // The seats take turns, so each step is compiled for its seat; seat 1 may begin.
    uint64_t played = 0;
    if (pos.gameOver == 0 && pos.turn == 1) {
      if (!fieldStep<1, kWide>(pos, rng)) return played;
      played++;
    }
    while (pos.gameOver == 0) {
      if (!fieldStep<0, kWide>(pos, rng)) break;
      played++;
      if (pos.gameOver != 0) break;
      if (!fieldStep<1, kWide>(pos, rng)) break;
      played++;
    }
    return played;
  }

  // ---- the loop over agreeing sets ----

  // The squares of each seat's listed pieces, in registers: cells and the counts follow from
  // them while the sets agree.
  struct Kept {
    uint64_t listed[2];
  };

  enum class Step { kStopped, kPlayed, kDecided };

#if defined(SIMD_AVX2_TARGET)
  // The piece, in index order, holding move g (from 0) of a list that gives each piece the
  // moves counted at its square by ones + 2 * twos (none off the board); g becomes the move's
  // place among that piece's. -1 past the last.
  static __attribute__((target("avx2,bmi,bmi2,popcnt"), always_inline)) inline int pieceHoldingMove(
      const int* squares, uint64_t ones, uint64_t twos, int& g) {
    const __m256i onesLow = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(ones)));
    const __m256i onesHigh = _mm256_set1_epi32(static_cast<int>(ones >> 32));
    const __m256i twosLow = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(twos)));
    const __m256i twosHigh = _mm256_set1_epi32(static_cast<int>(twos >> 32));
    // Shifts of 32 or more give 0: a square's bit comes from one half, none from off the board.
    const auto counts = [&](const int* eight) __attribute__((target("avx2"))) {
      const __m256i sq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight));
      const __m256i high = _mm256_sub_epi32(sq, _mm256_set1_epi32(32));
      const __m256i o =
          _mm256_or_si256(_mm256_srlv_epi32(onesLow, sq), _mm256_srlv_epi32(onesHigh, high));
      const __m256i t =
          _mm256_or_si256(_mm256_srlv_epi32(twosLow, sq), _mm256_srlv_epi32(twosHigh, high));
      return _mm256_add_epi32(_mm256_and_si256(o, _mm256_set1_epi32(1)),
                              _mm256_and_si256(_mm256_add_epi32(t, t), _mm256_set1_epi32(2)));
    };
    // Bytes in piece order: pieces 0-7 in the low word, 8-15 in the high one.
    const __m256i words = _mm256_packs_epi32(counts(squares), counts(squares + 8));
    const __m256i bytes = _mm256_packs_epi16(words, words);
    const __m128i ordered = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
    constexpr uint64_t kBytes = 0x0101010101010101ULL, kTops = 0x8080808080808080ULL;
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(ordered));
    const uint64_t high = static_cast<uint64_t>(_mm_extract_epi64(ordered, 1));
    // Byte k: the moves of the pieces up to k (at most 48: no carry between bytes).
    const uint64_t upToLow = low * kBytes;
    const uint64_t upToHigh = (high + (upToLow >> 56)) * kBytes;
    // A byte's top bit is set where its sum passes g.
    const uint64_t past = static_cast<uint64_t>(0x7f - g) * kBytes;
    const uint64_t hitLow = (upToLow + past) & kTops, hitHigh = (upToHigh + past) & kTops;
    const bool inLow = hitLow != 0;
    const uint64_t hit = inLow ? hitLow : hitHigh;
    if (hit == 0) return -1;
    const int shift = __builtin_ctzll(hit) - 7;
    const uint64_t upTo = inLow ? upToLow : upToHigh, own = inLow ? low : high;
    g -= static_cast<int>((upTo >> shift & 0xff) - (own >> shift & 0xff));
    return (shift >> 3) + (inLow ? 0 : 8);
  }

  // uniformMoveBy<true> for a seat without captures, whose moves are its steps: the piece found
  // by a prefix count, its move by the bits of its square.
  // Not always_inline, which the loop's steps, compiled for any processor, could not take: the
  // wide loop's flatten inlines it there.
  template <int P>
  static __attribute__((target("avx2,bmi,bmi2,popcnt"))) inline bool uniformStepWide(
      const BreakthroughPosition& pos, uint64_t s0, uint64_t s1, uint64_t s2, mt_random& rng,
      BreakthroughStep& m) {
    const int n = __builtin_popcountll(s0) + __builtin_popcountll(s1) + __builtin_popcountll(s2);
    if (n == 0) return false;
    int g = n - 1 - (reservoir::lastPlayoutDrawBelowAvx2(rng, n - 1) + 1);
    // Sources::countPlanes for steps alone.
    const uint64_t ones = s0 ^ s1 ^ s2, twos = (s0 & s1) | (s0 & s2) | (s1 & s2);
    const int k = pieceHoldingMove(pos.pieces[P], ones, twos, g);
    if (k < 0) return false;  // not reached where the lists hold the listed squares
    const int sq = pos.pieces[P][k];
    // The piece's steps in generation order: straight, +-7, +-9.
    const unsigned own =
        static_cast<unsigned>((s0 >> sq & 1) | (s1 >> sq & 1) << 1 | (s2 >> sq & 1) << 2);
    const int which = __builtin_ctz(_pdep_u32(1U << g, own));
    const int ahead = 0x090708 >> (8 * which) & 0xff;
    m = {k, sq, P == 0 ? sq + ahead : sq - ahead, false};
    return true;
  }
#endif

#if defined(SIMD_AVX2_TARGET)
  // uniformMoveBy<true> apart from the loop, for positions with captures but no greedy move:
  // where a piece index does not lead to its square.
  static __attribute__((target("avx2,bmi,bmi2,popcnt"), noinline)) bool uniformMoveWide(
      const BreakthroughPosition& pos, int p, const BreakthroughPosition::Sources& s,
      mt_random& rng, BreakthroughStep& m) {
    return pos.uniformMoveBy<true>(p, s, rng, m);
  }
#endif

  template <int P, bool kWide>
  static inline __attribute__((always_inline)) Step keptStep(BreakthroughPosition& pos, Kept& kept,
                                                             mt_random& rng) {
    constexpr int Q = 1 - P;
    const uint64_t own = kept.listed[P], opp = kept.listed[Q];
    const BreakthroughPosition::Sources s =
        BreakthroughPosition::sourcesOf(P, own, ~(own | opp), opp);
    const uint64_t captures = s.capture[0] | s.capture[1];
    BreakthroughStep m;
    // A greedy move needs a capture or a piece a step from the far row; without a greedy move
    // there is no capture either, but where a piece index does not lead to its square.
    const bool greedyHere = (captures | (own & breakthrough_detail::kLastStepRow[P])) != 0;
    if (!greedyHere || !pos.greedyMove(P, s, m)) {
#if defined(SIMD_AVX2_TARGET)
      if constexpr (kWide) {
        if (captures == 0) {
          if (!uniformStepWide<P>(pos, s.step[0], s.step[1], s.step[2], rng, m)) {
            return Step::kStopped;
          }
        } else if (!uniformMoveWide(pos, P, s, rng, m)) {
          return Step::kStopped;
        }
      } else
#endif
          if (!pos.uniformMoveBy<kWide>(P, s, rng, m)) {
        return Step::kStopped;
      }
    }
    const uint64_t fromBit = uint64_t{1} << m.from, toBit = uint64_t{1} << m.to;
    if (m.capture) {
      // capturedPiece, with the listed squares of the registers.
      int captured = pos.pieceOn[Q][m.to];
      if ((opp & toBit) == 0 || pos.pieces[Q][captured] != m.to)
        captured = pos.FindPieceAt(m.to, Q);
      if (captured < 0) {
        printf("Error in capture pieces!\n");
        return Step::kStopped;
      }
      pos.pieces[Q][captured] = -1;
      pos.pieceOn[Q][m.to] = -1;
      kept.listed[Q] = opp & ~toBit;
    }
    pos.pieces[P][m.piece] = m.to;
    pos.pieceOn[P][m.from] = -1;
    pos.pieceOn[P][m.to] = static_cast<int8_t>(m.piece);
    pos.board[m.from] = 0;
    pos.board[m.to] = P + 1;
    // From a listed square to an unlisted one.
    kept.listed[P] = own ^ (fromBit | toBit);
    return BreakthroughPosition::isFarRow(P, m.to) || kept.listed[Q] == 0 ? Step::kDecided
                                                                          : Step::kPlayed;
  }

  template <bool kWide>
  static inline __attribute__((always_inline)) uint64_t keptLoop(BreakthroughPosition& pos,
                                                                 mt_random& rng) {
    Kept kept = {{pos.listed[0], pos.listed[1]}};
    uint64_t played = 0;
    int toMove = pos.turn;
    Step last = Step::kPlayed;
    if (toMove == 1) {
      last = keptStep<1, kWide>(pos, kept, rng);
      if (last != Step::kStopped) {
        played++;
        toMove = 0;
      }
    }
    while (last == Step::kPlayed) {
      last = keptStep<0, kWide>(pos, kept, rng);
      if (last == Step::kStopped) break;
      played++;
      toMove = 1;
      if (last == Step::kDecided) break;
      last = keptStep<1, kWide>(pos, kept, rng);
      if (last == Step::kStopped) break;
      played++;
      toMove = 0;
    }
    const uint64_t a = kept.listed[0], b = kept.listed[1];
    pos.listed[0] = a;
    pos.listed[1] = b;
    pos.cells[0] = ~(a | b);
    pos.cells[1] = a;
    pos.cells[2] = b;
    pos.pieceCount[0] = breakthrough_detail::popcount<kWide>(a);
    pos.pieceCount[1] = breakthrough_detail::popcount<kWide>(b);
    pos.turn = toMove;
    if (last == Step::kDecided) pos.gameOver = 1;
    return played;
  }

#if defined(SIMD_AVX2_TARGET)
  // The same loops compiled for AVX2 processors: every bit operation inlined into them uses
  // their instructions (popcount, BMI shifts and masks). Integer work only, so the moves are
  // the same.
  static __attribute__((target("avx2,bmi,bmi2,popcnt"), noinline)) uint64_t fieldLoopWide(
      BreakthroughPosition& p, mt_random& rng) {
    return fieldLoop<true>(p, rng);
  }

  static __attribute__((target("avx2,bmi,bmi2,popcnt"), flatten)) uint64_t playOutWide(
      BreakthroughPosition& p, mt_random& rng) {
    if (!setsAgreeBy<true>(p)) return fieldLoopWide(p, rng);
    return keptLoop<true>(p, rng);
  }

  static bool wideAvailable() {
    static const bool available = [] {
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return available;
  }
#endif
};

bool BreakthroughPosition::setsAgree() const { return Loops::setsAgreeBy<false>(*this); }

uint64_t BreakthroughPosition::playOut(mt_random& rng) {
  if (gameOver != 0) return 0;
#if defined(SIMD_AVX2_TARGET)
  if (simd() == Simd::kAvx2 && Loops::wideAvailable()) return Loops::playOutWide(*this, rng);
#endif
  if (!Loops::setsAgreeBy<false>(*this)) return Loops::fieldLoop<false>(*this, rng);
  return Loops::keptLoop<false>(*this, rng);
}

uint64_t BreakthroughPosition::playOutFieldByField(mt_random& rng) {
#if defined(SIMD_AVX2_TARGET)
  if (simd() == Simd::kAvx2 && Loops::wideAvailable()) return Loops::fieldLoopWide(*this, rng);
#endif
  return Loops::fieldLoop<false>(*this, rng);
}
