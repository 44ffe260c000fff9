// Openings from move words: the lines the rules allow, each way a line is refused, openings
// files read line by line, and the comma form of the client's option and the engine commands.
#include "breakthrough/rules/Opening.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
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

TEST(Opening, FilesAreReadLineByLine) {
  using Read = std::vector<std::pair<int, std::vector<std::string>>>;  // line number, moves
  const struct {
    std::string text;
    Read openings;
  } read[] = {
      {"# made by hand\n"
       "#   with a second header line\n"
       "\n"
       "f2e3 c7d6\n"
       "  \t\n"
       "  # indented comment\n"
       "\tA2A3  a7a6\tb2b3  \r\n"
       "h2h3",  // no newline at the end
       {{4, {"f2e3", "c7d6"}}, {7, {"a2a3", "a7a6", "b2b3"}}, {8, {"h2h3"}}}},
      {"# made by hand\n\nf2e3 c7d6 d2d3 d6d5\n#\nh2h3 a7a6\n",
       {{3, {"f2e3", "c7d6", "d2d3", "d6d5"}}, {5, {"h2h3", "a7a6"}}}},
      {"f2e3", {{1, {"f2e3"}}}},
      {"f2e3 c7d6 e3e4 d6d5 e4d5", {{1, {"f2e3", "c7d6", "e3e4", "d6d5", "e4d5"}}}},  // a capture
      // Words apart by any run of spaces, tabs and CRs, with any of them around.
      {"f2e3  c7d6", {{1, {"f2e3", "c7d6"}}}},
      {" f2e3", {{1, {"f2e3"}}}},
      {"f2e3 ", {{1, {"f2e3"}}}},
      {"f2e3\tc7d6", {{1, {"f2e3", "c7d6"}}}},
      {"f2e3 c7d6\r", {{1, {"f2e3", "c7d6"}}}},
      {"#f2e3\r\nf2e3\r\n", {{2, {"f2e3"}}}},
  };
  for (const auto& c : read) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::vector<FileOpening> openings;
    int line = -1;
    std::string why;
    ASSERT_TRUE(read_openings(in, openings, line, why)) << why;
    Read got;
    for (const FileOpening& o : openings) got.emplace_back(o.lineNumber, o.moves);
    EXPECT_EQ(got, c.openings);
  }

  const struct {
    std::string text;
    int line;
    std::string why;
  } refused[] = {
      {"", 0, "no openings (only blank lines and comments)"},
      {"# header only\n\n   \n", 0, "no openings (only blank lines and comments)"},
      {"f2e3\nf2e3 x9y9\n", 2, "move 2 'x9y9' is not a move like f2e3"},
      {"# c\n\nf2e3 c7d6 e3e5\n", 3, "move 3 'e3e5' is not legal there"},
      {"f2e3,c7d6\n", 1, "move 1 'f2e3,c7d6' is not a move like f2e3"},
      {"f2e3 # a comment after moves\n", 1, "move 2 '#' is not a move like f2e3"},
      {"a2a3\nc7c6\n", 2, "move 1 'c7c6' is not legal there"},
      {"f2e3\nf2f4\n", 2, "move 1 'f2f4' is not legal there"},  // two rows
      {"f2e3\n # a comment\nf2f4\n", 3, "move 1 'f2f4' is not legal there"},
      {"f2e3 e3e4", 1, "move 2 'e3e4' is not legal there"},                 // seat 0 twice
      {"f7f6", 1, "move 1 'f7f6' is not legal there"},                      // seat 1 first
      {"d2d3 d7d6 d3d4 d6d5 d4d5", 1, "move 5 'd4d5' is not legal there"},  // onto a piece
      {"b2b3 h7h6 b3b4 h6h5 b4b5 h5h4 b5b6 h4h3 b6a7 g7g6 a7b8\n", 1,
       "move 11 'a7b8' ends the game: an opening must leave a game to play"},
      // Bytes are left as they stand for the caller to show.
      {"f2e3 \x1b[2J\n", 1, "move 2 '\x1b[2J' is not a move like f2e3"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    std::vector<FileOpening> openings = {{1, {"left over"}}};
    int line = -1;
    std::string why;
    EXPECT_FALSE(read_openings(in, openings, line, why));
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(why, c.why);
    EXPECT_TRUE(openings.empty());
  }

  // A stream that fails while it is read.
  std::istringstream broken("f2e3\n");
  broken.setstate(std::ios::badbit);
  std::vector<FileOpening> openings;
  int line = -1;
  std::string why;
  EXPECT_FALSE(read_openings(broken, openings, line, why));
  EXPECT_EQ(line, 0);
  EXPECT_EQ(why.rfind("cannot read it", 0), 0u) << why;

  EXPECT_EQ(openings_error("o.txt", 12, "move 1 'f2f4' is not legal there"),
            "o.txt:12: move 1 'f2f4' is not legal there");
  EXPECT_EQ(openings_error("o.txt", 0, "no openings"), "o.txt: no openings");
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
