// The games of a match in PGN, the tag-pair form that rating programs read: one entry a game,
// written whole by bt-report or appended game by game by the referee.
#pragma once
#include <string>

#include "tools/referee/records.h"

// The value of a tag pair as PGN quotes it: a backslash and a double quote each preceded by
// a backslash, without the surrounding quotes.
std::string pgn_quote(const std::string& value);

// The move time as a TimeControl value: one move a period of that many seconds ("1/60"),
// a fraction of a second written as a decimal ("1/0.5").
std::string pgn_time_control(double moveTime);

// The game's entry: the seven tags (Event names the match's engines in their order, Site is
// unknown to the records and written as PGN writes an unknown, Date is pgn_date, Round is the
// game's number, White the engine that moved first), TimeControl (pgn_time_control, or for a
// game with a clock its control: "10+0.1", "40/5+0"), Termination (the records' code:
// "far_row", "time", ...), Opening (its moves in the tools' notation, only for a game that
// had one), then the moves numbered in the tools' notation, lines of at most 79 characters,
// the result last and a blank line after. The names are the records' own, not escaped.
std::string pgn_entry(const GameRecord& record);
// The Date tag: the day the game started, "2027.01.03", or PGN's unknown "????.??.??" for a
// record without the facts of its run.
std::string pgn_date(const GameRecord& record);
// The Event tag of the match's games: "A vs B", or "Round robin of A, B, C" and "Gauntlet of
// A, B, C" for more than two engines.
std::string pgn_event(const MatchIdentity& m);

// The PGN output of a referee's run, open for appending. Entries go in whole (append_whole),
// so that a run that ends at any point leaves whole entries only.
class PgnFile {
 public:
  PgnFile() = default;
  ~PgnFile();
  PgnFile(const PgnFile&) = delete;
  PgnFile& operator=(const PgnFile&) = delete;

  // Starts the file at path with text (the entries of the games resumed, or nothing): a
  // FIFO or a character device is opened and written into; anything else, a link included,
  // is replaced (replace_file) and the new file opened for appending. False with "cannot
  // write the PGN file 'PATH': why".
  bool open(const std::string& path, const std::string& text, std::string& error);
  // Appends the game's entry; false with a message naming the game and the file.
  bool append(const GameRecord& record, std::string& error);

 private:
  std::string path_;
  int fd_ = -1;
};
