// A seated participant: asks its algorithm for moves, supplies the evaluation hooks, and
// keeps an optional history of move ranks.
#pragma once
#include <cstdint>
#include <vector>

#include "common/GameState.h"
#include "utils/hash.h"

class Algorithm;

// One move's entry in the history table, keyed by the game's move hash.
class historyState : public State {
 public:
  uint64_t hash_key() override { return moveHash; }
  bool equals(State* other) override {
    return static_cast<historyState*>(other)->moveHash == moveHash;
  }
  int type() override { return 0; }
  void Print(int) const override;

  uint64_t rank = 0;
  uint64_t moveHash = 0;
};

class Player {
 public:
  static constexpr int kHistoryBuckets = 10037;
  static constexpr double kHuge = 999999999999999.9;

  // The algorithm is not owned; several players may share one.
  explicit Player(Algorithm* a) : algorithm(a) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  // Saves and deletes the history when it is on.
  virtual ~Player();

  // The move to play (a list whose head is the move), owned by the caller. Without an
  // algorithm the position must have a legal move.
  virtual _Move* Play();
  virtual void Played(int, _Move*) {}
  virtual Player* clone() const;
  // Credits m with 2^(remaining depth) in the history; returns its new rank.
  virtual uint64_t bestMove(const _Move* m, GameState* s);
  virtual int rankMove(_Move* m, GameState* s, bool);
  virtual void* getiiModel() { return nullptr; }
  virtual int getNextDepth(int d) { return d == -1 ? 1 : d + 1; }
  virtual int getMaxDepth() { return -1; }
  virtual double score(unsigned int seat);
  virtual double scoreUpperBound(unsigned int) { return kHuge; }
  virtual double scoreLowerBound(unsigned int) { return -kHuge; }
  virtual double scoreMinDelta() { return 0.001; }
  virtual double scoreMaxDelta() { return kHuge; }
  virtual double cutoffEval(unsigned int seat) { return score(seat); }
  // Whether cutoffEval of a finished game depends on that position alone (no draws, no
  // counters), so that a search over this player's own position may value it once.
  virtual bool fixedFinalValues() const { return false; }
  virtual void cutoffEvals(std::vector<double>& v);
  virtual double getMaxsum(GameState*) { return kHuge; }
  virtual const char* getName();
  virtual bool endGameEval(unsigned int, double&) { return false; }
  virtual void addScore(double);
  virtual int getBid(int x) { return x == 0 ? 1 : 0; }

  void setGameState(GameState* s) { gameState = s; }
  void setUseHistory(bool on);
  void loadHistory() {}
  void saveHistory();
  // One-ply greedy choice by cutoffEval; null (with a message) when there is no move.
  _Move* getGreedyBestMove();

  Algorithm* algorithm;
  GameState* gameState = nullptr;
  bool useHistory = false;
  HashTable* history = nullptr;
};
