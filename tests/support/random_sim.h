// The property every game state of the framework must pass: random games in which each
// apply/undo round trip restores the whole position exactly.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "common/GameState.h"

// Plays games random games on state, each from Reset(0), every move picked uniformly from
// getMoves with a generator seeded with seed. At each position every legal move is applied,
// must change the position, and is undone, which must restore it exactly; at the end of the
// game the moves played are undone one by one, each restoring the position before it.
// snapshot(state) gives the whole position as a value comparable with ==. The players must
// be seated. Returns the number of moves played; the first broken round trip is a failure.
template <class State, class Snapshot>
int randomSimWithUndo(State& state, Snapshot snapshot, int games, unsigned seed) {
  using Position = decltype(snapshot(state));
  std::mt19937 pick(seed);
  int played = 0;
  for (int game = 0; game < games; game++) {
    state.Reset(0);
    std::vector<std::pair<_Move*, Position>> line;
    while (!state.Done()) {
      const Position here = snapshot(state);
      _Move* list = state.getMoves();
      if (list == nullptr) {
        ADD_FAILURE() << "game " << game << ": no moves in an unfinished position";
        break;
      }
      std::vector<_Move*> moves;
      for (_Move* m = list; m != nullptr; m = m->nextMove) moves.push_back(m);
      for (size_t i = 0; i < moves.size(); i++) {
        state.ApplyMove(moves[i]);
        const bool changed = !(snapshot(state) == here);
        state.UndoMove(moves[i]);
        if (!changed || !(snapshot(state) == here)) {
          ADD_FAILURE() << "game " << game << ", ply " << line.size() << ", move " << i << ": "
                        << (changed ? "undo did not restore the position"
                                    : "the move changed nothing");
          state.freeMove(list);
          return played;
        }
      }
      _Move* chosen =
          moves[std::uniform_int_distribution<size_t>(0, moves.size() - 1)(pick)]->clone();
      state.freeMove(list);
      state.ApplyMove(chosen);
      line.push_back({chosen, here});
      played++;
    }
    bool restored = true;
    for (; !line.empty(); line.pop_back()) {
      state.UndoMove(line.back().first);
      delete line.back().first;
      restored = restored && snapshot(state) == line.back().second;
    }
    if (!restored) {
      ADD_FAILURE() << "game " << game << ": undoing the game did not retrace it";
      return played;
    }
  }
  return played;
}

// Plays a legal move of the side to move picked uniformly with pick; the game must go on.
inline void playUniformMove(GameState& state, std::mt19937& pick) {
  _Move* list = state.getMoves();
  std::vector<_Move*> moves;
  for (_Move* m = list; m != nullptr; m = m->nextMove) moves.push_back(m);
  _Move* chosen = moves[std::uniform_int_distribution<size_t>(0, moves.size() - 1)(pick)]->clone();
  state.freeMove(list);
  state.ApplyMove(chosen);
  delete chosen;
}

// Calls visit(game) at every position of games random games on state, each from Reset(0) to
// its end, the final position included; the moves are picked by playUniformMove with a
// generator seeded with seed. visit may play and take back moves but must leave the position
// as it found it. Returns the number of positions visited.
template <class Visit>
int forEachRandomPosition(GameState& state, int games, unsigned seed, Visit visit) {
  std::mt19937 pick(seed);
  int positions = 0;
  for (int game = 0; game < games; game++) {
    state.Reset(0);
    for (;;) {
      visit(game);
      positions++;
      if (state.Done()) break;
      playUniformMove(state, pick);
    }
  }
  return positions;
}
