// Whole-line reading with a bound on the length of a line.
#include "utils/lines.h"

LineRead read_whole_line(FILE* in, std::string& line, size_t limit) {
  line.clear();
  bool any = false;
  bool tooLong = false;
  int c;
  while ((c = getc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) {
      line += static_cast<char>(c);
    } else {
      // Past the bound the rest of the line is read and dropped, never kept for later.
      tooLong = true;
    }
  }
  if (!any) return LineRead::kEnd;
  if (tooLong) {
    line.clear();
    return LineRead::kTooLong;
  }
  return LineRead::kLine;
}

bool read_server_line(FILE* in, FILE* err, std::string& line) {
  for (;;) {
    const LineRead r = read_whole_line(in, line);
    if (r == LineRead::kLine) return true;
    if (r == LineRead::kEnd) return false;
    fprintf(err, "Discarded a line of more than %zu characters from the server.\n", kMaxLineLength);
    fflush(err);
  }
}
