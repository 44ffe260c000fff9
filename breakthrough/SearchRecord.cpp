// The training records of the strong engine's searches.
#include "breakthrough/SearchRecord.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "breakthrough/rules/Notation.h"

// Writes a search record as one line of text and reads it back with checks. record_line puts five
// fixed fields first, then a MOVE:VISITS field for each root move. parse_record_line takes them in
// the same order and sets up the position first, because the chosen move and the root moves are
// looked up among its legal moves.
std::string record_line(const SearchRecord& r) {
  const auto move = [](uint16_t code) {
    return move_text(breakthrough_code::from(code), breakthrough_code::to(code));
  };
  char value[32];
  // Four decimals are kept, so 0.51234 is read back as 0.5123.
  std::snprintf(value, sizeof value, "%.4f", r.value);
  std::string line = board_text(r.position) + " " + std::to_string(r.position.toMove()) + " " +
                     std::to_string(r.winner) + " " + value + " " + move(r.chosen);
  for (const auto& [code, visits] : r.visits)
    line += " " + move(code) + ":" + std::to_string(visits);
  return line;
}

namespace {

// The legal move of the side to move from one square to another, as a code; false when none.
bool legal_code(const BreakthroughPosition& p, int from, int to, uint16_t& code) {
  // Returning true marks the match. The code is made with the capture flag found here, which the
  // text of a move does not carry.
  return p.forEachMove(p.toMove(), [&](int, int f, int t, bool capture) {
    if (f != from || t != to) return false;
    code = breakthrough_code::make(f, t, capture);
    return true;
  });
}

bool read_move(const BreakthroughPosition& p, const std::string& text, uint16_t& code,
               std::string& why) {
  int from = -1, to = -1;
  if (!parse_move_text(text, from, to) || !legal_code(p, from, to, code)) {
    why = "'" + text + "' is no legal move here";
    return false;
  }
  return true;
}

}  // namespace

bool parse_record_line(const std::string& line, SearchRecord& r, std::string& why) {
  std::istringstream in(line);
  std::string board, turn, winner, value, chosen;
  if (!(in >> board >> turn >> winner >> value >> chosen)) {
    why = "fewer than five fields";
    return false;
  }
  SearchRecord out;
  // Turn is compared as a whole word first, so its first character is certain to be 0 or 1 when it
  // becomes a seat.
  if ((turn != "0" && turn != "1") || !position_from_board(board, turn[0] - '0', out.position)) {
    why = "no position: '" + board + " " + turn + "'";
    return false;
  }
  if (out.position.count(0) == 0 || out.position.count(1) == 0) {
    why = "a side without pieces";
    return false;
  }
  // Squares 0 to 7 are seat 1's goal row and 56 to 63 seat 0's.
  for (int sq = 0; sq < 8; sq++) {
    if (out.position.at(sq) == 2 || out.position.at(56 + sq) == 1) {
      why = "a piece on its far row: the game is over";
      return false;
    }
  }
  // A record still holding the default winner of -1 can be written but is refused here.
  if (winner != "0" && winner != "1") {
    why = "the winner '" + winner + "' is no seat";
    return false;
  }
  out.winner = winner[0] - '0';
  char* end = nullptr;
  out.value = std::strtod(value.c_str(), &end);
  // The range test is negated so that NaN, which fails every comparison, is refused too; *end
  // catches trailing text such as "0.5x".
  if (end == value.c_str() || *end != '\0' || !(out.value >= 0.0 && out.value <= 1.0)) {
    why = "the value '" + value + "' is not a number from 0 to 1";
    return false;
  }
  if (!read_move(out.position, chosen, out.chosen, why)) return false;
  std::string field;
  while (in >> field) {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) {
      why = "'" + field + "' is no MOVE:VISITS";
      return false;
    }
    uint16_t code = 0;
    if (!read_move(out.position, field.substr(0, colon), code, why)) return false;
    const std::string count = field.substr(colon + 1);
    const unsigned long long v = std::strtoull(count.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the number, hence the test for it. A number too
    // large for it comes back as its maximum, which the UINT32_MAX bound refuses.
    if (count.empty() || *end != '\0' || count[0] == '-' || v > UINT32_MAX) {
      why = "the visits '" + count + "' are no whole number";
      return false;
    }
    out.visits.emplace_back(code, static_cast<uint32_t>(v));
  }
  if (out.visits.empty()) {
    why = "no root moves";
    return false;
  }
  // r is written only here, so a refused line leaves the caller's record as it was.
  r = std::move(out);
  return true;
}
