// Whole-line reading: lines come back whole whatever their length up to the bound, longer
// ones are dropped whole, and the end of input is told apart from an empty line.
#include "utils/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every result of read_whole_line on text with the given bound: lines, and "<dropped>" for
// each line that was too long.
std::vector<std::string> readAll(const std::string& text, size_t limit) {
  FILE* in = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  std::vector<std::string> out;
  std::string line = "stale";
  for (LineRead r; (r = read_whole_line(in, line, limit)) != LineRead::kEnd;) {
    out.push_back(r == LineRead::kLine ? line : "<dropped>");
    if (r == LineRead::kTooLong) {
      EXPECT_EQ(line, "");
    }
  }
  EXPECT_EQ(line, "");
  fclose(in);
  return out;
}

TEST(Lines, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    size_t limit;
    V lines;
  };
  const Case cases[] = {
      {"", 8, {}},
      {"\n", 8, {""}},
      {"\n\n", 8, {"", ""}},
      {"a\nbc\n", 8, {"a", "bc"}},
      {"last", 8, {"last"}},        // no newline at the end
      {"x \t\r\n", 8, {"x \t\r"}},  // nothing is trimmed
      {std::string("n\0l\n", 4), 8, {std::string("n\0l", 3)}},
      {"12345678\n", 8, {"12345678"}},  // exactly the bound
      {"123456789\nok\n", 8, {"<dropped>", "ok"}},
      {"123456789MOVE a 2 TO a 3\nok", 8, {"<dropped>", "ok"}},  // dropped whole
      {"123456789", 8, {"<dropped>"}},
      {"ab\n" + std::string(100000, 'z') + "\ncd\n", 64, {"ab", "<dropped>", "cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(readAll(c.text, c.limit), c.lines);
  }
}

TEST(Lines, DefaultBoundIs64KiB) {
  const std::string longest(65536, 'k');
  EXPECT_EQ(readAll(longest + "\n" + longest + "k\nend\n", kMaxLineLength),
            (std::vector<std::string>{longest, "<dropped>", "end"}));
}

// The protocol's reading skips a line too long to keep, says so once for it, and ends false.
TEST(Lines, ServerLinesSkipWhatIsTooLong) {
  const std::string text = "BEGIN\n" + std::string(kMaxLineLength + 1, 'x') + "\n\nEND";
  FILE* in = tmpfile();
  FILE* err = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  std::vector<std::string> lines;
  std::string line;
  while (read_server_line(in, err, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"BEGIN", "", "END"}));
  rewind(err);
  char said[200] = {};
  EXPECT_EQ(fread(said, 1, sizeof said - 1, err), 64U);  // the one line, once
  EXPECT_STREQ(said, "Discarded a line of more than 65536 characters from the server.\n");
  fclose(in);
  fclose(err);
}

}  // namespace
