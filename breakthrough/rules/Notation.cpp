// Square and move notation.
#include "breakthrough/rules/Notation.h"

#include <cctype>

// Converts between squares, text and positions on one numbering: file + 8 * rank, both from 0, so
// e2 is 4 + 8 * 1 = 12. Both move forms are read through parse_square, which alone decides what
// names a square; the server's form is first trimmed and split into words. The parsers check shape
// only, and apply_move_texts leaves legality to playLegal. The writers check no range, so callers
// must pass squares 0 to 63.
std::string square_text(int square) {
  std::string s;
  s += static_cast<char>('a' + square % 8);
  s += static_cast<char>('1' + square / 8);
  return s;
}

int parse_square(char file, char rank) {
  const int f = tolower(static_cast<unsigned char>(file));
  if (f < 'a' || f > 'h' || rank < '1' || rank > '8') return -1;
  return (f - 'a') + 8 * (rank - '1');
}

std::string move_text(int from, int to) { return square_text(from) + square_text(to); }

bool parse_move_text(const std::string& text, int& from, int& to) {
  from = to = -1;
  if (text.size() != 4) return false;
  from = parse_square(text[0], text[1]);
  to = parse_square(text[2], text[3]);
  // One bad half spoils both: "e2z9" first gives from = 12, which is then reset to -1.
  if (from >= 0 && to >= 0) return true;
  from = to = -1;
  return false;
}

std::string format_move_line(int from, int to) {
  std::string s = "MOVE ";
  s += static_cast<char>('a' + from % 8);
  s += ' ';
  s += std::to_string(from / 8 + 1);
  s += " TO ";
  s += static_cast<char>('a' + to % 8);
  s += ' ';
  s += std::to_string(to / 8 + 1);
  return s;
}

int square_from_words(const std::string& file, const std::string& rank) {
  if (file.size() != 1 || rank.size() != 1) return -1;
  return parse_square(file[0], rank[0]);
}

bool parse_move_line(const std::string& line, int& from, int& to) {
  from = to = -1;
  // Leading spaces would be accepted by the splitting but no client writes them.
  if (line.empty() || line[0] == ' ') return false;
  const std::vector<std::string> w = split_words(trim_right(line));
  if (w.size() != 6 || w[0] != "MOVE" || w[3] != "TO") return false;
  const int f = square_from_words(w[1], w[2]), t = square_from_words(w[4], w[5]);
  if (f < 0 || t < 0) return false;
  // Set only once both squares are good, so that a refusal leaves the -1 given at the start.
  from = f;
  to = t;
  return true;
}

std::string trim_right(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && isspace(static_cast<unsigned char>(line[end - 1]))) end--;
  return line.substr(0, end);
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') i++;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') i++;
    // Trailing spaces bring start to the end of the line; without this test they would add an
    // empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool apply_move_texts(BreakthroughPosition& state, const std::vector<std::string>& moves,
                      std::string& bad) {
  for (const std::string& text : moves) {
    int from, to;
    if (!parse_move_text(text, from, to) || !state.playLegal(from, to)) {
      bad = text;
      return false;
    }
  }
  return true;
}

std::string board_text(const BreakthroughPosition& p) {
  std::string text(64, '.');
  for (int sq = 0; sq < 64; sq++) {
    if (p.at(sq) == 1) text[static_cast<size_t>(sq)] = 'w';
    if (p.at(sq) == 2) text[static_cast<size_t>(sq)] = 'b';
  }
  return text;
}

bool position_from_board(const std::string& board, int turn, BreakthroughPosition& p) {
  if (board.size() != 64 || (turn != 0 && turn != 1)) return false;
  // From here on p is overwritten, so a refusal further down leaves it partly filled.
  p = BreakthroughPosition();
  p.clear(turn);
  int n[2] = {0, 0};
  for (int sq = 0; sq < 64; sq++) {
    const char c = board[static_cast<size_t>(sq)];
    if (c == '.') continue;
    if (c != 'w' && c != 'b') return false;
    const int seat = c == 'w' ? 0 : 1;
    // place would turn down index 16, but its result is not looked at, so a seat's seventeenth
    // piece is caught here.
    if (n[seat] == BreakthroughPosition::kPieces) return false;
    p.place(seat, n[seat]++, sq);
  }
  return true;
}
