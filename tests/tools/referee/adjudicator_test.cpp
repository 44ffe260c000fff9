// The referee's adjudication on positions: accepted, malformed, illegal and out-of-turn
// lines, wins by the far row and by the last capture, and nothing after the end.
#include "tools/referee/adjudicator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/positions.h"

namespace {

// One position and one line sent to it. The seat is held apart from the turn so that a row can
// have the wrong seat speak: with turn 0 and seat 1 the answer is kOutOfTurn.
struct Case {
  const char* what;
  std::vector<const char*> first, second;
  int turn;
  int seat;  // who sends the line
  const char* line;
  Verdict verdict;
};

// Rows that expect kAccepted for a capture give the other side a spare piece, since taking its
// only one gives kLastCapture: d4 takes e5 is accepted with h8 on the board and wins without it.
// In the same way a6 stays behind in "far row by capture", so only the row reached can end that
// game.
const Case kCases[] = {
    {"straight step", {"d4"}, {"h8"}, 0, 0, "MOVE d 4 TO d 5", Verdict::kAccepted},
    {"diagonal step", {"d4"}, {"h8"}, 0, 0, "MOVE d 4 TO e 5", Verdict::kAccepted},
    {"diagonal capture", {"d4", "a1"}, {"e5", "h8"}, 0, 0, "MOVE d 4 TO e 5", Verdict::kAccepted},
    {"straight capture", {"d4"}, {"d5", "h8"}, 0, 0, "MOVE d 4 TO d 5", Verdict::kIllegal},
    {"two steps", {"d4"}, {"h8"}, 0, 0, "MOVE d 4 TO d 6", Verdict::kIllegal},
    {"backwards", {"d4"}, {"h8"}, 0, 0, "MOVE d 4 TO d 3", Verdict::kIllegal},
    {"sideways", {"d4"}, {"h8"}, 0, 0, "MOVE d 4 TO e 4", Verdict::kIllegal},
    {"onto own piece", {"d4", "d5"}, {"h8"}, 0, 0, "MOVE d 4 TO d 5", Verdict::kIllegal},
    {"from an empty square", {"d4"}, {"h8"}, 0, 0, "MOVE c 4 TO c 5", Verdict::kIllegal},
    {"the opponent's piece", {"d4"}, {"h7"}, 0, 0, "MOVE h 7 TO h 6", Verdict::kIllegal},
    // h2 + 9 is a4 in square numbers: the edge must stop it.
    {"wrap around the edge", {"h2"}, {"h8"}, 0, 0, "MOVE h 2 TO a 4", Verdict::kIllegal},
    {"second player forward", {"a1"}, {"d5"}, 1, 1, "MOVE d 5 TO c 4", Verdict::kAccepted},
    {"second player backwards", {"a1"}, {"d5"}, 1, 1, "MOVE d 5 TO d 6", Verdict::kIllegal},
    {"out of turn", {"d4"}, {"d7"}, 0, 1, "MOVE d 7 TO d 6", Verdict::kOutOfTurn},
    // Out of turn is judged before the line is read at all.
    {"garbage out of turn", {"d4"}, {"d7"}, 0, 1, "hello", Verdict::kOutOfTurn},
    {"garbage", {"d4"}, {"d7"}, 0, 0, "hello", Verdict::kMalformed},
    {"bad rank", {"d4"}, {"d7"}, 0, 0, "MOVE d 4 TO d 9", Verdict::kMalformed},
    {"far row", {"c7", "a1"}, {"h8", "a8"}, 0, 0, "MOVE c 7 TO c 8", Verdict::kFarRow},
    {"far row by capture", {"c7"}, {"d8", "a6"}, 0, 0, "MOVE c 7 TO d 8", Verdict::kFarRow},
    {"second player's far row", {"h1", "h3"}, {"b2"}, 1, 1, "MOVE b 2 TO a 1", Verdict::kFarRow},
    {"last capture", {"d4", "a1"}, {"e5"}, 0, 0, "MOVE d 4 TO e 5", Verdict::kLastCapture},
    {"second player's last capture",
     {"e4"},
     {"d5", "h8"},
     1,
     1,
     "MOVE d 5 TO e 4",
     Verdict::kLastCapture},
};

TEST(RefereeAdjudicator, PositionsTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Adjudicator a;
    // The position is written straight into the adjudicator's state and counts no plies, so
    // plies() is 1 after a single played line.
    setPositionNamed(a.state(), c.first, c.second, c.turn);
    std::string move;
    const Verdict v = a.submit(c.seat, c.line, move);
    EXPECT_EQ(static_cast<int>(v), static_cast<int>(c.verdict));
    // These three verdicts mean the move was played; the last two also end the game.
    const bool applied =
        v == Verdict::kAccepted || v == Verdict::kFarRow || v == Verdict::kLastCapture;
    EXPECT_EQ(a.plies(), applied ? 1 : 0);
    EXPECT_EQ(a.over(), v == Verdict::kFarRow || v == Verdict::kLastCapture);
    if (applied) {
      // The accepted lines of the table are already in normal form, so they come back unchanged.
      EXPECT_EQ(move, c.line);
      // The turn passes even when the move has won.
      EXPECT_EQ(a.toMove(), 1 - c.turn);
    } else {
      EXPECT_EQ(move, "");
      EXPECT_EQ(a.toMove(), c.turn);  // a refused line changes nothing
    }
  }
}

