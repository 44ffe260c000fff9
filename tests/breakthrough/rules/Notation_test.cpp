// Square and move notation: both move forms, the client's lenient reading of squares, the
// words of a line, and positions from move texts.
#include "breakthrough/rules/Notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Notation, SquareText) {
  struct Case {
    int square;
    const char* text;
  };
  // Square 8 * row + column is file 'a' + column, rank row + 1.
  const Case cases[] = {{0, "a1"}, {7, "h1"}, {9, "b2"}, {12, "e2"}, {56, "a8"}, {63, "h8"}};
  for (const Case& c : cases) {
    EXPECT_EQ(square_text(c.square), c.text);
    EXPECT_EQ(parse_square(c.text[0], c.text[1]), c.square) << c.text;
  }
  EXPECT_EQ(parse_square('E', '2'), 12);
  for (const char* bad : {"i1", "a0", "a9", "`1", "11"}) {
    EXPECT_EQ(parse_square(bad[0], bad[1]), -1) << bad;
  }
  EXPECT_EQ(move_text(13, 20), "f2e3");
}

TEST(Notation, MoveText) {
  struct Case {
    const char* text;
    bool ok;
    int from, to;
  };
  const Case cases[] = {
      {"a1a2", true, 0, 8},     {"f2e3", true, 13, 20},  {"h8g7", true, 63, 54},
      {"A2B3", true, 8, 17},    {"a8h1", true, 56, 7},   {"i1a1", false, -1, -1},
      {"a0a1", false, -1, -1},  {"a9a1", false, -1, -1}, {"a1a", false, -1, -1},
      {"a1a2x", false, -1, -1}, {"", false, -1, -1},     {"1a2a", false, -1, -1},
  };
  for (const Case& c : cases) {
    int from = 99, to = 99;
    EXPECT_EQ(parse_move_text(c.text, from, to), c.ok) << c.text;
    EXPECT_EQ(from, c.from) << c.text;
    EXPECT_EQ(to, c.to) << c.text;
  }
}

TEST(Notation, SquareFromWords) {
  struct Case {
    const char* file;
    const char* rank;
    int square;
  };
  const Case cases[] = {
      {"a", "1", 0},
      {"e", "2", 12},
      {"h", "8", 63},
      {"E", "2", 12},
      {"H", "8", 63},
      // Anything but exactly one of the board's files and ranks names no square.
      {"b", "3x", -1},
      {"bogus", "2", -1},
      {"elephant", "2x", -1},
      {"a", "0", -1},
      {"a", "9", -1},
      {"a", "x", -1},
      {"i", "1", -1},
      {"`", "1", -1},
      {"a", "-1", -1},
      {"a", "+2", -1},
      {"a", "02", -1},
      {"a", "", -1},
      {"", "1", -1},
      {"e", "4294967298", -1},  // 2 once wrapped to 32 bits
      {"a", "536870913", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.rank);
    EXPECT_EQ(square_from_words(c.file, c.rank), c.square);
  }
}

struct MoveCase {
  const char* line;
  bool ok;
  int from, to;
};

const MoveCase kMoveCases[] = {
    {"MOVE a 2 TO a 3", true, 8, 16},
    {"MOVE h 8 TO g 7", true, 63, 54},
    {"MOVE e 2 TO d 3", true, 12, 19},
    {"MOVE B 2 TO b 3", true, 9, 17},     // upper-case files are read as the client reads them
    {"MOVE a 2 TO a 3   ", true, 8, 16},  // trailing spaces
    {"MOVE a 2 TO a 3\r", true, 8, 16},   // a carriage return
    {"MOVE a 2 TO a 3\t", true, 8, 16},
    {"MOVE  a 2  TO a 3", true, 8, 16},    // runs of spaces separate like one
    {"MOVE a 2 TO a", false, -1, -1},      // five words
    {"MOVE a 2 TO a 3 x", false, -1, -1},  // seven words
    {"MOVE a 2 a 3", false, -1, -1},
    {"MOVE a 2 FROM a 3", false, -1, -1},  // the fourth word must be TO
    {"move a 2 TO a 3", false, -1, -1},
    {"MOVE i 2 TO a 3", false, -1, -1},   // file past h
    {"MOVE a 0 TO a 1", false, -1, -1},   // rank 0
    {"MOVE a 2 TO a 9", false, -1, -1},   // rank 9
    {"MOVE a 22 TO a 3", false, -1, -1},  // two-digit rank
    {"MOVE ab 2 TO a 3", false, -1, -1},  // the whole file word counts, not its first letter
    {"MOVE a x TO a 3", false, -1, -1},
    {"MOVE a\t2 TO a 3", false, -1, -1},  // tabs do not separate words
    {" MOVE a 2 TO a 3", false, -1, -1},  // leading space
    {"", false, -1, -1},
    {"hello there", false, -1, -1},
};

TEST(Notation, MoveLines) {
  for (const MoveCase& c : kMoveCases) {
    int from = 99, to = 99;
    EXPECT_EQ(parse_move_line(c.line, from, to), c.ok) << "'" << c.line << "'";
    EXPECT_EQ(from, c.from) << "'" << c.line << "'";
    EXPECT_EQ(to, c.to) << "'" << c.line << "'";
  }
}

TEST(Notation, MoveLineFormattingRoundTripsEverySquare) {
  EXPECT_EQ(format_move_line(8, 16), "MOVE a 2 TO a 3");
  EXPECT_EQ(format_move_line(12, 63), "MOVE e 2 TO h 8");
  for (int from = 0; from < 64; from++) {
    const int to = 63 - from;
    int f, t;
    ASSERT_TRUE(parse_move_line(format_move_line(from, to), f, t)) << from;
    EXPECT_EQ(f, from);
    EXPECT_EQ(t, to);
  }
}

TEST(Notation, Words) {
  EXPECT_EQ(trim_right("a b \t\r\n"), "a b");
  EXPECT_EQ(trim_right(" \t"), "");
  const std::vector<std::string> expected = {"MOVE", "a\t2", "x"};
  EXPECT_EQ(split_words("  MOVE a\t2   x "), expected);
  EXPECT_TRUE(split_words("   ").empty());
}

TEST(Notation, ApplyMoveTexts) {
  BreakthroughPosition s;
  s.setOpening();
  std::string bad;
  ASSERT_TRUE(apply_move_texts(s, {"b2b3", "g7g6", "b3b4"}, bad));
  EXPECT_EQ(s.at(25), 1);
  EXPECT_EQ(s.at(9), 0);
  EXPECT_EQ(s.at(46), 2);
  EXPECT_EQ(s.toMove(), 1);

  struct Case {
    std::vector<std::string> moves;
    const char* bad;
  };
  const Case cases[] = {
      {{"b2b4"}, "b2b4"},                                  // two rows
      {{"b7b6"}, "b7b6"},                                  // seat 1's piece on seat 0's turn
      {{"a2a3", "zz"}, "zz"},                              // malformed second move
      {{"a2a3", "a2a3"}, "a2a3"},                          // the square is empty now
      {{"a2a3", "a7a6", "a3a4", "a6a5", "a4a5"}, "a4a5"},  // straight onto a piece
  };
  for (const Case& c : cases) {
    BreakthroughPosition t;
    t.setOpening();
    std::string offending;
    EXPECT_FALSE(apply_move_texts(t, c.moves, offending));
    EXPECT_EQ(offending, c.bad);
  }
}

}  // namespace
