// A Breakthrough position whose search moves go the way of the framework's defaults, by move
// records taken back one by one, to hold against the game's own way on the core.
#pragma once
#include "breakthrough/Breakthrough.h"

class RecordedState : public BreakthroughGameState {
 public:
  void playCode(MoveCode code) override { GameState::playCode(code); }
  void playRecord(_Move* m) override { GameState::playRecord(m); }
  uint64_t playOut() override { return GameState::playOut(); }
  void takeBackPlayed(uint64_t n) override { GameState::takeBackPlayed(n); }
};
