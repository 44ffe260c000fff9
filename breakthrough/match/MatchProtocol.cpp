// The match loop's decisions and reports.
#include "breakthrough/match/MatchProtocol.h"

#include <cassert>
#include <vector>

#include "breakthrough/rules/Notation.h"

namespace {

// Splits protocol lines into words, decides by word count and fixed keywords whether one starts or
// ends a match, and builds the report texts. Nothing here reads, writes or keeps state: callers
// pass the line and the names and get a value back. The two builders that index words assert the
// line's shape, so classify_begin_line or is_final_line must have accepted the line first. Each
// report that is not empty ends in its own newline.
bool is_begin(const std::vector<std::string>& w) {
  return w.size() == 4 && w[0] == "BEGIN" && w[1] == "BREAKTHROUGH";
}

bool is_final(const std::vector<std::string>& w) {
  return w.size() == 4 && w[0] == "FINAL" && w[2] == "BEATS";
}

}  // namespace

BeginLine classify_begin_line(const std::string& line, const std::string& me) {
  const std::vector<std::string> w = split_words(line);
  BeginLine begin;
  if (!is_begin(w)) return begin;
  if (w[2] == me) {
    begin.kind = BeginLine::kSeated;
    begin.seat = 0;
    begin.opponent = w[3];
  } else if (w[3] == me) {
    begin.kind = BeginLine::kSeated;
    begin.seat = 1;
    begin.opponent = w[2];
  } else {
    begin.kind = BeginLine::kNotNamed;
  }
  return begin;
}

std::string not_named_report(const std::string& line, const std::string& me) {
  const std::vector<std::string> w = split_words(line);
  // With NDEBUG the assert vanishes, and a line with fewer words would be indexed past its end
  // below.
  assert(is_begin(w));
  return "Did not find '" + me + "', my name, in the BEGIN BREAKTHROUGH command.\nFound '" + w[2] +
         "' and '" + w[3] + "' as player names.\nReceived message '" + line + "'\n";
}

bool is_final_line(const std::string& line) { return is_final(split_words(line)); }

std::string final_report(const std::string& line, const std::string& me,
                         const std::string& opponent) {
  const std::vector<std::string> w = split_words(line);
  assert(is_final(w));
  // Both names must match: a FINAL line with my name but another opponent falls through to the
  // mismatch report.
  if (w[1] == me && w[3] == opponent) return "I, " + me + ", have won!\n";
  if (w[3] == me && w[1] == opponent) return "I, " + me + ", have lost.\n";
  return "Did not find expected players in FINAL command.\nFound '" + w[1] + "' and '" + w[3] +
         "'.\nExpected '" + me + "' and '" + opponent + "'.\nReceived message '" + line + "'\n";
}

std::string echo_report(const std::string& sent, const std::string& received) {
  // The comparison is exact, letter case and inner spacing included.
  if (received == sent) return "";
  return "Expected echo of '" + sent + "'. Received '" + received + "'\n";
}

std::string illegal_move_report(const std::string& line) {
  return "Ignored the move '" + line +
         "' from the server: it is no legal move of my opponent here, so my opponent passes.\n";
}

std::string unknown_command_report(const std::string& line) {
  return "Unknown command of '" + line + "' from the server\n";
}

std::string input_ended_report(const std::string& what) {
  return "Input from the server ended while waiting for " + what + ".\n";
}
