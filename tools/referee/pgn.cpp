// The games of a match in PGN.
#include "tools/referee/pgn.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "breakthrough/rules/Notation.h"
#include "tools/referee/clock.h"
#include "tools/support/output.h"
#include "utils/files.h"

namespace {

// PGN's export form keeps lines under 80 characters.
constexpr size_t kLineWidth = 79;

// Only the value is escaped. The name goes out as it is, so it must be a plain word such as the
// literals pgn_entry passes.
void tag(std::string& out, const char* name, const std::string& value) {
  out += '[';
  out += name;
  out += " \"";
  out += pgn_quote(value);
  out += "\"]\n";
}

// The movetext's tokens joined by spaces, broken into lines between tokens.
class Movetext {
 public:
  // The 1 counts the joining space. On a line of 75 characters a token of 3 still fits (79), while
  // one of 4 would make 80 and starts the next line. A token is never split, so one longer than
  // the width stands alone on an overlong line.
  void add(const std::string& token) {
    if (!line_.empty() && line_.size() + 1 + token.size() > kLineWidth) {
      text_ += line_ + '\n';
      line_.clear();
    }
    if (!line_.empty()) line_ += ' ';
    line_ += token;
  }
  // Adds the line still being filled, which add() has not yet moved to text_, and ends it.
  std::string text() const { return text_ + line_ + '\n'; }

 private:
  std::string text_, line_;
};

// A recorded move (a protocol line) in the tools' notation; the line itself if it is none,
// which a checked record never holds.
std::string notation(const std::string& line) {
  int from, to;
  return parse_move_line(line, from, to) ? move_text(from, to) : line;
}

}  // namespace

std::string pgn_quote(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string pgn_time_control(double moveTime) {
  // The shortest decimal that reads back as the move time, never in exponent form.
  char digits[400];
  // The longest fixed form of a double, that of the tiniest values, takes well under 400
  // characters. to_chars writes no terminating zero, so the string is built from the range up to
  // end.ptr.
  const auto end =
      std::to_chars(digits, digits + sizeof digits, moveTime, std::chars_format::fixed);
  return "1/" + std::string(digits, end.ec == std::errc() ? end.ptr : digits);
}

std::string pgn_date(const GameRecord& r) {
  if (!r.run.known) return "????.??.??";
  std::string date = r.run.started.substr(0, 10);  // "2027-01-03"
  std::replace(date.begin(), date.end(), '-', '.');
  return date;
}

std::string pgn_event(const MatchIdentity& m) {
  // With two engines the kind of tournament is not named, a gauntlet included.
  if (m.names.size() == 2) return m.names[0] + " vs " + m.names[1];
  std::string event = m.tournament == Tournament::kGauntlet ? "Gauntlet of " : "Round robin of ";
  for (size_t k = 0; k < m.names.size(); k++) event += (k > 0 ? ", " : "") + m.names[k];
  return event;
}

std::string pgn_entry(const GameRecord& r) {
  std::string out;
  tag(out, "Event", pgn_event(r.match));
  tag(out, "Site", "?");
  tag(out, "Date", pgn_date(r));
  tag(out, "Round", std::to_string(r.game));
  tag(out, "White", r.names[0]);
  tag(out, "Black", r.names[1]);
  tag(out, "Result", r.result());
  tag(out, "TimeControl",
      r.match.clock.enabled ? time_control_text(r.match.clock)
                            : pgn_time_control(r.match.moveTime));
  tag(out, "Termination", termination_code(r.termination));
  if (!r.opening.empty()) {
    std::string moves;
    for (const std::string& m : r.opening) moves += (moves.empty() ? "" : " ") + m;
    tag(out, "Opening", moves);
  }
  // The empty line that parts the tags from the movetext.
  out += '\n';
  Movetext text;
  for (size_t ply = 0; ply < r.moves.size(); ply++) {
    // Plies 0 and 1 share number 1, and ply 4 opens move 3. The number is a token of its own, so a
    // line may end between it and its move.
    if (ply % 2 == 0) text.add(std::to_string(ply / 2 + 1) + ".");
    text.add(notation(r.moves[ply]));
  }
  // The result is wrapped like a move; in a game without moves it is the whole movetext.
  text.add(r.result());
  // text() already ends its last line, so this newline makes the blank line between entries.
  return out + text.text() + '\n';
}

PgnFile::~PgnFile() {
  if (fd_ >= 0) close(fd_);
}

bool PgnFile::open(const std::string& path, const std::string& text, std::string& error) {
  path_ = path;
  const std::string failed = "cannot write the PGN file '" + escape_bytes(path) + "': ";
  struct stat st;
  const bool stream =
      lstat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
  // lstat looks at a link itself, so a link counts as no stream even when it points to one, and
  // neither does a missing path. Here text goes in with the replacement; only a stream needs it
  // written after opening.
  if (!stream) {
    const int code = replace_file(path, text);
    if (code != 0) {
      error = failed + strerror(code);
      return false;
    }
  }
  fd_ = open_append_no_follow(path);
  if (fd_ < 0) {
    // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader, ELOOP what
    // an open that refuses links gives on one.
    error = failed + (errno == ENXIO ? std::string("a FIFO that nobody reads")
                      : errno == ELOOP
                          ? std::string("a symbolic link was put there while it was written")
                          : std::string(strerror(errno)));
    return false;
  }
  if (stream && !text.empty() && !append_whole(fd_, text)) {
    error = failed + strerror(errno);
    return false;
  }
  return true;
}

bool PgnFile::append(const GameRecord& record, std::string& error) {
  // An entry is built only when a file is open. Below, errno is read only if a write was tried, as
  // it says nothing about a file that was not opened.
  if (fd_ >= 0 && append_whole(fd_, pgn_entry(record))) return true;
  error = "cannot write game " + std::to_string(record.game) + " to the PGN file '" +
          escape_bytes(path_) + "': " + (fd_ < 0 ? std::string("not open") : strerror(errno));
  return false;
}
