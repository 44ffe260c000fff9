// Moves and move lists, and the records that key a transposition table.
#pragma once
#include <cstdint>
#include <cstdio>

#include "utils/hash.h"

class GameState;
class returnValue;

// Base move record. Every move list is a singly linked chain through nextMove, owned by
// whoever holds its head; destroying a move destroys the rest of its list (iteratively).
class _Move {
 public:
  _Move() = default;
  _Move(const _Move&) = delete;
  _Move& operator=(const _Move&) = delete;
  virtual ~_Move();
  // The base cannot print a move: it says so and ends the process with status 0.
  virtual void Print(int level, FILE* f);
  // A detached heap copy (sortKey 0, no successor), or null in the base.
  virtual _Move* clone(GameState*) const { return nullptr; }
  virtual _Move* clone() const { return nullptr; }
  virtual bool equals(_Move*) { return false; }
  virtual uint32_t getHash() { return 0; }

  // Links m (and whatever hangs from it) behind the last move of this list; null is ignored.
  void append(_Move* m);
  // Sorted insertion behind this head record (never compared itself): descending sortKey,
  // equal keys keep insertion order. m should be detached.
  void insert(_Move* m);

  int64_t sortKey = 0;
  _Move* nextMove = nullptr;
};

// Base of a game's record of a position.
class gameHashState : public State {
 public:
  int type() override { return 0; }
};

// Base of a search's part of a transposition key (depth, bounds and the like).
class algorithmState : public State {
 public:
  uint64_t hash_key() override { return 0; }
  void Print(int) const override {}
};

// Composite transposition record: owns the stored result and both key parts.
class HashState : public State {
 public:
  HashState() = default;
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
  ~HashState() override;
  // Both key parts must be present.
  uint64_t hash_key() override;
  bool equals(State* other) override;
  int type() override { return 0; }
  void Print(int) const override;

  returnValue* result = nullptr;
  algorithmState* algRecord = nullptr;
  gameHashState* gameRecord = nullptr;
};
