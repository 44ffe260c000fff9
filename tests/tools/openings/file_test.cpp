// The shipped openings file, read by the game's rules alone: its header says how it was made,
// and each of its few hundred openings is a legal line of 4 to 8 plies, moves separated by
// single spaces, that reaches a position of its own with the game going on and no piece one
// step from its far row.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"
#include "support/process.h"

namespace {

const std::string kPath = std::string(BT_SOURCE_DIR) + "/tools/openings/openings.txt";

TEST(OpeningsFile, EveryOpeningIsLegalShortAndOfItsOwnPosition) {
  const std::string text = readFile(kPath);
  ASSERT_FALSE(text.empty()) << kPath;
  std::istringstream in(text);
  std::set<std::string> positions;
  int openings = 0, number = 0;
  bool header = true;
  std::string line;
  while (std::getline(in, line)) {
    number++;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (header) {
      // The header came first: the command, the date and the commit.
      const std::string top = text.substr(0, text.find("\n" + line + "\n"));
      EXPECT_EQ(top.rfind("# ", 0), 0u);
      EXPECT_NE(top.find("\n# Made by: bt-openings "), std::string::npos) << top;
      EXPECT_NE(top.find(" UTC with bt-openings "), std::string::npos) << top;
      EXPECT_NE(top.find(" (commit "), std::string::npos) << top;
      header = false;
    }
    SCOPED_TRACE("line " + std::to_string(number) + ": " + line);
    openings++;
    std::vector<std::string> moves;
    std::istringstream words(line);
    for (std::string w; std::getline(words, w, ' ');) moves.push_back(w);
    std::string joined;
    for (const std::string& m : moves) joined += (joined.empty() ? "" : " ") + m;
    EXPECT_EQ(joined, line) << "moves take single spaces between them";
    EXPECT_GE(moves.size(), 4u);
    EXPECT_LE(moves.size(), 8u);
    BreakthroughGameState state;
    setup_opening(state);
    std::string bad;
    ASSERT_TRUE(apply_move_texts(state, moves, bad)) << bad;
    EXPECT_FALSE(state.Done());
    std::string position;
    for (int sq = 0; sq < 64; sq++) {
      const int v = state.board[sq];
      position += static_cast<char>('0' + v);
      // Seat 0 moves up to row 7, seat 1 down to row 0: neither stands a row short.
      EXPECT_FALSE((v == 1 && sq / 8 == 6) || (v == 2 && sq / 8 == 1)) << square_text(sq);
    }
    position += state.turn == 0 ? " seat 0" : " seat 1";
    EXPECT_TRUE(positions.insert(position).second) << "a position an earlier line reached";
  }
  EXPECT_FALSE(header) << "no openings";
  EXPECT_GE(openings, 300);
}

}  // namespace
