// The Breakthrough position core: the board, the piece lists and their bit sets kept in step
// move by move, and the one move generator behind the move list, the greedy playout move,
// perft and every legality check.
#pragma once
#include <cstdint>

#include "breakthrough/rules/Reservoir.h"
#include "utils/mt_random.h"

// A move as the core plays it: which piece of the side to move goes where.
struct BreakthroughStep {
  int piece, from, to;
  bool capture;
};

// A move of the side to move in 16 bits, from | to << 6, plus kCapture for a capture: what a
// search tree keeps per child and what the strong search plays. BreakthroughStep is its view
// with the piece, for the core.
namespace breakthrough_code {
using Move = uint16_t;
constexpr uint16_t kCapture = 1 << 12;
// The placeholder move of a side without moves.
constexpr uint16_t kNone = 0xffff;
constexpr uint16_t make(int from, int to, bool capture) {
  return static_cast<uint16_t>(from | to << 6 | (capture ? kCapture : 0));
}
constexpr int from(uint16_t code) { return code & 63; }
constexpr int to(uint16_t code) { return code >> 6 & 63; }
constexpr bool capture(uint16_t code) { return (code & kCapture) != 0; }
}  // namespace breakthrough_code

class BreakthroughPosition {
 public:
  static constexpr int kPieces = 16;
  using Move = breakthrough_code::Move;
  // What taking a move back needs besides the move: the index of the piece it took.
  struct Undo {
    int captured = 0;
  };

  // Empty board, every piece listed on square 0: not a position until setOpening or a set-up.
  BreakthroughPosition() { syncBitSets(); }

  // The opening: piece k of seat 0 on square k, of seat 1 on 48 + k; seat 0 to move.
  void setOpening();
  // Set-up: an empty board, every piece captured, seat toMove (0 or 1) to move, undecided.
  void clear(int toMove);
  // Puts piece k of seat (0 or 1), captured so far, on square, which must be empty and on
  // the board; false, changing nothing, otherwise. The piece keeps its index in the
  // generation order.
  bool place(int seat, int piece, int square);
  // Marks the game decided, or not, for set-up code that reads a finished position.
  void setDecided(bool decided) { gameOver = decided ? 1 : 0; }
  // Rebuilds the bit sets from board and pieces: for the framework's position, whose fields
  // set-up code may write directly. Every operation here keeps them in step by itself.
  void syncBitSets();

  // The position as the rules see it.
  int toMove() const { return turn; }
  bool decided() const { return gameOver != 0; }
  // The seat that has won once decided(): the one that moved last.
  int winner() const { return 1 - turn; }
  // 0 empty, 1 a piece of seat 0, 2 a piece of seat 1.
  int at(int square) const { return board[square]; }
  // The square of piece k of seat, -1 once captured.
  int square(int seat, int k) const { return pieces[seat][k]; }
  int count(int seat) const { return pieceCount[seat]; }
  // The squares whose board value is v (0: empty) as a bit set.
  uint64_t occupied(int v) const { return cells[v]; }
  // The squares of seat's live pieces as a bit set.
  uint64_t piecesOf(int seat) const { return listed[seat]; }
  // The index of seat's piece on square, -1 for none.
  int pieceAt(int seat, int square) const { return pieceOn[seat][square]; }

  // The legal move of the side to move from one square to another: false when there is none
  // (the game over, or the side to move not 0 or 1).
  bool legalMove(int from, int to, Move& move) const;
  // Plays the legal move of the side to move from one square to another; false, changing
  // nothing, when there is none.
  bool playLegal(int from, int to) {
    Move m;
    if (!legalMove(from, to, m)) return false;
    Undo u;
    doMove(m, u);
    return true;
  }
  // The side to move passes: the other of the two seats (turn 0 or 1) is to move; board,
  // pieces and gameOver stay as they are. The rules have no pass; a server's move that cannot
  // be applied counts as one.
  void passTurn() { turn = 1 - turn; }
  // Plays move, a legal move of the side to move (0 or 1), keeping in undo what undoMove needs.
  void doMove(Move move, Undo& undo);
  // Takes back move, the last move played, with the undo doMove filled.
  void undoMove(Move move, const Undo& undo);

