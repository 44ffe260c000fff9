// The match loop's decisions (MatchLoop.h): which lines start and end a match, the echo
// check, and the reports a player writes on standard error.
// Lines are as read, trailing white space trimmed; words are separated by spaces only.
#pragma once
#include <string>

// What a line read while waiting for the match means to the player named me.
struct BeginLine {
  enum Kind {
    kOther,     // not "BEGIN BREAKTHROUGH first second": read on
    kSeated,    // names me
    kNotNamed,  // a BEGIN line whose two names are not mine: the player quits
  };
  Kind kind = kOther;
  // kSeated: 0 to move first, 1 second; a name in both places takes seat 0.
  int seat = -1;
  // kSeated: the other name.
  std::string opponent;
};
BeginLine classify_begin_line(const std::string& line, const std::string& me);
// The three-line report on a line that classify_begin_line finds kNotNamed.
std::string not_named_report(const std::string& line, const std::string& me);

// Whether line is a result, "FINAL winner BEATS loser"; it may come in place of an echo.
bool is_final_line(const std::string& line);
// The report on a FINAL line: won, lost, or the four lines saying whom it named instead of me
// and my opponent.
std::string final_report(const std::string& line, const std::string& me,
                         const std::string& opponent);

// Empty when received is the echo of the move line sent, else the report.
std::string echo_report(const std::string& sent, const std::string& received);
// The report on a relayed move that is not legal on the player's board: the opponent passes.
std::string illegal_move_report(const std::string& line);
// The report on a line that means nothing where it came.
std::string unknown_command_report(const std::string& line);
// The report when the server's input ends while waiting for what (e.g. "the BEGIN line").
std::string input_ended_report(const std::string& what);
