// The openings of a match: openings files read from their path, their digest, the opening of
// each game in either order, the seed of each game, and the placeholders.
#include "tools/referee/openings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/schedule.h"

namespace {

std::string writeFile(const std::string& text) {
  const std::string path = makeTempDir() + "/openings.txt";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The lines themselves are read_openings' (tests/breakthrough/Opening_test.cpp); here, the
// file at a path and the messages that name it.
TEST(RefereeOpenings, FilesAreReadFromTheirPath) {
  std::vector<Opening> openings = {{"left over"}};
  std::string error;
  ASSERT_TRUE(read_openings_file(writeFile("# made by hand\n\nf2e3 C7D6\r\nh2h3"), openings, error))
      << error;
  EXPECT_EQ(openings, (std::vector<Opening>{{"f2e3", "c7d6"}, {"h2h3"}}));

  const struct {
    std::string text;
    std::string error;  // after the path
  } cases[] = {
      {"# header only\n\n   \n", ": no openings (only blank lines and comments)"},
      {"f2e3\nf2e3 x9y9\n", ":2: move 2 'x9y9' is not a move like f2e3"},
      // What the line holds is shown escaped.
      {"f2e3 \x1b[2J\n", ":1: move 2 '\\x1b[2J' is not a move like f2e3"},
  };
  for (const auto& c : cases) {
    const std::string path = writeFile(c.text);
    openings = {{"left over"}};
    EXPECT_FALSE(read_openings_file(path, openings, error)) << c.text;
    EXPECT_EQ(error, path + c.error);
    EXPECT_TRUE(openings.empty());
  }
  const std::string missing = makeTempDir() + "/missing.txt";
  EXPECT_FALSE(read_openings_file(missing, openings, error));
  EXPECT_EQ(error, "cannot read the openings file '" + missing + "': No such file or directory");
}

// A file read whole would hold a runaway file in memory: the read stops at the limits of an
// openings file, a line of 64 KiB and 16 MiB in all, and says which (a device: RefereeMatch).
TEST(RefereeOpenings, FilesPastTheLimitsAreRefused) {
  std::string line(64 << 10, ' ');
  line.replace(0, 4, "f2e3");
  const std::string longLine = writeFile(line + " \n");
  const std::string justFits = writeFile(line + "\n");
  // 16 MiB of comment lines, then one line more.
  std::string comments;
  while (comments.size() < (16u << 20)) comments += "#" + std::string(1000, 'c') + "\n";
  comments.resize(16u << 20);
  comments.back() = '\n';
  const std::string big = writeFile(comments + "f2e3\n");
  const std::string fits = writeFile(comments);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {longLine, "cannot read the openings file '" + longLine + "':1: a line longer than the " +
                     "limit of 64 KiB"},
      {big, "cannot read the openings file '" + big + "': larger than the limit of 16 MiB"},
      {fits, ": no openings"},
  };
  for (const auto& c : cases) {
    std::vector<Opening> openings;
    std::string error;
    EXPECT_FALSE(read_openings_file(c.path, openings, error)) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(openings.empty());
  }
  std::vector<Opening> openings;
  std::string error;
  EXPECT_TRUE(read_openings_file(justFits, openings, error)) << error;
  EXPECT_EQ(openings, (std::vector<Opening>{{"f2e3"}}));
}

TEST(RefereeOpenings, DigestTellsListsApart) {
  const std::vector<Opening> list = {{"f2e3", "c7d6"}, {"a2a3"}};
  const std::string digest = openings_digest(list);
  EXPECT_EQ(digest.size(), 16u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  EXPECT_EQ(openings_digest({{"f2e3", "c7d6"}, {"a2a3"}}), digest);
  const std::vector<std::vector<Opening>> others = {
      {{"a2a3"}, {"f2e3", "c7d6"}},           // another order
      {{"f2e3"}, {"c7d6"}, {"a2a3"}},         // the same moves, other openings
      {{"f2e3", "c7d6", "a2a3"}},             // likewise
      {{"f2e3", "c7d6"}},                     // fewer
      {{"f2e3", "c7d6"}, {"a2a3"}, {"a2a3"}}  // more
  };
  std::set<std::string> seen = {digest};
  for (const auto& other : others) {
    EXPECT_TRUE(seen.insert(openings_digest(other)).second) << openings_digest(other);
  }
}

// Published outputs of splitmix64: the first five from seed 0 and from seed 1234567.
TEST(RefereeOpenings, GameSeedsAreSplitmix64) {
  const uint64_t fromZero[] = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL,
                               0xf88bb8a8724c81ecULL, 0x1b39896a51a8749bULL};
  const uint64_t from1234567[] = {6457827717110365317ULL, 3203168211198807973ULL,
                                  9817491932198370423ULL, 4593380528125082431ULL,
                                  16408922859458223821ULL};
  for (int g = 1; g <= 5; g++) {
    EXPECT_EQ(game_seed(0, g), fromZero[g - 1]) << g;
    EXPECT_EQ(game_seed(1234567, g), from1234567[g - 1]) << g;
  }
}

// The opening of game g of a match of two engines, whose rounds are its pairs.
size_t opening_of_game2(const std::vector<size_t>& order, int game) {
  return opening_of_round(order, seating_of_game(game, {{0, 1}}).round);
}

TEST(RefereeOpenings, SequentialOrderCyclesOnePairPerOpening) {
  const std::vector<size_t> order = opening_order(3, OpeningOrder::kSequential, 99);
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2}));
  // Games 1-2 play the first, 3-4 the second, 5-6 the third, 7-8 the first again.
  const size_t expected[] = {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0};
  for (int g = 1; g <= 13; g++) EXPECT_EQ(opening_of_game2(order, g), expected[g - 1]) << g;
  EXPECT_EQ(opening_of_game2(opening_order(1, OpeningOrder::kSequential, 1), 1000000000), 0u);
}

