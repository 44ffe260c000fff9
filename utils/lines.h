// Reading whole lines of a stream, each bounded in length: the protocol line reader that the
// client and the sparring engine share.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// The longest line a protocol reader keeps (without its newline); longer ones are dropped.
constexpr size_t kMaxLineLength = 64 * 1024;

enum class LineRead {
  kLine,     // line holds the next line, without its newline
  kTooLong,  // the next line was longer than the limit: read to its end and dropped
  kEnd,      // the input had nothing more
};

// Reads the next whole line of in into line (without the newline). A last line that ends
// without a newline still counts as a line. A line of more than limit bytes is read to its
// newline and dropped: line is left empty and the next call starts on the line after it.
LineRead read_whole_line(FILE* in, std::string& line, size_t limit = kMaxLineLength);

// The protocol's line reading: the next line the server sends (as read_whole_line gives it),
// skipping lines too long to keep, each reported on err with "Discarded a line of more than
// N characters from the server." False at the end of the input.
bool read_server_line(FILE* in, FILE* err, std::string& line);
