// Openings: lines of moves from the start of a game in the tools' notation, checked with the
// rules, for the client to follow and for the referee to hand out, and the files that list them.
#pragma once
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// Reads an opening from its moves, one word each in move_text's form ("f2e3", file letters in
// either case), seat 0's first. Each must be legal after the ones before it, and none may end
// the game: an opening leaves a game to play. On success moves holds the words as move_text
// writes them (lower case); false with the reason in why ("move 3 'a2a5' is not legal there"),
// moves then empty. No words at all is refused too.
bool parse_opening(const std::vector<std::string>& words, std::vector<std::string>& moves,
                   std::string& why);

// An opening of a file.
struct FileOpening {
  int lineNumber = 0;              // from 1
  std::vector<std::string> moves;  // as parse_opening leaves them
};

// Reads an openings file from in: one opening a line, its moves separated by spaces, tabs or
// carriage returns and checked by parse_opening; blank lines and lines whose first word begins
// with '#' are comments. False at the first line that is not an opening, with its number in
// line and parse_opening's reason in why, or with line 0 when in holds no opening or cannot be
// read (why says which); openings is then empty.
bool read_openings(std::istream& in, std::vector<FileOpening>& openings, int& line,
                   std::string& why);
// The message of a refusal of read_openings for the file name: "NAME:LINE: why", or
// "NAME: why" for line 0.
std::string openings_error(const std::string& name, int line, const std::string& why);

// The words of text between commas, empty ones kept ("a,,b" has three): the client's and the
// engine commands' form of an opening.
std::vector<std::string> split_commas(const std::string& text);
// The moves joined by commas: "f2e3,c7d6".
std::string join_commas(const std::vector<std::string>& moves);

// How far a game has followed an opening that an engine plays for its own side: the line's
// next move while every move so far was the line's, nothing once a move left it.
class OpeningTrack {
 public:
  OpeningTrack() = default;
  // moves as parse_opening leaves them; the game starts on the line.
  explicit OpeningTrack(std::vector<std::string> moves) : moves_(std::move(moves)) {}
  // A new game, on the line again.
  void restart() { played_ = 0; }
  // The line's next move as squares, while the game follows it and it has one.
  bool next(int& from, int& to) const;
  // A move the game played: the line's next keeps the game on it, any other leaves it.
  void played(int from, int to);
  // Something other than a move of the line happened (a pass): the game has left it.
  void leave() { played_ = -1; }

 private:
  std::vector<std::string> moves_;
  int played_ = 0;  // moves of the line played; -1 once the game left it
};