  // Whether every member, bit sets included, is the same.
  bool operator==(const BreakthroughPosition& other) const;
  bool operator!=(const BreakthroughPosition& other) const { return !(*this == other); }

  // Whether square lies on the row where seat's pieces win (seat 0: row 7, seat 1: row 0).
  static bool isFarRow(int seat, int square) { return seat == 0 ? square >= 56 : square <= 7; }
  // First piece index of seat on square, or -1 (also for a seat other than 0 and 1).
  int FindPieceAt(int square, int seat) const;
  // FindPieceAt for seat 0 or 1, at once where the square's piece is known.
  int capturedPiece(int square, int seat) const;

  // The squares of seat p's pieces that have each of the five candidate moves, in the order
  // in which a piece's moves are generated: the straight step, the +-7 step, the +-9 step
  // (each onto an empty square), the +-7 capture, the +-9 capture.
  struct Sources {
    uint64_t step[3];
    uint64_t capture[2];
    uint64_t any() const { return step[0] | step[1] | step[2] | capture[0] | capture[1]; }
    // Per square, how many of the moves start there, in two bit planes: a piece has at most
    // three (straight, and each diagonal as a step or a capture).
    void countPlanes(uint64_t& ones, uint64_t& twos) const {
      const uint64_t a = step[1] | capture[0], b = step[2] | capture[1];
      ones = step[0] ^ a ^ b;
      twos = (step[0] & a) | (step[0] & b) | (a & b);
    }
  };
  Sources sources(int p) const;
  // sources from the squares of seat p's pieces, the empty squares and the opponent's.
  static Sources sourcesOf(int p, uint64_t own, uint64_t empty, uint64_t opp);
  // Whether every capture in s, seat p's sources, takes a listed piece: always, but on boards
  // that set-up code made inconsistent.
  bool capturesListed(int p, const Sources& s) const {
    const uint64_t taken =
        p == 0 ? (s.capture[0] << 7 | s.capture[1] << 9) : (s.capture[0] >> 7 | s.capture[1] >> 9);
    return (taken & ~listed[1 - p]) == 0;
  }

  // The one generation order. forEachPiece calls visit(piece, square) for each live piece of
  // seat p with a source in s, in piece-index order; forEachMoveOf calls visit(piece, from,
  // to, capture) for the moves in s of the piece on square, in the order of Sources; forEachMove
  // is the two together. Each stops as soon as visit returns true and returns whether it did.
  // p must be 0 or 1.
  template <class Visit>
  bool forEachPiece(int p, const Sources& s, Visit visit) const;
  template <class Visit>
  static bool forEachMoveOf(int p, const Sources& s, int piece, int square, Visit visit);
  template <class Visit>
  bool forEachMove(int p, const Sources& s, Visit visit) const {
    return forEachPiece(p, s, [&](int k, int sq) { return forEachMoveOf(p, s, k, sq, visit); });
  }
  template <class Visit>
  bool forEachMove(int p, Visit visit) const {
    return forEachMove(p, sources(p), visit);
  }
  // The codes (from | to << 6, plus 1 << 12 for a capture) of seat P's moves in s, in the
  // order of forEachMove, into out, which has room for 5 * kPieces + 1; returns how many.
  // Without a branch per move: each of a piece's five candidates is written, and kept where
  // its source is in s.
  template <int P>
  int moveCodes(const Sources& s, uint16_t* out) const;

  // The greedy playout rule for seat p, whose sources are s: the first piece, in index order,
  // with a step onto the far row or a capture gives its first such move. Draws nothing; false
  // when there is none.
  bool greedyMove(int p, const Sources& s, BreakthroughStep& m) const;
  // The move of seat p, whose sources are s, that a uniform reservoir choice over the move
  // list (last generated first, one draw of rng per move after the first) keeps, with exactly
  // those draws. False, drawing nothing, when p has no move.
  bool uniformMove(int p, const Sources& s, mt_random& rng, BreakthroughStep& m) const {
    return uniformMoveBy<false>(p, s, rng, m);
  }
  // uniformMove, counting with the popcount instruction and drawing with the reservoir's
  // AVX2 search where kPopcount (only where the AVX2 level is in use).
  template <bool kPopcount>
  bool uniformMoveBy(int p, const Sources& s, mt_random& rng, BreakthroughStep& m) const;

