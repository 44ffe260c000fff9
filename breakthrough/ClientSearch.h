// The client's search, built in one place for the client and for every program and test that
// must search exactly as the client does.
#pragma once
#include <memory>

#include "algorithms/UCT.h"
#include "breakthrough/Breakthrough.h"

// The node limit of each of the client's searches, in applied moves.
constexpr unsigned long kClientNodeLimit = 1000000;

// Where a program departs from the client: iterations (-1: until the node limit) and the node
// limit. Everything else is the client's.
struct SearchSettings {
  int iterations = -1;
  unsigned long nodeLimit = kClientNodeLimit;
};

// A new UCT(iterations, 100.0) with greedy playouts only (epsilon 0) and the node limit; the
// caller owns it. The default settings are the client's.
std::unique_ptr<UCT> make_client_search(const SearchSettings& settings = SearchSettings());

// Seats two BreakthroughPlayers that share search, seat 0 first; the position (through the
// driver, for a Game) owns them from then on, search stays the caller's.
void seat_client_players(GameState& state, Algorithm* search);
void seat_client_players(Game& driver, Algorithm* search);
