// The line loop of the files of one record a line.
#include "tools/support/record_lines.h"

#include "utils/escape.h"

namespace {

// Reads a file line by line and hands each line that is not blank to a callback. The overload that
// takes a path opens the file and passes it to the one that takes an open InputFile, whose loop
// ends at the end of the file, at a read error or at the callback's refusal.
std::string cannot_read(const std::string& what, const std::string& why) {
  return "cannot read " + (what.empty() ? std::string() : what + " ") + why;
}

}  // namespace

std::string RecordLine::where() const {
  return escape_bytes(path) + ":" + std::to_string(number) + ": ";
}

bool open_record_lines(InputFile& in, const std::string& path, const ReadLimit& limit,
                       const std::string& what, std::string& error) {
  std::string why;
  if (in.open(path, limit, why)) return true;
  error = cannot_read(what, why);
  return false;
}

ReadOutcome read_record_lines(InputFile& in, const std::string& what, const RecordLineTake& take,
                              std::string& error) {
  std::string text, why;
  for (;;) {
    const InputFile::Line got = in.next_line(text, why);
    if (got == InputFile::Line::kEnd) return ReadOutcome::kRead;
    if (got == InputFile::Line::kError) {
      error = cannot_read(what, why);
      return ReadOutcome::kUnreadable;
    }
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    // The offset has passed the line and, unless it was cut short, its newline.
    const long long start = in.offset() - static_cast<long long>(text.size()) - (in.cut() ? 0 : 1);
    // For "abc", a newline and a final "de", the offsets after the lines are 4 and 6, so the
    // starts are 4 - 3 - 1 = 0 and 6 - 2 - 0 = 4.
    const RecordLine line{in.path(), text, in.line_number(), start, in.cut()};
    // The line refers to text, which the next turn reuses: take must copy what it wants to keep.
    if (!take(line, error)) return ReadOutcome::kRefused;
  }
}

ReadOutcome read_record_lines(const std::string& path, const ReadLimit& limit,
                              const std::string& what, const RecordLineTake& take,
                              std::string& error) {
  InputFile in;
  if (!open_record_lines(in, path, limit, what, error)) return ReadOutcome::kUnreadable;
  return read_record_lines(in, what, take, error);
}
