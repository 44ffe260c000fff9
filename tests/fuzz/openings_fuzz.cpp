// The reading of openings files from arbitrary bytes: what is read is exactly the lines that
// are not comments, each as its words in lower case, replayed by the framework's rules to a game
// that goes on and by the generator to the same board; a refusal names the first line that is
// not an opening, or none when every line is a comment.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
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

// The words of a line, apart by spaces, tabs and CRs, in lower case.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + ' ') {
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(c >= 'A' && c <= 'H' ? c - 'A' + 'a' : c);
    }
  }
  return words;
}

bool is_comment(const std::vector<std::string>& words) {
  return words.empty() || words[0][0] == '#';
}

// Whether the framework's rules play the moves from the opening with the game going on after
// each; end is then where they lead.
bool plays(const std::vector<std::string>& moves, BreakthroughPosition& end) {
  BreakthroughGameState state;
  setup_opening(state);
  std::string bad;
  for (const std::string& m : moves) {
    if (!apply_move_texts(state, {m}, bad)) return false;
    check_invariants(state);
    if (state.Done()) return false;
  }
  end = snapshot(state);
  return !moves.empty();
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = lines_of(input);
  std::istringstream in(input);
  std::vector<FileOpening> openings;
  int bad = -1;
  std::string why;
  BreakthroughPosition played;
  if (!read_openings(in, openings, bad, why)) {
    if (!openings.empty()) fuzz_fail("a refusal keeps openings");
    if (bad < 0 || static_cast<size_t>(bad) > lines.size()) fuzz_fail("a refusal names no line");
    const size_t first = bad == 0 ? lines.size() : static_cast<size_t>(bad - 1);
    for (size_t i = 0; i < first; i++) {
      const std::vector<std::string> words = words_of(lines[i]);
      if (!is_comment(words)) {
        if (bad == 0) fuzz_fail("a file with an opening is refused as holding none");
        if (!plays(words, played)) fuzz_fail("a bad line before the one named");
      }
    }
    if (bad > 0) {
      const std::vector<std::string> words = words_of(lines[first]);
      if (is_comment(words)) fuzz_fail("a refusal names a comment");
      if (plays(words, played)) fuzz_fail("a refusal names a line the rules play");
    }
    return 0;
  }
  size_t k = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::vector<std::string> words = words_of(lines[i]);
    if (is_comment(words)) continue;
    if (k >= openings.size()) fuzz_fail("an opening was left out");
    const FileOpening& o = openings[k++];
    if (o.lineNumber != static_cast<int>(i + 1) || o.moves != words) {
      fuzz_fail("an opening is not its line");
    }
    if (!plays(o.moves, played)) fuzz_fail("the rules refuse an opening read");
    const OpeningLine line = replay_line(o.moves);
    if (line_text(line.moves) != joined(words)) fuzz_fail("a replay does not write back as read");
    const BreakthroughPosition& end = line.end.core();
    for (int sq = 0; sq < 64; sq++) {
      if (played.at(sq) != end.at(sq)) fuzz_fail("the line ends on another board");
    }
    if (played.toMove() != end.toMove() || end.decided()) {
      fuzz_fail("the line ends with another side to move");
    }
  }
  if (k != openings.size()) fuzz_fail("an opening that is no line");
  if (openings.empty()) fuzz_fail("a file without openings is read");
  return 0;
}
