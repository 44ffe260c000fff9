// The referee's reading of engine lines, fed from arbitrary bytes: name lines give the one
// word they hold, move lines parse only to what they say, a parsed move prints back to the same
// squares, and the referee's board takes exactly the legal moves of the side to move, staying
// unchanged on every refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "position_check.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Adjudicator referee;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  int seat = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;

    std::string name;
    if (parse_name_line(line, name) &&
        (name.empty() || name.find(' ') != std::string::npos ||
         line.find("#name") == std::string::npos ||
         line.find(name, line.find("#name") + 5) == std::string::npos)) {
      fuzz_fail("a name line gave a name it does not hold");
    }
    int from, to;
    if (parse_move_line(line, from, to)) {
      if (from < 0 || from > 63 || to < 0 || to > 63) fuzz_fail("move squares off the board");
      int from2, to2;
      if (!parse_move_line(format_move_line(from, to), from2, to2) || from2 != from || to2 != to) {
        fuzz_fail("a move does not print back to its squares");
      }
    } else if (from != -1 || to != -1) {
      fuzz_fail("a refused move line left squares behind");
    }

    // Lines go to the board from alternating seats, so some arrive out of turn.
    const BreakthroughPosition before = snapshot(referee.state());
    const int plies = referee.plies();
    std::string move;
    const Verdict v = referee.submit(seat, line, move);
    seat = 1 - seat;
    if (v == Verdict::kAccepted || v == Verdict::kFarRow || v == Verdict::kLastCapture) {
      if (referee.plies() != plies + 1) fuzz_fail("an accepted move was not counted");
      check_invariants(referee.state());
      if ((v != Verdict::kAccepted) != referee.over()) fuzz_fail("verdict and game state disagree");
    } else if (snapshot(referee.state()) != before || referee.plies() != plies) {
      fuzz_fail("a refused line changed the board");
    }
    if (referee.over()) break;
  }
  return 0;
}
