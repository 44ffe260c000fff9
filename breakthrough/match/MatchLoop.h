// The match loop that every player program runs over the server's lines: its name announced,
// the BEGIN line that seats it, its moves sent and echoed, the opponent's moves relayed, the
// report on FINAL. A program plugs in its board and its move choice (MatchSide).
#pragma once
#include <cstdio>
#include <string>

#include "breakthrough/rules/Opening.h"
#include "breakthrough/rules/Position.h"

// What a program plugs into the match loop: its board and its moves. The loop keeps the turn;
// the side keeps its board in step with it (its move, the opponent's, a pass).
class MatchSide {
 public:
  virtual ~MatchSide() = default;
  // BEGIN seated the side at seat (0 moves first) against the opponent named.
  virtual void begin(int seat, const std::string& opponent) = 0;
  // Whether the game is decided on the side's board: then the loop only waits for FINAL.
  virtual bool decided() const = 0;
  // Chooses the side's move, applies it to its board and gives its line ("MOVE a 2 TO a 3").
  // False when there is none, after reporting why.
  virtual bool move(std::string& line) = 0;
  // The opponent's move as the server relayed it, its squares as square_from_words reads them
  // (-1 for words that name none): true when it was legal on the side's board and applied;
  // false, the board unchanged, otherwise.
  virtual bool relayed(int from, int to) = 0;
  // The opponent passes: its relayed move was not applied on an undecided board. The side to
  // move on the side's board becomes the side itself.
  virtual void pass() = 0;
  // Each line as the loop reads it (match_line's form), before the loop acts on it.
  virtual void lineRead(const std::string&) {}
  // The loop's turn went to seat: at BEGIN, after a move echoed, relayed or passed.
  virtual void turnTo(int) {}
};

// The protocol's line reading: the next line the server sends (read_server_line) with its
// trailing white space trimmed, never its first character (an empty line keeps its newline),
// up to a NUL byte if it holds one. False at the end of the input.
bool read_match_line(FILE* in, FILE* err, std::string& line);
// Writes a protocol line and its newline, flushed; false after "Cannot write to the server:
// REASON." on err when it cannot.
bool send_match_line(FILE* out, FILE* err, const std::string& line);

class MatchLoop {
 public:
  // What a phase returns while the match goes on.
  static constexpr int kGoesOn = -1;

  // The streams stay the caller's; name is the side's, checked by name_problem beforehand.
  MatchLoop(FILE* in, FILE* out, FILE* err, MatchSide& side, std::string name);

  // The whole match: "#name NAME", the BEGIN line, the game, the report on FINAL. Returns
  // the exit status: 0 after FINAL; 1 when a BEGIN line named two others (after "#quit");
  // kExitInputClosed, kExitOutputFailed or kExitNoMove (MatchPlayer.h) after its diagnostic.
  // A relayed move that is not legal on the side's board is reported and counts as the
  // opponent's pass, which an undecided board then shows; a line that means nothing where it
  // comes ('#' lines too) is reported and skipped.
  int run();

  // run's phases, for a program that takes one step at a time; each returns kGoesOn or the
  // status run would end with. Reads lines up to the first BEGIN line and seats the side.
  int waitForStart();
  // Sends the side's move line and reads its echo, reporting one that differs; over() when a
  // FINAL line came in its place (the opponent lost during the side's turn).
  int sendMove(const std::string& move);
  // Reads the next line while the opponent is to move (or the board decided) and acts on it.
  int readOpponent();
  // Sends text as a protocol line.
  int send(const std::string& text);

  // Whether a FINAL line has been read.
  bool over() const { return over_; }
  // The last line read.
  const std::string& line() const { return line_; }

 private:
  int read(const char* waitingFor);
  void report(const std::string& text);
  void turnTo(int seat);

  FILE* in_;
  FILE* out_;
  FILE* err_;
  MatchSide& side_;
  std::string name_, opponent_, line_;
  int seat_ = -1, turn_ = 0;
  bool over_ = false;
};

// For a side on the rules' position. The opening's next move for the side to move while the
// game follows the line and the line has one; a move the position does not allow leaves the
// line (not reached while the game follows a line legal throughout).
bool opening_move(OpeningTrack& track, const BreakthroughPosition& position, int& from, int& to);
