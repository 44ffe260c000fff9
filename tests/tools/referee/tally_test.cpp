// The match tally's SPRT decision: taken at the game whose record reaches a bound, in the
// order the games are counted, and standing whatever is counted after it; the order of
// counting recovered from the records; duplicates among many games.
#include "tools/referee/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/referee_fixtures.h"

namespace {

// Game g between A and B (A moves first in odd games), won by `winner` ("A", "B" or none).
GameRecord game(int g, const char* winner, int counted = 0) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "A" : "B";
  r.names[1] = g % 2 == 1 ? "B" : "A";
  r.winner = winner == nullptr ? -1 : r.names[0] == winner ? 0 : 1;
  r.termination = winner == nullptr ? Termination::kPlyLimit : Termination::kQuit;
  r.counted = counted;
  return r;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// elo0 = 0, elo1 = 200: mu1 = 1 / (1 + 10^-0.5) = 0.759747. A won game adds
// ln(0.759747 / 0.5) = 0.418377 to the binomial LLR, a lost one ln(0.240253 / 0.5) =
// -0.732915; n pairs all 2-0 (or all 0-2) make n 0.418377 (n ln(0.240253 / 0.5) = -0.732915 n)
// under the pair model. The bounds are ln(0.05 / 0.95) = -2.944 and 2.944.
TEST(RefereeTally, SprtDecidesAtTheGameThatReachesABound) {
  struct Case {
    const char* name;
    SprtModel model;
    const char* winners;  // of games 1, 2, ...: A, B or - for no result
    bool evenFirst;       // each pair's even game counted before the odd one
    SprtDecision decision;
    int game, counted;  // where it was taken
    long long pairs;
    double llr;       // then
    double finalLlr;  // over every game counted
  };
  const Case cases[] = {
      // Eight wins decide (3.347; seven make 2.929); four losses after them would leave 0.415.
      {"binomial, then losses", SprtModel::kBinomial, "AAAAAAAABBBB", false,
       SprtDecision::kAcceptH1, 8, 8, 4, 8 * 0.418377, 8 * 0.418377 - 4 * 0.732915},
      // Four losses make -2.932, short of the bound; the fifth, -3.665, decides. A game
      // without result does not count.
      {"binomial H0", SprtModel::kBinomial, "BBBB-BAA", false, SprtDecision::kAcceptH0, 6, 6, 3,
       -5 * 0.732915, -5 * 0.732915 + 2 * 0.418377},
      // The eighth pair is completed by game 15, counted after game 16. Two 0-2 pairs after it
      // would leave 2.762 (Ptnml 2, 0, 0, 0, 8: x = 0.8, var = 0.16,
      // 10 (0.259747) (1.6 - 1.259747) / 0.32).
      {"pentanomial, each pair completed by its odd game", SprtModel::kPentanomial,
       "AAAAAAAAAAAAAAAABBBB", true, SprtDecision::kAcceptH1, 15, 16, 8, 8 * 0.418377, 2.761865},
      // Four 0-2 pairs make -2.932; the game that would complete the fifth is not there, and a
      // game without its partner moves nothing.
      {"pentanomial, a pair not yet complete", SprtModel::kPentanomial, "BBBBBBBBB", false,
       SprtDecision::kContinue, 0, 0, 0, 0, -4 * 0.732915},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SprtSettings sprt = {true, 0, 200, 0.05, 0.05, c.model};
    MatchTally t("A", "B", sprt);
    const int games = static_cast<int>(strlen(c.winners));
    for (int k = 1; k <= games; k++) {
      // The game counted k-th.
      const int g = c.evenFirst && k % 2 == 1 && k < games ? k + 1
                    : c.evenFirst && k % 2 == 0            ? k - 1
                                                           : k;
      const char w = c.winners[g - 1];
      ASSERT_TRUE(t.add(game(g, w == 'A' ? "A" : w == 'B' ? "B" : nullptr)));
    }
    const SprtVerdict& v = t.sprtVerdict();
    EXPECT_EQ(v.decision, c.decision);
    EXPECT_NEAR(t.sprtLlr(sprt), c.finalLlr, 1e-4);
    const std::vector<std::string> lines = t.summary();
    const std::string head = std::string("SPRT (elo0=0 elo1=200 alpha=0.05 beta=0.05 model=") +
                             sprt_model_name(c.model) + "): LLR ";
    if (c.decision == SprtDecision::kContinue) {
      EXPECT_FALSE(t.sprtDecided());
      EXPECT_EQ(t.afterDecision(), 0);
      char llr[16];
      snprintf(llr, sizeof llr, "%.3f", c.finalLlr);
      EXPECT_TRUE(hasLine(lines, head + llr + ", bounds [-2.944, 2.944]: no decision"));
      continue;
    }
    EXPECT_EQ(v.game, c.game);
    EXPECT_EQ(v.counted, c.counted);
    EXPECT_EQ(v.pairs, c.pairs);
    EXPECT_NEAR(v.llr, c.llr, 1e-4);
    const int after = games - c.counted;
    EXPECT_EQ(t.afterDecision(), after);
    // The summary gives the decision's figures, not those of every game counted.
    char llr[16];
    snprintf(llr, sizeof llr, "%.3f", c.llr);
    const std::string name = c.decision == SprtDecision::kAcceptH1 ? "H1" : "H0";
    EXPECT_TRUE(hasLine(lines, head + llr + ", bounds [-2.944, 2.944]: " + name +
                                   " accepted at game " + std::to_string(c.game) + " (" +
                                   std::to_string(c.counted) +
                                   " games counted); the match stopped there"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(hasLine(lines,
                        "Games counted after the SPRT's decision (in the other lines, not in the "
                        "test): " +
                            std::to_string(after)));
    EXPECT_EQ(sprt_verdict_text(t), name + " accepted at game " + std::to_string(c.game) +
                                        " (LLR " + llr + ", bounds [-2.944, 2.944])");
  }
}

// Without an SPRT nothing is decided, however one-sided the games.
TEST(RefereeTally, NoSprtNoDecision) {
  MatchTally t("A", "B");
  for (int g = 1; g <= 40; g++) ASSERT_TRUE(t.add(game(g, "A")));
  EXPECT_FALSE(t.sprtDecided());
  EXPECT_EQ(t.afterDecision(), 0);
  for (const std::string& line : t.summary()) EXPECT_EQ(line.find("SPRT"), std::string::npos);
}

// The order the referee counted the games in, from their records alone: by `counted`, the
// records without it first, ties by game number; the file order does not matter.
TEST(RefereeTally, CountingOrderFromTheRecords) {
  const std::vector<GameRecord> records = {game(7, "A", 2), game(4, "A", 0), game(3, "A", 3),
                                           game(2, "A", 0), game(9, "A", 1), game(5, "A", 1)};
  std::vector<int> order;
  for (const GameRecord* r : counting_order(records)) order.push_back(r->game);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 5, 9, 7, 3}));

