// The match loop on scripted server lines against a side that logs what the loop asks of it:
// seats, turns, echoes, relayed moves and passes, the lines it reports, every way it ends;
// the line reading; the opening's move and the pass on the rules' position.
#include "breakthrough/match/MatchLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "breakthrough/match/MatchPlayer.h"
#include "breakthrough/rules/Notation.h"
#include "support/positions.h"
#include "support/process.h"

namespace {

// Plays its lines in order and takes the relayed moves it is told are legal; logs each call.
class ScriptedSide : public MatchSide {
 public:
  void begin(int seat, const std::string& opponent) override {
    log += "begin " + std::to_string(seat) + " " + opponent + "; ";
  }
  // Not logged, so the expected logs do not fix how often the loop asks.
  bool decided() const override { return decidedBoard; }
  bool move(std::string& line) override {
    log += "move; ";
    // Out of scripted moves, the side reports that it has none and leaves the line untouched; the
    // loop then has to end with kExitNoMove.
    if (next >= moves.size()) return false;
    line = moves[next++];
    return true;
  }
  bool relayed(int from, int to) override {
    // Logged before the lookup, so that a refused move shows in the log as well. A destination
    // that names no square arrives as -1 and matches no pair in the tests' sets.
    log += "relayed " + std::to_string(from) + " " + std::to_string(to) + "; ";
    return legal.count({from, to}) > 0;
  }
  void pass() override { log += "pass; "; }
  // Kept apart from the log, so the call logs stay free of raw text and one test can compare the
  // lines alone.
  void lineRead(const std::string& line) override { lines.push_back(line); }
  void turnTo(int seat) override { log += "turn " + std::to_string(seat) + "; "; }

