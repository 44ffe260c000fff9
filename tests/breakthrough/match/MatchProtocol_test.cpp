// The match loop's decisions on tables of lines: BEGIN and the seat it gives, FINAL and the
// report on it, the echo check.
#include "breakthrough/match/MatchProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the protocol functions as plain calls from text to result, with no stream and no match
// running. A BEGIN line yields a kind, a seat and an opponent; that opponent's name is what the
// report on a FINAL line later needs, next to the player's own. The echo check stands apart and
// compares two lines. The tables share no state, so a row can be added or moved without touching
// the others.
TEST(MatchProtocol, BeginLines) {
  struct Case {
    const char* line;
    BeginLine::Kind kind;
    int seat;
    const char* opponent;
  };
  const Case cases[] = {
      {"BEGIN BREAKTHROUGH X Y", BeginLine::kSeated, 0, "Y"},
      {"BEGIN BREAKTHROUGH Y X", BeginLine::kSeated, 1, "Y"},
      {"BEGIN BREAKTHROUGH X X", BeginLine::kSeated, 0, "X"},  // both places: the first seat
      {"  BEGIN   BREAKTHROUGH  Y   X", BeginLine::kSeated, 1, "Y"},
      {"BEGIN BREAKTHROUGH Y\tZ X", BeginLine::kSeated, 1, "Y\tZ"},  // a tab is in the word
      {"BEGIN BREAKTHROUGH A B", BeginLine::kNotNamed, -1, ""},
      {"BEGIN BREAKTHROUGH XX x", BeginLine::kNotNamed, -1, ""},  // whole words, exact case
      {"BEGIN BREAKTHROUGH Y", BeginLine::kOther, -1, ""},
      {"BEGIN BREAKTHROUGH Y X Z", BeginLine::kOther, -1, ""},
      {"BEGIN CHESS Y X", BeginLine::kOther, -1, ""},
      {"begin BREAKTHROUGH Y X", BeginLine::kOther, -1, ""},
      {"BEGIN\tBREAKTHROUGH Y X", BeginLine::kOther, -1, ""},
      {"FINAL X BEATS Y", BeginLine::kOther, -1, ""},
      {"", BeginLine::kOther, -1, ""},
      {"\n", BeginLine::kOther, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const BeginLine begin = classify_begin_line(c.line, "X");
    EXPECT_EQ(begin.kind, c.kind);
    // A line that seats nobody must still give seat -1 and an empty opponent, so neither field is
    // left unset.
    EXPECT_EQ(begin.seat, c.seat);
    EXPECT_EQ(begin.opponent, c.opponent);
  }
}

TEST(MatchProtocol, NotNamedReportQuotesTheNamesAndTheLine) {
  // The two spaces after BEGIN are there on purpose: the names are found by splitting into words,
  // while the report quotes the line as it was received.
  EXPECT_EQ(not_named_report("BEGIN  BREAKTHROUGH A B", "X"),
            "Did not find 'X', my name, in the BEGIN BREAKTHROUGH command.\n"
            "Found 'A' and 'B' as player names.\n"
            "Received message 'BEGIN  BREAKTHROUGH A B'\n");
}

TEST(MatchProtocol, FinalLinesAndTheirReports) {
  struct Case {
    const char* line;
    const char* opponent;
    const char* report;  // null: not a FINAL line
  };
  // The opponent's name decides how a line is judged: "FINAL X BEATS X" is a win when the opponent
  // is also called X, but a report of unexpected players when the opponent is Y.
  const Case cases[] = {
      {"FINAL X BEATS Y", "Y", "I, X, have won!\n"},
      {"FINAL Y BEATS X", "Y", "I, X, have lost.\n"},
      {"FINAL   Y  BEATS   X", "Y", "I, X, have lost.\n"},
      {"FINAL X BEATS X", "X", "I, X, have won!\n"},  // my name in both seats
      {"FINAL Z BEATS X", "Y",
       "Did not find expected players in FINAL command.\nFound 'Z' and 'X'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL Z BEATS X'\n"},
      {"FINAL X BEATS X", "Y",
       "Did not find expected players in FINAL command.\nFound 'X' and 'X'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL X BEATS X'\n"},
      {"FINAL Y BEATS Y", "Y",
       "Did not find expected players in FINAL command.\nFound 'Y' and 'Y'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL Y BEATS Y'\n"},
      {"FINAL X BEATS", "Y", nullptr},
      {"FINAL X BEATS Y Z", "Y", nullptr},
      {"FINAL X WINS Y", "Y", nullptr},
      {"final X BEATS Y", "Y", nullptr},
      {"FINAL X\tBEATS Y", "Y", nullptr},
      {"BEGIN BREAKTHROUGH X Y", "Y", nullptr},
      {"", "Y", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the shape of the line counts here. "FINAL Z BEATS X" is a FINAL line although Z is not
    // playing, and the names are judged by the report alone.
    EXPECT_EQ(is_final_line(c.line), c.report != nullptr);
    // Rows without a report hold a null pointer, which must not be compared with a string.
    if (c.report != nullptr) {
      EXPECT_EQ(final_report(c.line, "X", c.opponent), c.report);
    }
  }
}

TEST(MatchProtocol, EchoMustBeTheLineSent) {
  const std::string sent = "MOVE a 2 TO a 3";
  struct Case {
    const char* received;
    bool matches;
  };
  const Case cases[] = {
      {"MOVE a 2 TO a 3", true},   {"MOVE a 2 TO a 4", false},
      {"MOVE a 2  TO a 3", false},  // unlike a relayed move, an echo is compared exactly
      {"MOVE A 2 TO a 3", false},  {"MOVE a 2 TO a 3x", false},
      {"MOVE a 2 TO a", false},    {"\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    // An empty report means that the echo matches, so a caller can test for emptiness and print
    // anything else as it is.
    EXPECT_EQ(echo_report(sent, c.received),
              c.matches ? "" : "Expected echo of '" + sent + "'. Received '" + c.received + "'\n");
  }
}

}  // namespace
