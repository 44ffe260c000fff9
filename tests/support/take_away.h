// A take-away game for the searches' tests: a pile of stones, each move takes one to kMost of
// them, and whoever takes the last stone wins. The side to move loses exactly when the pile is
// a multiple of kMost + 1; otherwise its one winning move takes the rest of that division.
// Playouts take at random, from a generator of each copy's own.
#pragma once
#include <algorithm>
#include <cstdint>

template <int kMost>
struct TakeAway {
  struct Move {
    int take = 0;
  };
  static constexpr int kMaxMoves = kMost;

  int stones = 0;
  int turn = 0;
  uint32_t random = 1;

  int toMove() const { return turn; }
  int winner() const { return stones == 0 ? 1 - turn : -1; }
  int moves(Move* out) const {
    int n = 0;
    for (int take = 1; take <= kMost && take <= stones; take++) out[n++].take = take;
    return n;
  }
  void apply(const Move& m) {
    stones -= m.take;
    turn ^= 1;
  }
  void undo(const Move& m) {
    stones += m.take;
    turn ^= 1;
  }
  double evaluate() const { return 0.5; }
  double playout(int, uint64_t& applied) {
    const int side = turn, start = stones;
    while (stones > 0) {
      random = random * 1103515245u + 12345u;
      stones -= std::min(stones, 1 + static_cast<int>((random >> 16) % kMost));
      turn ^= 1;
      applied++;
    }
    const bool won = turn != side;
    stones = start;
    turn = side;
    return won ? 1.0 : 0.0;
  }
  bool samePosition(const TakeAway& o) const { return stones == o.stones && turn == o.turn; }
  void seed(uint32_t s) { random = s; }
};
