// Move checking with the library's rules.
#include "tools/referee/adjudicator.h"

#include "tools/referee/protocol.h"

// Judges lines against one game's position: game over, turn, form and legality are tested in that
// order, and only a line that passes them all raises the ply count and fills move.
Adjudicator::Adjudicator() { state_.setOpening(); }

Verdict Adjudicator::submit(int seat, const std::string& line, std::string& move) {
  move.clear();
  if (state_.decided()) return Verdict::kGameOver;
  if (seat != state_.toMove()) return Verdict::kOutOfTurn;
  int from, to;
  if (!parse_move_line(line, from, to)) return Verdict::kMalformed;
  if (!state_.playLegal(from, to)) return Verdict::kIllegal;
  plies_++;
  move = format_move_line(from, to);
  if (!state_.decided()) return Verdict::kAccepted;
  // Tested before the piece count, so taking the last piece on the far row gives kFarRow.
  if (BreakthroughPosition::isFarRow(seat, to)) return Verdict::kFarRow;
  if (state_.count(1 - seat) == 0) return Verdict::kLastCapture;
  return Verdict::kFarRow;
}