  // Plays m for the side to move (turn, which must be 0 or 1) and passes the turn to the other
  // seat of two. capturedIndex is the opponent's piece on m.to for a capture (0..15): what a
  // loop that already knows it passes, where doMove would look it up.
  void play(const BreakthroughStep& m, int capturedIndex);
  // play, for the side to move p (turn == p).
  void playFor(int p, const BreakthroughStep& m, int capturedIndex);
  // Takes back m, the move last played by seat p, restoring turn to p and clearing gameOver.
  void takeBack(int p, const BreakthroughStep& m, int capturedIndex);

  // Plays greedyMove, else uniformMove, for the side to move until the game is decided (two
  // seats, turn 0 or 1). Stops early, printing "Error in capture pieces!", at a capture of a
  // piece that no list holds. Returns the number of moves played; the position is left at
  // the end. Where the bit sets and counts agree as play keeps them (setsAgree), they live in
  // registers during the loop and are written at the end.
  uint64_t playOut(mt_random& rng);
  // playOut writing every field at every move: what playOut does where the sets disagree.
  uint64_t playOutFieldByField(mt_random& rng);
  // Whether cells and the piece counts are what listed makes them, the sets disjoint: true
  // wherever only the operations below changed the position since syncBitSets.
  bool setsAgree() const;

 protected:
  // The framework's position shows the first five as its own fields.
  int board[64] = {};
  int pieces[2][kPieces] = {};
  int pieceCount[2] = {};
  int turn = 0;
  int gameOver = 0;
  // The board as bit sets: cells[v] holds the squares whose board value is v (0: empty).
  // Other values, which only set-up code can leave, are in none of them.
  uint64_t cells[3];
  // The squares of each seat's live listed pieces, and per square the index of the seat's
  // piece there (-1: none). Two live pieces of one seat never share a square in play; where
  // set-up code puts them there, the generator sees the square once, with the higher index.
  uint64_t listed[2];
  int8_t pieceOn[2][64];

 private:
  // The playout loops of Position.cpp, which keep the fields in registers.
  struct Loops;
};

template <class Visit>
inline __attribute__((always_inline)) bool BreakthroughPosition::forEachPiece(int p,
                                                                              const Sources& s,
                                                                              Visit visit) const {
  // The pieces that have a source, as a set of piece indices, visited lowest first.
  unsigned movers = 0;
  for (uint64_t rest = s.any(); rest != 0; rest &= rest - 1) {
    movers |= 1U << pieceOn[p][__builtin_ctzll(rest)];
  }
  for (; movers != 0; movers &= movers - 1) {
    const int k = __builtin_ctz(movers);
    if (visit(k, pieces[p][k])) return true;
  }
  return false;
}

template <class Visit>
inline __attribute__((always_inline)) bool BreakthroughPosition::forEachMoveOf(
    int p, const Sources& s, int piece, int square, Visit visit) {
  // Per seat: the straight step, the +-7 diagonal, the +-9 diagonal.
  const int d0 = p == 0 ? 8 : -8, dA = p == 0 ? 7 : -7, dB = p == 0 ? 9 : -9;
  const uint64_t bit = uint64_t{1} << square;
  return ((s.step[0] & bit) && visit(piece, square, square + d0, false)) ||
         ((s.step[1] & bit) && visit(piece, square, square + dA, false)) ||
         ((s.step[2] & bit) && visit(piece, square, square + dB, false)) ||
         ((s.capture[0] & bit) && visit(piece, square, square + dA, true)) ||
         ((s.capture[1] & bit) && visit(piece, square, square + dB, true));
}

template <int P>
inline int BreakthroughPosition::moveCodes(const Sources& s, uint16_t* out) const {
  // forEachMoveOf's candidates, in its order.
  constexpr int d0 = P == 0 ? 8 : -8, dA = P == 0 ? 7 : -7, dB = P == 0 ? 9 : -9;
  constexpr int kCapture = 1 << 12;
  int n = 0;
  forEachPiece(P, s, [&](int, int sq) {
    const int from = sq * 65;  // sq | sq << 6
    const auto keep = [&](int code, uint64_t sources) {
      out[n] = static_cast<uint16_t>(code);
      n += static_cast<int>(sources >> sq & 1);
    };
    keep(from + d0 * 64, s.step[0]);
    keep(from + dA * 64, s.step[1]);
    keep(from + dB * 64, s.step[2]);
    keep(from + dA * 64 + kCapture, s.capture[0]);
    keep(from + dB * 64 + kCapture, s.capture[1]);
    return false;
  });
  return n;
}

