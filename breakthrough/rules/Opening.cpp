// Openings read and checked.
#include "breakthrough/rules/Opening.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <utility>

#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Position.h"

// Turns move lists into checked openings and tracks how far a game keeps to one. read_openings
// cuts each line into words for parse_opening, which plays them out on a fresh position; one bad
// line discards the openings gathered before it. Moves are stored as move_text writes them, and
// OpeningTrack::played relies on that form because it compares strings.
bool parse_opening(const std::vector<std::string>& words, std::vector<std::string>& moves,
                   std::string& why) {
  moves.clear();
  if (words.empty()) {
    why = "no moves";
    return false;
  }
  BreakthroughPosition state;
  state.setOpening();
  for (size_t k = 0; k < words.size(); k++) {
    const std::string which = "move " + std::to_string(k + 1) + " '" + words[k] + "'";
    int from, to;
    if (!parse_move_text(words[k], from, to)) {
      why = which + " is not a move like f2e3";
      moves.clear();
      return false;
    }
    if (!state.playLegal(from, to)) {
      why = which + " is not legal there";
      moves.clear();
      return false;
    }
    // Tested after the move is played, so the deciding move itself is the one named in the
    // refusal.
    if (state.decided()) {
      why = which + " ends the game: an opening must leave a game to play";
      moves.clear();
      return false;
    }
    moves.push_back(move_text(from, to));
  }
  return true;
}

bool read_openings(std::istream& in, std::vector<FileOpening>& openings, int& line,
                   std::string& why) {
  openings.clear();
  line = 0;
  std::string text;
  for (int number = 1; std::getline(in, text); number++) {
    // A CR counts as white space, so that files written with CRLF read the same.
    std::vector<std::string> words;
    for (size_t start, end = 0;
         (start = text.find_first_not_of(" \t\r", end)) != std::string::npos;) {
      // For the last word find_first_of gives npos, which min turns into the text's size; the next
      // search then finds nothing and the loop ends.
      end = std::min(text.find_first_of(" \t\r", start), text.size());
      words.push_back(text.substr(start, end - start));
    }
    // Skipped lines still advance number, so a reported line agrees with the file's own count.
    if (words.empty() || words[0][0] == '#') continue;
    FileOpening opening;
    opening.lineNumber = number;
    if (!parse_opening(words, opening.moves, why)) {
      line = number;
      openings.clear();
      return false;
    }
    openings.push_back(std::move(opening));
  }
  // getline stops at the end of input and on a read error alike; bad() tells them apart, and line
  // is still 0.
  if (in.bad()) {
    why = std::string("cannot read it") + (errno != 0 ? std::string(": ") + strerror(errno) : "");
    openings.clear();
    return false;
  }
  if (openings.empty()) {
    why = "no openings (only blank lines and comments)";
    return false;
  }
  return true;
}

std::string openings_error(const std::string& name, int line, const std::string& why) {
  return name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + why;
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // For the last word comma is npos, and the oversized length makes substr take the rest; an
    // empty text gives one empty word.
    words.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 1;
  }
}

std::string join_commas(const std::vector<std::string>& moves) {
  std::string text;
  for (const std::string& m : moves) text += (text.empty() ? "" : ",") + m;
  return text;
}

bool OpeningTrack::next(int& from, int& to) const {
  if (played_ < 0 || played_ >= static_cast<int>(moves_.size())) return false;
  return parse_move_text(moves_[static_cast<size_t>(played_)], from, to);
}

void OpeningTrack::played(int from, int to) {
  if (played_ < 0 || played_ >= static_cast<int>(moves_.size())) return;
  // After a differing move the -1 makes the guard above return at once, so the game cannot rejoin
  // the line before restart.
  played_ = moves_[static_cast<size_t>(played_)] == move_text(from, to) ? played_ + 1 : -1;
}
