// Openings from move words: the lines the rules allow, each way a line is refused, and the
// comma form of the client's option and the engine commands.
#include "breakthrough/Opening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// White's b-pawn walks up and takes a7 and then b8 while Black moves its h-pawn and g7: the
// eleventh move reaches the far row.
const std::vector<std::string> kToTheFarRow = {"b2b3", "h7h6", "b3b4", "h6h5", "b4b5", "h5h4",
                                               "b5b6", "h4h3", "b6a7", "g7g6", "a7b8"};

TEST(Opening, LinesTheRulesAllow) {
  const std::vector<std::string> tenMoves(kToTheFarRow.begin(), kToTheFarRow.end() - 1);
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> moves;
  } cases[] = {
      {{"f2e3"}, {"f2e3"}},
      {{"F2E3", "c7D6"}, {"f2e3", "c7d6"}},  // either case, written lower case
      {{"a2b3", "h7g6", "b3a4"}, {"a2b3", "h7g6", "b3a4"}},
      // Captures: b4 takes on a5, and a5 takes on b6 the piece that moved there.
      {{"b2b3", "a7a6", "b3b4", "a6a5", "b4a5", "b7b6", "a5b6"},
       {"b2b3", "a7a6", "b3b4", "a6a5", "b4a5", "b7b6", "a5b6"}},
      {tenMoves, tenMoves},
  };
  for (const auto& c : cases) {
    std::vector<std::string> moves;
    std::string why;
    EXPECT_TRUE(parse_opening(c.words, moves, why)) << why;
    EXPECT_EQ(moves, c.moves);
  }
}

TEST(Opening, RefusedLines) {
  const struct {
    std::vector<std::string> words;
    const char* why;
  } cases[] = {
      {{}, "no moves"},
      {{""}, "move 1 '' is not a move like f2e3"},
      {{"f2e3", "c7"}, "move 2 'c7' is not a move like f2e3"},
      {{"f2e3", "c7-d6"}, "move 2 'c7-d6' is not a move like f2e3"},
      {{"i2i3"}, "move 1 'i2i3' is not a move like f2e3"},
      {{"f2f4"}, "move 1 'f2f4' is not legal there"},  // two squares
      {{"c7c6"}, "move 1 'c7c6' is not legal there"},  // the second side moves first
      {{"f2e3", "f2e3"}, "move 2 'f2e3' is not legal there"},
      {{"a2a3", "a7a6", "a3a4", "a6a5", "a4a5"}, "move 5 'a4a5' is not legal there"},  // blocked
      {{"a1a2"}, "move 1 'a1a2' is not legal there"},  // onto a piece of its own
      {kToTheFarRow, "move 11 'a7b8' ends the game: an opening must leave a game to play"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> moves = {"left over"};
    std::string why;
    EXPECT_FALSE(parse_opening(c.words, moves, why)) << c.why;
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(moves.empty()) << c.why;
  }
}

TEST(Opening, CommaForm) {
  EXPECT_EQ(split_commas("f2e3,c7d6"), (std::vector<std::string>{"f2e3", "c7d6"}));
  EXPECT_EQ(split_commas("f2e3"), (std::vector<std::string>{"f2e3"}));
  EXPECT_EQ(split_commas(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_commas("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(join_commas({"f2e3", "c7d6", "b2b3"}), "f2e3,c7d6,b2b3");
  EXPECT_EQ(join_commas({"f2e3"}), "f2e3");
  EXPECT_EQ(split_commas(join_commas(kToTheFarRow)), kToTheFarRow);
}

}  // namespace
