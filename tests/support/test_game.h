// A tiny game for framework tests: players in turn add 1..maxStep to a counter; whoever
// brings it to target or beyond wins. Moves are generated 1, 2, ..., maxStep and listed
// last generated first, as Breakthrough lists its moves.
#pragma once
#include <cstdio>

#include "common/GameState.h"
#include "common/Player.h"

class CountMove : public _Move {
 public:
  explicit CountMove(int a = 0) : amount(a) {}
  void Print(int, FILE* f) override { fprintf(f, "+%d", amount); }
  _Move* clone(GameState*) const override { return clone(); }
  _Move* clone() const override { return new CountMove(amount); }
  bool equals(_Move* other) override {
    return other != nullptr && static_cast<CountMove*>(other)->amount == amount;
  }

  int amount;
};

class CountGame : public GameState {
 public:
  explicit CountGame(int targetValue = 10, int maxStepValue = 3)
      : target(targetValue), maxStep(maxStepValue) {}

  void Reset(int) override {
    counter = 0;
    turn = 0;
  }
  void Print(int) const override { printf("counter %d, seat %d to move\n", counter, turn); }
  void ApplyMove(_Move* m) override {
    counter += static_cast<CountMove*>(m)->amount;
    turn = (turn + 1) % numPlayers;
    applied++;
  }
  void UndoMove(_Move* m) override {
    counter -= static_cast<CountMove*>(m)->amount;
    turn = (turn + numPlayers - 1) % numPlayers;
  }
  _Move* getMoves() override {
    if (Done()) return nullptr;
    _Move* list = nullptr;
    for (int a = 1; a <= maxStep; a++) {
      CountMove* m = static_cast<CountMove*>(getNewMove());
      m->amount = a;
      m->nextMove = list;
      list = m;
    }
    return list;
  }
  bool Done() const override { return counter >= target; }
  uint32_t getMoveHash(const _Move* m) override {
    return static_cast<uint32_t>(static_cast<const CountMove*>(m)->amount);
  }
  Player* getNextPlayer() const override { return getPlayer(turn); }
  int getNextPlayerNum() const override { return turn; }
  Player* getPreviousPlayer() const override { return getPlayer(getPreviousPlayerNum()); }
  int getPreviousPlayerNum() const override { return (turn + numPlayers - 1) % numPlayers; }
  int Winner() const override { return Done() ? getPreviousPlayerNum() : -1; }
  double score(int seat) const override { return Winner() == seat ? 1.0 : 0.0; }
  _Move* allocateMoreMoves(int n) override {
    allocations++;
    _Move* head = nullptr;
    for (int i = 0; i < n; i++) {
      _Move* m = new CountMove;
      m->nextMove = head;
      head = m;
    }
    return head;
  }

  int target;
  int maxStep;
  int counter = 0;
  int turn = 0;
  int applied = 0;      // ApplyMove calls, for tests
  int allocations = 0;  // allocateMoreMoves calls, for tests
};

// A player that counts its destructions, for ownership tests.
class CountedPlayer : public Player {
 public:
  explicit CountedPlayer(int* deaths) : Player(nullptr), deaths_(deaths) {}
  ~CountedPlayer() override { (*deaths_)++; }

 private:
  int* deaths_;
};

// Counts the pool: how many moves sit on a position's free list.
inline int poolSize(const GameState& s) {
  int n = 0;
  for (_Move* m = s.movePool; m != nullptr; m = m->nextMove) n++;
  return n;
}
