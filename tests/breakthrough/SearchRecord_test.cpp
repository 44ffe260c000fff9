// The training records of the strong engine's searches: a record reads back as written, and a
// line that is no record of a legal position and its moves is refused with the reason.
#include "breakthrough/SearchRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "breakthrough/Breakthrough.h"
#include "support/positions.h"

namespace {

// Turns a search record into one line of text and back, then gives the parser lines that it has to
// refuse. Both tests start from the sample built here: the first compares each field after the
// round trip, the second keeps only the 64 board characters of the sample's line and appends
// fields of its own. The position must keep seat 1 to move and c6xd5 legal, because the expected
// text and the lines built on that board rely on both.
SearchRecord sample() {
  BreakthroughGameState s;
  // Seat 1 to move, with a capture (c6xd5) among its moves.
  setPositionNamed(s, {"a1", "d5", "h2"}, {"c6", "g7", "h8"}, 1);
  SearchRecord r;
  r.position = s;
  r.chosen = breakthrough_code::make(squareNamed("c6"), squareNamed("d5"), true);
  // 0.8125 is 13/16, which a double holds exactly, so the short decimal text loses nothing on the
  // way back.
  r.value = 0.8125;
  r.visits = {{r.chosen, 90},
              {breakthrough_code::make(squareNamed("g7"), squareNamed("g6"), false), 10}};
  r.winner = 1;
  return r;
}

TEST(SearchRecord, ReadsBackAsWritten) {
  const SearchRecord r = sample();
  const std::string line = record_line(r);
  // After the 64 board characters come the seat to move, the winner, the value, the chosen move
  // and a MOVE:VISITS pair for each root move.
  EXPECT_EQ(line.substr(64), " 1 1 0.8125 c6d5 c6d5:90 g7g6:10");
  SearchRecord back;
  std::string why;
  ASSERT_TRUE(parse_record_line(line, back, why)) << why;
  EXPECT_EQ(board_text(back.position), board_text(r.position));
  EXPECT_EQ(back.position.toMove(), 1);
  EXPECT_EQ(back.chosen, r.chosen);
  // The text c6d5 has no capture mark, so the flag has to come from the board, where seat 0 holds
  // d5.
  EXPECT_TRUE(breakthrough_code::capture(back.chosen));
  EXPECT_EQ(back.visits, r.visits);
  EXPECT_EQ(back.winner, 1);
  EXPECT_DOUBLE_EQ(back.value, 0.8125);
}

TEST(SearchRecord, RefusesWhatIsNoRecord) {
  const std::string line = record_line(sample());
  const std::string board = line.substr(0, 64);
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"too few fields", board + " 1 1 0.5", "fewer than five fields"},
      {"a board too short", board.substr(1) + " 1 1 0.5 c6d5 c6d5:1", "no position"},
      {"a stranger on the board", "x" + board.substr(1) + " 1 1 0.5 c6d5 c6d5:1", "no position"},
      {"no such seat to move", board + " 2 1 0.5 c6d5 c6d5:1", "no position"},
      {"a side without pieces", std::string(64, '.').replace(0, 1, "w") + " 0 0 0.5 a1a2 a1a2:1",
       "a side without pieces"},
      {"a piece on its far row",
       std::string(64, '.').replace(0, 1, "b").replace(9, 1, "w") + " 0 0 0.5 b2b3 b2b3:1",
       "the game is over"},
      {"no winner", board + " 1 - 0.5 c6d5 c6d5:1", "is no seat"},
      {"a value above one", board + " 1 1 1.5 c6d5 c6d5:1", "not a number from 0 to 1"},
      {"a value that is no number", board + " 1 1 nan c6d5 c6d5:1", "not a number from 0 to 1"},
      {"the other side's move", board + " 1 1 0.5 d5c6 c6d5:1", "'d5c6' is no legal move"},
      {"an illegal visited move", board + " 1 1 0.5 c6d5 c6c7:1", "'c6c7' is no legal move"},
      {"negative visits", board + " 1 1 0.5 c6d5 c6d5:-1", "no whole number"},
      {"visits without a count", board + " 1 1 0.5 c6d5 c6d5:", "no whole number"},
      {"no root moves", board + " 1 1 0.5 c6d5", "no root moves"},
      {"a root move without its visits", board + " 1 1 0.5 c6d5 c6d5", "is no MOVE:VISITS"},
  };
  for (const auto& c : cases) {
    SearchRecord r;
    std::string why;
    EXPECT_FALSE(parse_record_line(c.text, r, why)) << c.what;
    // The reason only has to occur somewhere in the message, which may say more around it.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
