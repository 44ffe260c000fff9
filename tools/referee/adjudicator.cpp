// Move checking with the library's rules.
#include "tools/referee/adjudicator.h"

#include "tools/referee/protocol.h"

// Keeps one game and passes each engine line through the checks for game over, turn, form and
// legality in that order, so only a legal line reaches the board and the ply count.
Adjudicator::Adjudicator() { setup_opening(state_); }

Verdict Adjudicator::submit(int seat, const std::string& line, std::string& move) {
  move.clear();
  if (state_.Done()) return Verdict::kGameOver;
  if (seat != state_.turn) return Verdict::kOutOfTurn;
  int from, to;
  if (!parse_move_line(line, from, to)) return Verdict::kMalformed;
  BreakthroughMove* m = state_.findLegalMove(from, to);
  if (m == nullptr) return Verdict::kIllegal;
  const int opponent = 1 - seat;
  const bool farRow = BreakthroughGameState::isFarRow(seat, to);
  state_.ApplyMove(m);
  state_.freeMove(m);
  plies_++;
  move = format_move_line(from, to);
  if (!state_.Done()) return Verdict::kAccepted;
  // Tested first, so capturing the last piece on the far row counts as kFarRow.
  if (farRow) return Verdict::kFarRow;
  if (state_.pieceCount[opponent] == 0) return Verdict::kLastCapture;
  return Verdict::kFarRow;
}
