// A take-away game for the searches' tests: a pile of stones, each move takes one to kMost of
// them, and whoever takes the last stone wins. The side to move loses exactly when the pile is
// a multiple of kMost + 1; otherwise its one winning move takes the rest of that division.
// Its knowledge knows nothing: an even evaluation, and playouts that take at random from a
// generator of each copy's own.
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
  bool samePosition(const TakeAway& o) const { return stones == o.stones && turn == o.turn; }
};

template <int kMost>
struct TakeAwayKnowledge {
  uint32_t random = 1;

  double evaluate(const TakeAway<kMost>&) const { return 0.5; }
  double playout(TakeAway<kMost>& g, int, uint64_t& applied) {
    const int side = g.turn, start = g.stones;
    while (g.stones > 0) {
      random = random * 1103515245u + 12345u;
      g.stones -= std::min(g.stones, 1 + static_cast<int>((random >> 16) % kMost));
      g.turn ^= 1;
      applied++;
    }
    const bool won = g.turn != side;
    g.stones = start;
    g.turn = side;
    return won ? 1.0 : 0.0;
  }
  void seed(uint32_t s) { random = s; }
};
