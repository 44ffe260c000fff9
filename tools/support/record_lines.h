// Files of one record a line (the referee's JSON results, the strong engine's search records,
// the training program's predictions), read through InputFile under their kind's limit: blank
// lines skipped, every other line handed on with its number and place in the file.
#pragma once
#include <functional>
#include <string>

#include "utils/files.h"

// What became of reading a file: read; not readable as a file of its kind (missing, a
// directory, past its limits in utils/files.h, a read that failed); or read and refused for
// what it holds.
enum class ReadOutcome { kRead, kUnreadable, kRefused };

// One line of the file, as handed to the caller; valid during the call only.
struct RecordLine {
  const std::string& path;  // the file's, as given
  const std::string& text;  // the line without its newline
  long long number;         // from 1, blank lines counted
  long long offset;         // of the line's first byte in the file
  bool cut;                 // the file's last line, which ended without its newline

  // "PATH:LINE: ", the path escaped (escape_bytes): the start of a message about the line.
  std::string where() const;
};

// Called with each line that holds more than spaces, tabs and carriage returns; false stops
// the reading, its message in error.
using RecordLineTake = std::function<bool(const RecordLine& line, std::string& error)>;

// Opens path under limit. False with "cannot read WHAT 'PATH': why" in error (no WHAT when
// what is empty).
bool open_record_lines(InputFile& in, const std::string& path, const ReadLimit& limit,
                       const std::string& what, std::string& error);
// Hands the lines of in to take in the file's order, until the file ends (kRead) or take
// refuses a line (kRefused, take's message in error). A read that fails, is interrupted or
// passes the limit: kUnreadable with "cannot read WHAT 'PATH'...: why".
ReadOutcome read_record_lines(InputFile& in, const std::string& what, const RecordLineTake& take,
                              std::string& error);
// Both, for a caller that need not see the open file.
ReadOutcome read_record_lines(const std::string& path, const ReadLimit& limit,
                              const std::string& what, const RecordLineTake& take,
                              std::string& error);
