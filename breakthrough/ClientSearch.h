// The client's search, built in one place for the client and for every program and test that
// must search exactly as the client does.
#pragma once
#include <memory>

#include "algorithms/UCT.h"
#include "breakthrough/Breakthrough.h"
#include "utils/TimeControl.h"

// The node limit of each of the client's searches, in applied moves: the one place it is written.
constexpr unsigned long kClientNodeLimit = 1000000;

// Where a program departs from the client: iterations (-1: until the node limit), the node
// limit and a move time. Everything else is the client's.
struct SearchSettings {
  int iterations = -1;
  // 0: none set, which leaves UCT's loop the algorithm base's default limit.
  unsigned long nodeLimit = kClientNodeLimit;
  int moveTimeMs = 0;  // wall time per search; 0: none
  // Where the move time counts from (the moment the move was asked for); null: the start of
  // each search. Must outlive the search.
  const SearchClock::time_point* asked = nullptr;
};

// A new UCT(iterations, 100.0) with greedy playouts only (epsilon 0), the node limit and the
// move time; the caller owns it. The default settings are the client's.
std::unique_ptr<UCT> make_client_search(const SearchSettings& settings = SearchSettings());

// Seats two BreakthroughPlayers that share search, seat 0 first; the position (through the
// driver, for a Game) owns them from then on, search stays the caller's.
void seat_client_players(GameState& state, Algorithm* search);
void seat_client_players(Game& driver, Algorithm* search);
