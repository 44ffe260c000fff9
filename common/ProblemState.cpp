// Single-player problem base and its fatal defaults.
#include "common/ProblemState.h"

#include <cstdio>
#include <cstdlib>

#include "common/Player.h"

// Supplies fatal defaults for what a problem must override, and manages its single player.
void ProblemState::Print(int) const {
  printf("Can't call virtual GS::Print\n");
  exit(1);
}

_Move* ProblemState::getMoves() {
  printf("Can't call virtual ProblemState::Move\n");
  exit(1);
}

bool ProblemState::Done() const {
  printf("Can't call virtual PS::Done\n");
  exit(1);
}

void ProblemState::addPlayer(Player* p) {
  delete singlePlayer;
  singlePlayer = p;
}

void ProblemState::deletePlayers() {
  delete singlePlayer;
  // With the pointer cleared, a second call or a later addPlayer finds nothing to delete twice.
  singlePlayer = nullptr;
}