TEST(RefereeOpenings, RandomOrderIsAShuffleOfTheSeed) {
  const size_t n = 50;
  const std::vector<size_t> order = opening_order(n, OpeningOrder::kRandom, 7);
  EXPECT_EQ(std::set<size_t>(order.begin(), order.end()).size(), n);
  EXPECT_EQ(*std::max_element(order.begin(), order.end()), n - 1);
  EXPECT_NE(order, opening_order(n, OpeningOrder::kSequential, 7));
  EXPECT_EQ(opening_order(n, OpeningOrder::kRandom, 7), order);  // reproducible
  EXPECT_NE(opening_order(n, OpeningOrder::kRandom, 8), order);
  // Both games of a pair share the opening; the order comes round again after n pairs.
  for (int g = 1; g <= 4 * static_cast<int>(n); g += 2) {
    EXPECT_EQ(opening_of_game2(order, g), opening_of_game2(order, g + 1));
    EXPECT_EQ(opening_of_game2(order, g), order[static_cast<size_t>((g - 1) / 2) % n]);
  }
  EXPECT_EQ(opening_order(1, OpeningOrder::kRandom, 7), (std::vector<size_t>{0}));
  // Two openings: the one place the shuffle draws is its stream's first output modulo 2, the
  // place that the last opening swaps with: 0 (even) swaps the two, 1 keeps them.
  for (uint64_t seed : {0ULL, 1ULL, 2ULL, 1234567ULL}) {
    const bool swapped = game_seed(seed, 1) % 2 == 0;
    EXPECT_EQ(opening_order(2, OpeningOrder::kRandom, seed),
              swapped ? (std::vector<size_t>{1, 0}) : (std::vector<size_t>{0, 1}))
        << seed;
  }
}

TEST(RefereeOpenings, Placeholders) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {kNameTag, "{opening}"}, {kOpeningTag, "f2e3,c7d6"}, {kSeedTag, "42"}};
  const struct {
    std::vector<std::string> words, expected;
  } cases[] = {
      {{"./v", "{name}", "--opening", "{opening}", "--seed", "{seed}"},
       {"./v", "{opening}", "--opening", "f2e3,c7d6", "--seed", "42"}},
      {{"--x={seed}{seed}", "{opening}:{name}"}, {"--x=4242", "f2e3,c7d6:{opening}"}},
      {{"{seed", "seed}", "{{seed}}", "{}"}, {"{seed", "seed}", "{42}", "{}"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(substitute_tags(c.words, values), c.expected);
  EXPECT_TRUE(holds_tag({"a", "x{opening}y"}, kOpeningTag));
  EXPECT_FALSE(holds_tag({"a", "{openings}", "{ opening}"}, kOpeningTag));
  EXPECT_FALSE(holds_tag({}, kSeedTag));
}

}  // namespace
