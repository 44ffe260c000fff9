// The reading of openings files from arbitrary bytes: what is read is exactly the lines that
// are not comments, each written back as it stands and replayed by the framework's rules to
// the same board; a refusal names a line that is an opening's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "breakthrough/Notation.h"
#include "position_check.h"
#include "tools/openings/generator.h"

namespace {

std::vector<std::string> lines_of(const std::string& input) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    lines.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = lines_of(input);
  std::vector<FileOpening> openings;
  std::string why;
  if (!read_openings(input, openings, why)) {
    const int n = atoi(why.c_str() + (why.rfind("line ", 0) == 0 ? 5 : 0));
    if (n < 1 || static_cast<size_t>(n) > lines.size()) fuzz_fail("a refusal names no line");
    const std::string& named = lines[static_cast<size_t>(n - 1)];
    if (named.empty() || named[0] == '#') fuzz_fail("a refusal names a comment");
    return 0;
  }
  size_t k = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].empty() || lines[i][0] == '#') continue;
    if (k >= openings.size()) fuzz_fail("an opening was left out");
    const FileOpening& o = openings[k++];
    if (o.lineNumber != static_cast<int>(i + 1) || o.text != lines[i]) {
      fuzz_fail("an opening is not its line");
    }
    // Either case of the files reads; the moves are written back in lower case.
    std::string lower = o.text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'H' ? c - 'A' + 'a' : c);
    if (line_text(o.line.moves) != lower) fuzz_fail("an opening does not write back as read");
    BreakthroughGameState state;
    setup_opening(state);
    std::vector<std::string> moves;
    for (size_t at = 0;;) {
      const size_t space = lower.find(' ', at);
      moves.push_back(lower.substr(at, space == std::string::npos ? space : space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    std::string bad;
    if (!apply_move_texts(state, moves, bad)) fuzz_fail("the rules refuse a move read");
    check_invariants(state);
    const BreakthroughPosition& end = o.line.end.core();
    for (int sq = 0; sq < 64; sq++) {
      if (state.board[sq] != end.board[sq]) fuzz_fail("the line ends on another board");
    }
    if (state.turn != end.turn || state.Done() != (end.gameOver != 0)) {
      fuzz_fail("the line ends with another side to move");
    }
  }
  if (k != openings.size()) fuzz_fail("an opening that is no line");
  return 0;
}