// The hot operations, inline so that a playout keeps its working values in registers.

namespace breakthrough_detail {

constexpr uint64_t kFileA = 0x0101010101010101ULL;
constexpr uint64_t kFileH = 0x8080808080808080ULL;
// The row from which each seat's steps reach its far row.
constexpr uint64_t kLastStepRow[2] = {0x00FF000000000000ULL, 0x000000000000FF00ULL};

inline int popcount64(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
}

// With kInstruction, the compiler's builtin: one instruction inside a function compiled for a
// processor that has it, a library call elsewhere.
template <bool kInstruction>
inline int popcount(uint64_t x) {
  if constexpr (kInstruction) {
    return __builtin_popcountll(x);
  } else {
    return popcount64(x);
  }
}

// Squares of own whose target, shift rows-and-columns ahead for seat p, is in targets.
inline __attribute__((always_inline)) uint64_t toward(int p, uint64_t own, uint64_t targets,
                                                      int shift) {
  return own & (p == 0 ? targets >> shift : targets << shift);
}

}  // namespace breakthrough_detail

inline __attribute__((always_inline)) BreakthroughPosition::Sources BreakthroughPosition::sourcesOf(
    int p, uint64_t own, uint64_t empty, uint64_t opp) {
  // Seat 0's +7 and seat 1's -9 leave file a; seat 0's +9 and seat 1's -7 leave file h.
  const uint64_t ownA =
      own & (p == 0 ? ~breakthrough_detail::kFileA : ~breakthrough_detail::kFileH);
  const uint64_t ownB =
      own & (p == 0 ? ~breakthrough_detail::kFileH : ~breakthrough_detail::kFileA);
  Sources s;
  s.step[0] = breakthrough_detail::toward(p, own, empty, 8);
  s.step[1] = breakthrough_detail::toward(p, ownA, empty, 7);
  s.step[2] = breakthrough_detail::toward(p, ownB, empty, 9);
  s.capture[0] = breakthrough_detail::toward(p, ownA, opp, 7);
  s.capture[1] = breakthrough_detail::toward(p, ownB, opp, 9);
  return s;
}

inline __attribute__((always_inline)) BreakthroughPosition::Sources BreakthroughPosition::sources(
    int p) const {
  return sourcesOf(p, listed[p], cells[0], cells[2 - p]);
}

inline __attribute__((always_inline)) int BreakthroughPosition::capturedPiece(int square,
                                                                              int seat) const {
  const int k = pieceOn[seat][square];
  // Without two pieces of a seat on one square, the listed piece there is the first one.
  if ((listed[seat] >> square & 1) != 0 && pieces[seat][k] == square) return k;
  return FindPieceAt(square, seat);
}

inline __attribute__((always_inline)) bool BreakthroughPosition::greedyMove(
    int p, const Sources& all, BreakthroughStep& m) const {
  Sources s = all;
  const uint64_t lastStep = breakthrough_detail::kLastStepRow[p];
  s.step[0] &= lastStep;
  s.step[1] &= lastStep;
  s.step[2] &= lastStep;
  return forEachMove(p, s, [&](int k, int from, int to, bool capture) {
    m = {k, from, to, capture};
    return true;
  });
}

