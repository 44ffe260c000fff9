// The client's search settings and players.
#include "breakthrough/ClientSearch.h"

std::unique_ptr<UCT> make_client_search(const SearchSettings& settings) {
  auto search = std::make_unique<UCT>(/*N=*/settings.iterations, /*C=*/100.0);
  search->setEpsilonPlayout(0.0);
  // Inert: random move order only reorders the framework's own move ordering, which the
  // iterative-deepening driver uses; UCT takes its moves straight from the position. Kept so
  // that the search object is in the client's exact state.
  search->randomMoveOrder = true;
  if (settings.nodeLimit > 0) search->setSearchNodeLimit(settings.nodeLimit);
  if (settings.moveTimeMs > 0) {
    search->setSearchMoveTime(std::chrono::milliseconds(settings.moveTimeMs), settings.asked);
  }
  return search;
}

void seat_client_players(GameState& state, Algorithm* search) {
  state.addPlayer(new BreakthroughPlayer(search));
  state.addPlayer(new BreakthroughPlayer(search));
}

void seat_client_players(Game& driver, Algorithm* search) {
  driver.addPlayer(new BreakthroughPlayer(search));
  driver.addPlayer(new BreakthroughPlayer(search));
}
