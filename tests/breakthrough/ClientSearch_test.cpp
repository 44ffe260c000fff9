// The client's search as every program builds it: its name carries the settings, its limits are
// the ones asked for, and the two seated players share the one search object.
#include "breakthrough/ClientSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(ClientSearch, SettingsShowInTheName) {
  struct Case {
    SearchSettings settings;
    const char* name;
  };
  const SearchClock::time_point asked = SearchClock::now();
  const Case cases[] = {
      {{}, "UCT_N-e1000000_C-100_e-0"},
      {{/*iterations=*/-1, /*nodeLimit=*/3000}, "UCT_N-e3000_C-100_e-0"},
      {{/*iterations=*/50, /*nodeLimit=*/3000}, "UCT_N-50_C-100_e-0"},
      // No node limit of its own: the base's default shows.
      {{/*iterations=*/-1, /*nodeLimit=*/0, /*moveTimeMs=*/40, &asked},
       "UCT_N-e4294967295_C-100_e-0"},
      {{/*iterations=*/-1, /*nodeLimit=*/3000, /*moveTimeMs=*/40}, "UCT_N-e3000_C-100_e-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<UCT> search = make_client_search(c.settings);
    EXPECT_EQ(std::string(search->getName()), c.name);
    EXPECT_EQ(search->nodeLimitSet, c.settings.nodeLimit > 0);
    if (c.settings.nodeLimit > 0) {
      EXPECT_EQ(search->nodeLimit, c.settings.nodeLimit);
    }
    EXPECT_EQ(search->moveTimeSet, c.settings.moveTimeMs > 0);
    EXPECT_EQ(search->moveTime, std::chrono::milliseconds(c.settings.moveTimeMs));
    EXPECT_EQ(search->moveAskedAt, c.settings.asked);
    EXPECT_EQ(search->label[0], 'U');  // epsilon exactly 0
  }
}

TEST(ClientSearch, PlayersShareTheSearchAndNameIt) {
  const std::unique_ptr<UCT> search = make_client_search();
  BreakthroughGameState state;
  seat_client_players(state, search.get());
  state.Reset(0);
  ASSERT_EQ(state.numPlayers, 2);
  for (int seat = 0; seat < 2; seat++) {
    Player* p = state.getPlayer(seat);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->algorithm, search.get());
    EXPECT_EQ(p->gameState, &state);
    EXPECT_STREQ(p->getName(), "BT(UCT_N-e1000000_C-100_e-0, -1, 1000000)");
  }
  EXPECT_NE(state.getPlayer(0), state.getPlayer(1));
}

}  // namespace