template <bool kPopcount>
inline __attribute__((always_inline)) bool BreakthroughPosition::uniformMoveBy(
    int p, const Sources& s, mt_random& rng, BreakthroughStep& m) const {
  uint64_t ones, twos;
  s.countPlanes(ones, twos);
  const int n = breakthrough_detail::popcount<kPopcount>(ones) +
                2 * breakthrough_detail::popcount<kPopcount>(twos);
  if (n == 0) return false;
  // The list holds the moves last generated first; element c (from 1) is kept when its draw
  // falls below 1/c, the last element kept wins, and element c is generated move n - c.
  const int kept =
      reservoir::lastDrawBelow<kPopcount>(rng, n - 1, &reservoir::kThresholds.below[2]);
  int g = n - 1 - (kept + 1);
  // Whole pieces are skipped by their number of moves, in piece-index order as forEachPiece
  // visits them; a branch-free count per piece beats finding the movers first.
  for (int k = 0; k < kPieces; k++) {
    const int sq = pieces[p][k];
    const int shift = sq & 63;
    const int count = static_cast<unsigned>(sq) < 64U
                          ? static_cast<int>((ones >> shift & 1) + 2 * (twos >> shift & 1))
                          : 0;
    if (g < count) {
      return forEachMoveOf(p, s, k, sq, [&](int piece, int from, int to, bool capture) {
        if (g-- != 0) return false;
        m = {piece, from, to, capture};
        return true;
      });
    }
    g -= count;
  }
  return false;  // not reached: the n moves were counted above
}

inline void BreakthroughPosition::play(const BreakthroughStep& m, int capturedIndex) {
  playFor(turn, m, capturedIndex);
}

inline __attribute__((always_inline)) void BreakthroughPosition::playFor(int p,
                                                                         const BreakthroughStep& m,
                                                                         int capturedIndex) {
  const int q = 1 - p;
  const uint64_t fromBit = uint64_t{1} << m.from, toBit = uint64_t{1} << m.to;
  pieces[p][m.piece] = m.to;
  listed[p] = (listed[p] & ~fromBit) | toBit;
  pieceOn[p][m.from] = -1;
  pieceOn[p][m.to] = static_cast<int8_t>(m.piece);
  // Every set loses both squares, then each square joins the set of its new value; the old
  // values are not read.
  const uint64_t both = fromBit | toBit;
  cells[0] = (cells[0] & ~both) | fromBit;
  cells[1 + p] = (cells[1 + p] & ~both) | toBit;
  cells[1 + q] &= ~both;
  board[m.from] = 0;
  board[m.to] = p + 1;
  if (m.capture) {
    pieces[q][capturedIndex] = -1;
    listed[q] &= ~toBit;
    pieceOn[q][m.to] = -1;
    pieceCount[q]--;
  }
  if (isFarRow(p, m.to) || pieceCount[q] == 0) gameOver = 1;
  turn = q;
}

inline __attribute__((always_inline)) void BreakthroughPosition::takeBack(int p,
                                                                          const BreakthroughStep& m,
                                                                          int capturedIndex) {
  const int q = 1 - p;
  const uint64_t fromBit = uint64_t{1} << m.from, toBit = uint64_t{1} << m.to;
  turn = p;
  gameOver = 0;
  pieces[p][m.piece] = m.from;
  listed[p] = (listed[p] & ~toBit) | fromBit;
  pieceOn[p][m.to] = -1;
  pieceOn[p][m.from] = static_cast<int8_t>(m.piece);
  // As in play: the sets lose both squares, each square joins the set of its value.
  const uint64_t both = fromBit | toBit;
  cells[1 + p] = (cells[1 + p] & ~both) | fromBit;
  cells[1 + q] = (cells[1 + q] & ~both) | (m.capture ? toBit : 0);
  cells[0] = (cells[0] & ~both) | (m.capture ? 0 : toBit);
  board[m.from] = p + 1;
  board[m.to] = m.capture ? q + 1 : 0;
  if (m.capture) {
    pieces[q][capturedIndex] = m.to;
    listed[q] |= toBit;
    pieceOn[q][m.to] = static_cast<int8_t>(capturedIndex);
    pieceCount[q]++;
  }
}

inline __attribute__((always_inline)) void BreakthroughPosition::doMove(Move move, Undo& undo) {
  const int p = turn, from = breakthrough_code::from(move), to = breakthrough_code::to(move);
  const bool capture = breakthrough_code::capture(move);
  undo.captured = capture ? capturedPiece(to, 1 - p) : 0;
  play({pieceOn[p][from], from, to, capture}, undo.captured);
}

inline __attribute__((always_inline)) void BreakthroughPosition::undoMove(Move move,
                                                                          const Undo& undo) {
  const int p = 1 - turn, to = breakthrough_code::to(move);
  takeBack(p, {pieceOn[p][to], breakthrough_code::from(move), to, breakthrough_code::capture(move)},
           undo.captured);
}
