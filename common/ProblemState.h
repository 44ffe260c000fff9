// Root of the position hierarchy: an abstract search problem with a single player.
#pragma once
#include <cstdint>

#include "common/States.h"

class Player;

class ProblemState {
 public:
  ProblemState() = default;
  ProblemState(const ProblemState&) = delete;
  ProblemState& operator=(const ProblemState&) = delete;
  // Deletes nothing: not even singlePlayer.
  virtual ~ProblemState() = default;
  virtual void Reset(int) {}
  // Fatal in the base (exit status 1): a problem must supply it.
  virtual void Print(int) const;
  virtual void ApplyMove(_Move*) {}
  virtual void UndoMove(_Move*) {}
  // Fatal in the base (exit status 1).
  virtual _Move* getMoves();
  // Fatal in the base (exit status 1).
  virtual bool Done() const;
  virtual uint32_t getMoveHash(const _Move*) { return 0; }

  // Replaces (and deletes) the current player.
  void addPlayer(Player* p);
  void deletePlayers();
  int getPlayerNum(Player*) const { return 0; }
  Player* getPlayer(int) const { return singlePlayer; }

  Player* singlePlayer = nullptr;
};
