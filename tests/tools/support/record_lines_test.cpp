// The files of one record a line: what the reader hands on (blank lines skipped, numbers and
// offsets that count them, a last line without its newline), where it stops (a line or a file
// past the limit, a refused line) and what it says then.
#include "tools/support/record_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/fifo_ends.h"
#include "support/process.h"

namespace {

// Lines of at most 8 bytes, files of at most 64.
constexpr ReadLimit kSmall{"test file", 64, 8};

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A line as handed on, written out: "NUMBER@OFFSET[cut]:TEXT".
std::string seen(const RecordLine& line) {
  return std::to_string(line.number) + "@" + std::to_string(line.offset) + (line.cut ? "cut" : "") +
         ":" + line.text;
}

struct Read {
  ReadOutcome outcome;
  std::vector<std::string> lines;
  std::string error;
};

// Every line of path, refusing the one whose text is refuse.
Read readAll(const std::string& path, const std::string& what, const std::string& refuse = "") {
  Read r;
  r.outcome = read_record_lines(
      path, kSmall, what,
      [&](const RecordLine& line, std::string& error) {
        r.lines.push_back(seen(line));
        if (line.text != refuse) return true;
        error = line.where() + "refused";
        return false;
      },
      r.error);
  return r;
}

TEST(RecordLines, HandsOnEveryLineThatHoldsMoreThanBlanks) {
  const std::string dir = makeTempDir();
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;  // as seen() writes them; offsets counted by hand
  };
  const Case cases[] = {
      {"lines", "a\nbb\n", {"1@0:a", "2@2:bb"}},
      {"blank lines counted, not handed on", "a\n\n\nb\n", {"1@0:a", "4@4:b"}},
      {"spaces, tabs and CRs are blank", " \t\r\n  \nx\r\n", {"3@7:x\r"}},
      {"other bytes are not", "\v\n\f\n", {"1@0:\v", "2@2:\f"}},
      {"a last line without its newline", "a\n\nbc", {"1@0:a", "3@3cut:bc"}},
      {"a blank last line without its newline", "a\n \t", {"1@0:a"}},
      {"a line of the limit's length", "12345678\n", {"1@0:12345678"}},
      {"nothing", "", {}},
      {"only blanks", "\n\r\n \n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir + "/f.txt", c.text);
    const Read r = readAll(dir + "/f.txt", "the test file");
    EXPECT_EQ(r.outcome, ReadOutcome::kRead) << r.error;
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.error, "");
  }
}

TEST(RecordLines, StopsAtTheFirstLineThatCannotBeTaken) {
  const std::string dir = makeTempDir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  writeFile(dir + "/long.txt", "ok\n\n123456789\nnever\n");
  writeFile(dir + "/big.txt", std::string(13, 'a') + std::string(13 * 9, '\n') + "end\n");
  writeFile(dir + "/refused.txt", "a\n\nno\nnever\n");
  writeFile(dir + "/odd\xff.txt", "\nno\n");
  struct Case {
    std::string path, what;
    ReadOutcome outcome;
    std::vector<std::string> lines;  // handed on before the stop
    std::string error;               // exactly
  };
  const Case cases[] = {
      {dir + "/long.txt",
       "the test file",
       ReadOutcome::kUnreadable,
       {"1@0:ok"},
       "cannot read the test file '" + dir +
           "/long.txt':3: a line longer than the limit of 8 bytes for a test file"},
      // No kind named: the message starts with the path.
      {dir + "/long.txt",
       "",
       ReadOutcome::kUnreadable,
       {"1@0:ok"},
       "cannot read '" + dir +
           "/long.txt':3: a line longer than the limit of 8 bytes for a "
           "test file"},
      {dir + "/big.txt",
       "the test file",
       ReadOutcome::kUnreadable,
       {},
       "cannot read the test file '" + dir +
           "/big.txt': larger than the limit of 64 bytes for "
           "a test file"},
      {dir + "/refused.txt",
       "the test file",
       ReadOutcome::kRefused,
       {"1@0:a", "3@3:no"},
       dir + "/refused.txt:3: refused"},
      {dir + "/odd\xff.txt",
       "the test file",
       ReadOutcome::kRefused,
       {"2@1:no"},
       dir + "/odd\\xff.txt:2: refused"},
      {dir + "/missing.txt",
       "the test file",
       ReadOutcome::kUnreadable,
       {},
       "cannot read the test file '" + dir + "/missing.txt': No such file or directory"},
      {dir + "/sub",
       "the test file",
       ReadOutcome::kUnreadable,
       {},
       "cannot read the test file '" + dir + "/sub': is a directory, not a test file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.what);
    const Read r = readAll(c.path, c.what, "no");
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.error, c.error);
  }
}

// A device of endless zeros and FIFOs are read as streams: the zeros refused at the line's
// limit, a FIFO's lines handed on with the offsets of a file.
TEST(RecordLines, ReadsStreams) {
  const std::string dir = makeTempDir();
  FifoWriter fifo(dir + "/fifo", "a\n\nbc");
  ASSERT_TRUE(fifo.ready());
  const Read fromFifo = readAll(dir + "/fifo", "the test file");
  EXPECT_EQ(fromFifo.outcome, ReadOutcome::kRead) << fromFifo.error;
  EXPECT_EQ(fromFifo.lines, (std::vector<std::string>{"1@0:a", "3@3cut:bc"}));
  // A stream has no size to check first: it is stopped where it passes the file's limit.
  FifoWriter longFifo(dir + "/long", "a\n" + std::string(70, '\n') + "never\n");
  ASSERT_TRUE(longFifo.ready());
  const Read past = readAll(dir + "/long", "the test file");
  EXPECT_EQ(past.outcome, ReadOutcome::kUnreadable);
  EXPECT_EQ(past.lines, std::vector<std::string>{"1@0:a"});
  EXPECT_EQ(past.error, "cannot read the test file '" + dir +
                            "/long': larger than the limit of 64 bytes for a test file");
  if (!makeCharDevice(dir + "/zero", 1, 5)) GTEST_SKIP() << "no device without root";
  const Read zeros = readAll(dir + "/zero", "the test file");
  EXPECT_EQ(zeros.outcome, ReadOutcome::kUnreadable);
  EXPECT_EQ(zeros.lines, std::vector<std::string>());
  EXPECT_EQ(zeros.error, "cannot read the test file '" + dir +
                             "/zero':1: a line longer than the limit of 8 bytes for a test file");
}

// A caller that opens the file itself sees it between the open and the lines.
TEST(RecordLines, OpenedFirstThenRead) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/f.txt", "x\ny\n");
  InputFile in;
  std::string error;
  ASSERT_TRUE(open_record_lines(in, dir + "/f.txt", kSmall, "the test file", error)) << error;
  EXPECT_GE(in.fd(), 0);
  std::vector<std::string> lines;
  EXPECT_EQ(read_record_lines(
                in, "the test file",
                [&](const RecordLine& line, std::string&) {
                  lines.push_back(seen(line));
                  return true;
                },
                error),
            ReadOutcome::kRead);
  EXPECT_EQ(lines, (std::vector<std::string>{"1@0:x", "2@2:y"}));
  InputFile none;
  EXPECT_FALSE(open_record_lines(none, dir + "/none", kSmall, "", error));
  EXPECT_EQ(error, "cannot read '" + dir + "/none': No such file or directory");
}

}  // namespace