  // The decision of a match read back in any order is the one taken as the games were counted.
  const SprtSettings sprt = {true, 0, 200, 0.05, 0.05, SprtModel::kBinomial};
  std::vector<GameRecord> played;
  for (int g = 1; g <= 12; g++) played.push_back(game(g, g <= 8 ? "A" : "B", g));
  std::reverse(played.begin(), played.end());
  std::rotate(played.begin(), played.begin() + 5, played.end());
  MatchTally t("A", "B", sprt);
  for (const GameRecord* r : counting_order(played)) t.add(*r);
  EXPECT_EQ(t.sprtVerdict().decision, SprtDecision::kAcceptH1);
  EXPECT_EQ(t.sprtVerdict().game, 8);
  EXPECT_EQ(t.afterDecision(), 4);
}

// A game's place in the count goes into its record and comes back; records without it (of
// older referees) read as 0; a place the match cannot have is refused.
TEST(RefereeTally, PlaceInTheCountIsRecorded) {
  GameRecord r = game(3, "A", 7);
  r.match = abMatch();
  r.matchGames = 10;
  const std::string line = record_to_json(r);
  const std::string field = "\"counted\":7,";
  ASSERT_NE(line.find(field), std::string::npos) << line;
  const struct {
    const char* replacement;
    int counted;          // read back; -1: refused
    const char* message;  // of the refusal
  } cases[] = {
      {"\"counted\":7,", 7, ""},
      {"", 0, ""},
      {"\"counted\":10,", 10, ""},
      {"\"counted\":0,", -1, "'counted' is 0, outside [1, 10]"},
      {"\"counted\":11,", -1, "'counted' is 11, outside [1, 10]"},
      {"\"counted\":\"7\",", -1, "'counted' is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replacement);
    std::string text = line;
    text.replace(text.find(field), field.size(), c.replacement);
    GameRecord back;
    std::string error;
    EXPECT_EQ(record_from_json(text, back, error), c.counted >= 0) << error;
    if (c.counted >= 0) {
      EXPECT_EQ(back.counted, c.counted);
      EXPECT_EQ(record_to_json(back), text);
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

// Duplicates among many games: a game repeats an earlier one only with the same colours and
// the same moves. 3000 distinct games, then 1000 of them again with their colours, and 1000
// again with the colours turned round (game numbers of the other parity): 1000 duplicates.
TEST(RefereeTally, DuplicatesAmongManyGames) {
  MatchTally t("A", "B");
  const auto played = [](int g, int moves) {
    GameRecord r = game(g, "A");
    r.moves = {"MOVE a 2 TO a 3", "MOVE " + std::to_string(moves)};
    return r;
  };
  for (int g = 1; g <= 3000; g++) ASSERT_TRUE(t.add(played(g, g)));
  EXPECT_EQ(t.duplicates(), 0);
  for (int k = 1; k <= 1000; k++) ASSERT_TRUE(t.add(played(3000 + 2 * k, 2 * k)));
  for (int k = 1; k <= 1000; k++) ASSERT_TRUE(t.add(played(5001 + 2 * k, 2 * k)));
  EXPECT_EQ(t.duplicates(), 1000);
}

// The hash set on its own: each hash in once, through the growth of its table; 0 and 1 are
// one hash.
TEST(RefereeTally, HashSetHoldsEachHashOnce) {
  HashSet64 set;
  for (uint64_t k = 0; k < 100000; k++) EXPECT_TRUE(set.insert(k * 0x100000001ULL + 2)) << k;
  for (uint64_t k = 0; k < 100000; k += 7) EXPECT_FALSE(set.insert(k * 0x100000001ULL + 2)) << k;
  EXPECT_EQ(set.size(), 100000u);
  EXPECT_TRUE(set.insert(0));
  EXPECT_FALSE(set.insert(1));
  EXPECT_EQ(set.size(), 100001u);
}

}  // namespace
