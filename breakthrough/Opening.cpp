// Openings read and checked.
#include "breakthrough/Opening.h"

#include "breakthrough/Breakthrough.h"
#include "breakthrough/Notation.h"

// Replays an opening's words on a fresh game state, so each move is judged in the position the
// earlier ones leave, and converts between comma-separated text and words. parse_opening stops at
// the first bad word, empties moves and says why, counting words from 1.
bool parse_opening(const std::vector<std::string>& words, std::vector<std::string>& moves,
                   std::string& why) {
  moves.clear();
  if (words.empty()) {
    why = "no moves";
    return false;
  }
  BreakthroughGameState state;
  setup_opening(state);
  for (size_t k = 0; k < words.size(); k++) {
    const std::string which = "move " + std::to_string(k + 1) + " '" + words[k] + "'";
    int from, to;
    if (!parse_move_text(words[k], from, to)) {
      why = which + " is not a move like f2e3";
      moves.clear();
      return false;
    }
    BreakthroughMove* m = state.findLegalMove(from, to);
    if (m == nullptr) {
      why = which + " is not legal there";
      moves.clear();
      return false;
    }
    state.ApplyMove(m);
    // Given back before the Done test, so the refusal below does not leak it.
    state.freeMove(m);
    if (state.Done()) {
      why = which + " ends the game: an opening must leave a game to play";
      moves.clear();
      return false;
    }
    moves.push_back(move_text(from, to));
  }
  return true;
}

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // After the last comma the length wraps to a huge count, which substr cuts at the end of text.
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