TEST(RefereeAdjudicator, CaptureRemovesThePiece) {
  Adjudicator a;
  // The piece on h8 keeps the game going after e5 is taken; without it the lines below would meet
  // a finished game.
  setPositionNamed(a.state(), {"d4", "a1"}, {"e5", "h8"}, 0);
  std::string move;
  ASSERT_EQ(a.submit(0, "MOVE d 4 TO e 5", move), Verdict::kAccepted);
  EXPECT_EQ(a.state().count(1), 1);
  // A square holds its owner's seat plus one, so 1 is seat 0's piece and 0 is empty.
  EXPECT_EQ(a.state().at(squareNamed("e5")), 1);
  EXPECT_EQ(a.state().at(squareNamed("d4")), 0);
  // The captured piece cannot move any more; the other one can.
  EXPECT_EQ(a.submit(1, "MOVE e 5 TO e 4", move), Verdict::kIllegal);
  // The refusal just before left seat 1 on turn, so it may try again.
  EXPECT_EQ(a.submit(1, "MOVE h 8 TO h 7", move), Verdict::kAccepted);
}

TEST(RefereeAdjudicator, OpeningSequenceAndNormalisedLines) {
  Adjudicator a;
  std::string move;
  EXPECT_EQ(a.toMove(), 0);
  // The same line is accepted further down, once seat 0 has moved.
  EXPECT_EQ(a.submit(1, "MOVE a 7 TO a 6", move), Verdict::kOutOfTurn);
  EXPECT_EQ(a.submit(0, "MOVE a 1 TO a 2", move), Verdict::kIllegal);  // own piece there
  EXPECT_EQ(a.submit(0, "MOVE B 2 TO b 3  ", move), Verdict::kAccepted);
  EXPECT_EQ(move, "MOVE b 2 TO b 3");
  EXPECT_EQ(a.submit(0, "MOVE c 2 TO c 3", move), Verdict::kOutOfTurn);
  EXPECT_EQ(a.submit(1, "MOVE a 7 TO a 6", move), Verdict::kAccepted);
  // Five lines were sent, and only the two accepted ones count.
  EXPECT_EQ(a.plies(), 2);
}

TEST(RefereeAdjudicator, NothingAfterTheEnd) {
  Adjudicator a;
  setPositionNamed(a.state(), {"c7", "a1"}, {"h8", "a8"}, 0);
  std::string move;
  ASSERT_EQ(a.submit(0, "MOVE c 7 TO c 8", move), Verdict::kFarRow);
  // Both lines after the win would be legal steps on this board, so only the end of the game
  // refuses them. Seat 0 is also out of turn by then, yet gets kGameOver: the end is judged before
  // the turn.
  EXPECT_EQ(a.submit(1, "MOVE h 8 TO h 7", move), Verdict::kGameOver);
  EXPECT_EQ(a.submit(0, "MOVE a 1 TO a 2", move), Verdict::kGameOver);
  EXPECT_EQ(a.plies(), 1);
}

}  // namespace