  std::vector<std::string> moves;
  size_t next = 0;
  std::set<std::pair<int, int>> legal;
  bool decidedBoard = false;
  std::string log;
  std::vector<std::string> lines;
};

FILE* fileWith(const std::string& text) {
  FILE* f = tmpfile();
  // Written by length and not as a C string, so that a NUL byte inside the text reaches the file.
  fwrite(text.data(), 1, text.size(), f);
  // Without the rewind the reader would start behind the text and find no line at all. The caller
  // closes the stream.
  rewind(f);
  return f;
}

std::string contents(FILE* f) {
  // The stream was last written to, so it is flushed and set back to its start before it may be
  // read.
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

const std::string kWon = "I, E, have won!\n";
// The loop uses this wording for a decided game too, although it then makes no pass() call on the
// side.
std::string ignored(const std::string& line) {
  return "Ignored the move '" + line +
         "' from the server: it is no legal move of my opponent here, so my opponent passes.\n";
}
std::string unknown(const std::string& line) {
  return "Unknown command of '" + line + "' from the server\n";
}

TEST(MatchLoop, RunsTheMatchOnScriptedLines) {
  // The player under test is E, and its place among the two names gives its seat: named second it
  // is seat 1 and waits, since seat 0 moves first.
  const std::string second = "BEGIN BREAKTHROUGH O E\n", first = "BEGIN BREAKTHROUGH E O\n";
  // In the first case E gets seat 1, so the line for b2 to b3 is relayed as 9 17 (8 * row +
  // column). Then the side is asked for its move, the move is written out, and the next input line
  // has to be its echo. The turn passes to seat 0 only after that, and FINAL arrives where the
  // opponent's move was due.
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> moves;  // the side's, in order
    std::set<std::pair<int, int>> legal;
    // With this set, lines are taken as relayed moves on either seat's turn: a7 to a6 arrives as
    // 48 40 although seat 1, the side itself, is to move.
    bool decided;
    int status;
    std::string out, err, log;
  } cases[] = {
      {"lines before BEGIN are skipped; an exchange as the second seat",
       "hello\nBEGIN BREAKTHROUGH O\n" + second + "MOVE b 2 TO b 3\nMOVE a 7 TO a 6\n" +
           "FINAL E BEATS O\n",
       {"MOVE a 7 TO a 6"},
       {{9, 17}},
       false,
       0,
       "#name E\nMOVE a 7 TO a 6\n",
       kWon,
       "begin 1 O; turn 0; relayed 9 17; turn 1; move; turn 0; "},
      {"a wrong echo is reported; FINAL in place of the next echo ends without a report",
       first + "MOVE a 2 TO a 4\nMOVE h 7 TO h 6\nFINAL E BEATS O\n",
       {"MOVE a 2 TO a 3", "MOVE b 2 TO b 3"},
       {{55, 47}},
       false,
       0,
       "#name E\nMOVE a 2 TO a 3\nMOVE b 2 TO b 3\n",
       "Expected echo of 'MOVE a 2 TO a 3'. Received 'MOVE a 2 TO a 4'\n" + kWon,
       "begin 0 O; turn 0; move; turn 1; relayed 55 47; turn 0; move; "},
      {"an illegal relayed move is the opponent's pass: the side moves next",
       second + "MOVE b 2 TO b 4\nMOVE a 7 TO a 6\nFINAL E BEATS O\n",
       {"MOVE a 7 TO a 6"},
       {},
       false,
       0,
       "#name E\nMOVE a 7 TO a 6\n",
       ignored("MOVE b 2 TO b 4") + kWon,
       "begin 1 O; turn 0; relayed 9 25; pass; turn 1; move; turn 0; "},
      {"the fourth word is not read; words that name no square give -1",
       second + "MOVE b 2 XX b 3\nMOVE a 7 TO a 6\nMOVE b 2 TO b 9\nFINAL E BEATS O\n",
       {"MOVE a 7 TO a 6"},
       {{9, 17}},
       true,  // decided: no move of its own, and no pass
       0,
       "#name E\n",
       ignored("MOVE a 7 TO a 6") + ignored("MOVE b 2 TO b 9") + kWon,
       "begin 1 O; turn 0; relayed 9 17; turn 1; relayed 48 40; turn 0; relayed 9 -1; "
       "turn 1; "},
      {"lines that mean nothing, '#' lines among them, are reported",
       second + "#comment\n\n   \nMOVE a 2 TO a 3 now\nmove a 2 TO a 3\nFINAL E BEATS\n"
                "FINAL E BEATS O\n",
       {},
       {},
       false,
       0,
       "#name E\n",
       unknown("#comment") + unknown("\n") + unknown(" ") + unknown("MOVE a 2 TO a 3 now") +
           unknown("move a 2 TO a 3") + unknown("FINAL E BEATS") + kWon,
       "begin 1 O; turn 0; "},
      {"a line is read up to a NUL byte",
       second + std::string("FINAL E BEATS O\0 x\n", 19),
       {},
       {},
       false,
       0,
       "#name E\n",
       kWon,
       "begin 1 O; turn 0; "},
      {"a BEGIN line of two others: #quit",
       "BEGIN BREAKTHROUGH A B\n",
       {},
       {},
       false,
       1,
       "#name E\n#quit\n",
       "Did not find 'E', my name, in the BEGIN BREAKTHROUGH command.\nFound 'A' and 'B' as "
       "player names.\nReceived message 'BEGIN BREAKTHROUGH A B'\n",
       ""},
      {"no move of its own",
       first,
       {},
       {},
       false,
       kExitNoMove,
       "#name E\n",
       "",
       "begin 0 O; turn 0; move; "},
      {"input ends before BEGIN",
       "BEGIN BREAKTHROUGH E\n",
       {},
       {},
       false,
       kExitInputClosed,
       "#name E\n",
       "Input from the server ended while waiting for the BEGIN line.\n",
       ""},
      {"input ends before the opponent's move",
       second,
       {},
       {},
       false,
       kExitInputClosed,
       "#name E\n",
       "Input from the server ended while waiting for the opponent's move.\n",
       "begin 1 O; turn 0; "},
      {"input ends before the echo",
       first,
       {"MOVE a 2 TO a 3"},
       {},
       false,
       kExitInputClosed,
       "#name E\nMOVE a 2 TO a 3\n",
       "Input from the server ended while waiting for the echo of my move.\n",
       "begin 0 O; turn 0; move; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new side for each case, since its log and its place in the script carry over from call to
    // call.
    ScriptedSide side;
    side.moves = c.moves;
    side.legal = c.legal;
    side.decidedBoard = c.decided;
    FILE* in = fileWith(c.input);
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    // The input is laid out in full beforehand, so the echoes must already stand in it in the
    // order in which the loop reads them.
    EXPECT_EQ(MatchLoop(in, out, err, side, "E").run(), c.status);
    EXPECT_EQ(contents(out), c.out);
    EXPECT_EQ(contents(err), c.err);
    EXPECT_EQ(side.log, c.log);
    fclose(in);
    fclose(out);
    fclose(err);
  }
}

// The side sees each line as the loop read it, the kept newline of an empty one too.
TEST(MatchLoop, TheSideSeesEachLineRead) {
  ScriptedSide side;
  FILE* in = fileWith("BEGIN BREAKTHROUGH O E  \n\nMOVE b 2 TO b 3\t\r\nFINAL O BEATS E\n");
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  // No relayed move is legal for this side, so b2 to b3 counts as a pass and the side is asked for
  // a move. Without this one the run would end with kExitNoMove before FINAL is read.
  side.moves = {"MOVE a 7 TO a 6"};
  EXPECT_EQ(MatchLoop(in, out, err, side, "E").run(), 0);
  EXPECT_EQ(side.lines, (std::vector<std::string>{"BEGIN BREAKTHROUGH O E", "\n", "MOVE b 2 TO b 3",
                                                  "FINAL O BEATS E"}));
  EXPECT_EQ(contents(err), unknown("\n") + ignored("MOVE b 2 TO b 3") + "I, E, have lost.\n");
  fclose(in);
  fclose(out);
  fclose(err);
}

class MatchLoopFiles : public InTempDir {};

// A line that cannot be written ends the match at once, whichever line it is.
TEST_F(MatchLoopFiles, AnUnwritableOutputEndsTheMatch) {
  // The file only has to exist, since opening it for reading further down would fail otherwise.
  // The fixture's temporary directory keeps it out of the working tree.
  FILE* make = fopen("server", "w");
  ASSERT_NE(make, nullptr);
  fclose(make);
  ScriptedSide side;
  FILE* in = fileWith("BEGIN BREAKTHROUGH E O\n");
  FILE* out = fopen("server", "r");  // a stream no write goes into
  FILE* err = tmpfile();
  EXPECT_EQ(MatchLoop(in, out, err, side, "E").run(), kExitOutputFailed);
  EXPECT_EQ(contents(err), "Cannot write to the server: Bad file descriptor.\n");
  // The name line is the first thing written, so its failure ends the run before the side is told
  // of a match.
  EXPECT_EQ(side.log, "");
  // The phase of a move on its own: nothing read once its line is not written.
  EXPECT_EQ(MatchLoop(in, out, err, side, "E").sendMove("MOVE a 2 TO a 3"), kExitOutputFailed);
  // Neither call took a line from the input, although a BEGIN line was waiting there.
  EXPECT_TRUE(side.lines.empty());
  fclose(in);
  fclose(out);
  fclose(err);
}

TEST(MatchLoop, ReadMatchLine) {
  // Trailing blanks go, but a line's first character stays even if it is blank: " \t \n" gives one
  // space and "\n" gives itself. A NUL in first place leaves an empty line, which still counts as
  // read. The line of 70000 characters is not handed out, and reading goes on with the one after
  // it.
  const struct {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"a b  \t\r\n", {"a b"}},
      {"  lead\n", {"  lead"}},
      {"\n", {"\n"}},
      {" \t \n", {" "}},
      {std::string("ab\0cd\n\0\n", 8), {"ab", ""}},
      {"last", {"last"}},
      {std::string(70000, 'x') + "\nnext\n", {"next"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    FILE* in = fileWith(c.input);
    FILE* err = tmpfile();
    std::vector<std::string> lines;
    // Starts with other text, so the check after the loop shows that the read which fails at the
    // end of input clears the line.
    std::string line = "stale";
    while (read_match_line(in, err, line)) lines.push_back(line);
    EXPECT_EQ(line, "");
    EXPECT_EQ(lines, c.lines);
    fclose(in);
    fclose(err);
  }
}

// The pass keeps every piece where it is, under its index, and gives the other seat the move.
TEST(MatchLoop, PassTurnKeepsThePieces) {
  BreakthroughPosition p;
  p.setOpening();
  std::string bad;
  // Seat 0's e4 takes d5: a piece of seat 1 gone, seat 1 to move.
  ASSERT_TRUE(apply_move_texts(p, {"e2e3", "d7d6", "e3e4", "d6d5", "e4d5"}, bad)) << bad;
  ASSERT_EQ(p.toMove(), 1);
  // Taken after the capture, so the comparison below also covers the index of the piece that is
  // gone.
  const BreakthroughPosition before = p;
  p.passTurn();
  EXPECT_EQ(p.toMove(), 0);
  EXPECT_FALSE(p.decided());
  for (int seat = 0; seat < 2; seat++) {
    EXPECT_EQ(p.count(seat), before.count(seat));
    for (int k = 0; k < BreakthroughPosition::kPieces; k++) {
      // Compared index by index and not as a set of squares, so a pass that reordered the pieces
      // would fail here.
      EXPECT_EQ(p.square(seat, k), before.square(seat, k)) << seat << " " << k;
    }
  }
  EXPECT_TRUE(bitSetsInStep(p));
  BreakthroughPosition::Move m;
  // Seat 0 made the last move, e4xd5, and may now move again, while seat 1's a7a6 is refused
  // although nothing on the board has changed.
  EXPECT_TRUE(p.legalMove(squareNamed("a2"), squareNamed("a3"), m));
  EXPECT_FALSE(p.legalMove(squareNamed("a7"), squareNamed("a6"), m));
  // A second pass gives the move back to seat 1, and the whole position must equal the one saved
  // before the first.
  p.passTurn();
  EXPECT_TRUE(p == before);
}

TEST(MatchLoop, OpeningMoveWhileTheLineIsLegal) {
  BreakthroughPosition p;
  p.setOpening();
  OpeningTrack track({"f2e3", "c7d6"});
  // No square has the number -1, so the checks below show that the call filled in both.
  int from = -1, to = -1;
  ASSERT_TRUE(opening_move(track, p, from, to));
  EXPECT_EQ(from, squareNamed("f2"));
  EXPECT_EQ(to, squareNamed("e3"));
  // Without a piece on f2 the line's move is not legal: the game has left the line.
  setPositionNamed(p, {"a2"}, {"h7"}, 0);
  EXPECT_FALSE(opening_move(track, p, from, to));
  p.setOpening();
  // The same position gave f2e3 at the first call. It gives nothing now, because the track
  // remembers that the line was left and does not take it up again.
  EXPECT_FALSE(opening_move(track, p, from, to));
}

}  // namespace
