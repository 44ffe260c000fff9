// Given files read under a limit, in pieces: the kinds refused, the limits for the whole and for
// a line, a last line without its newline, a read that a flag stops, and appends that leave no
// half record behind.
#include "utils/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Each test gets a fresh directory of its own, so fixed names such as "fifo" can recur between
// tests without clashing.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/bt-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is handed back.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

// The name that messages use, then 100 bytes for the whole file and 10 for a line. A whole limit
// of 0, as used further down, sets no bound.
constexpr ReadLimit kSmall{"test file", 100, 10};

TEST_F(FilesTest, RefusesWhatIsNoFileAndWhatPassesTheLimit) {
  struct Case {
    std::string path;
    const char* expected;  // in the message
  };
  const std::string fifoDir = dir_ + "/sub";
  ASSERT_EQ(mkdir(fifoDir.c_str(), 0755), 0);
  // On Linux, character device 1,5 yields endless zero bytes. Making the node takes privilege, so
  // the test stops here without it.
  ASSERT_EQ(mknod((dir_ + "/zero").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
  const Case cases[] = {
      {dir_ + "/missing", "No such file"},
      {fifoDir, "is a directory, not a test file"},
      {write("big", std::string(101, 'x')), "larger than the limit of 100 bytes for a test file"},
      // A device says nothing of its size: the read stops at the limit.
      {dir_ + "/zero", "larger than the limit of 100 bytes for a test file"},
      {"", "an empty name is no file"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(read_file(c.path, kSmall, text, error)) << c.path;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << ": " << error;
    if (!c.path.empty()) {
      EXPECT_EQ(error.find("'" + c.path + "'"), 0u) << error;
    }
  }
  std::string text, error;
  // Exactly 100 bytes still pass; the 101 bytes of "big" above do not.
  EXPECT_TRUE(read_file(write("fits", std::string(100, 'x')), kSmall, text, error)) << error;
  EXPECT_EQ(text, std::string(100, 'x'));
}

TEST_F(FilesTest, LinesUnderTheLineLimitAndALastLineCutShort) {
  InputFile in;
  std::string error, line;
  ASSERT_TRUE(in.open(write("lines", "one\n\n0123456789\nlast"), kSmall, error)) << error;
  const char* expected[] = {"one", "", "0123456789", "last"};
  for (const char* e : expected) {
    ASSERT_EQ(in.next_line(line, error), InputFile::Line::kLine) << error;
    EXPECT_EQ(line, e);
    // Only "last" ends at the end of input instead of at a newline.
    EXPECT_EQ(in.cut(), std::string(e) == "last");
  }
  EXPECT_EQ(in.line_number(), 4);
  // Newlines count towards the offset: 4 + 1 + 11 + 4 = 20. They don't count towards the line
  // limit, so the ten digits just fit.
  EXPECT_EQ(in.offset(), 20);
  EXPECT_EQ(in.next_line(line, error), InputFile::Line::kEnd);

  InputFile longer;
  ASSERT_TRUE(longer.open(write("long", "ok\n01234567890\n"), kSmall, error)) << error;
  ASSERT_EQ(longer.next_line(line, error), InputFile::Line::kLine);
  EXPECT_EQ(longer.next_line(line, error), InputFile::Line::kError);
  EXPECT_NE(error.find(":2: a line longer than the limit of 10 bytes"), std::string::npos) << error;
}

TEST_F(FilesTest, LinesThatCrossTheReadsPieces) {
  // Lines of 1000 bytes over several 64 KiB reads: none merged, none cut.
  std::string text;
  // 65536 bytes hold 65 lines and 536 bytes of the next, so a piece ends inside a line.
  // Neighbouring lines differ in letter, which would show a mix-up.
  for (int k = 0; k < 300; k++) text += std::string(999, static_cast<char>('a' + k % 26)) + "\n";
  InputFile in;
  std::string error, line;
  ASSERT_TRUE(in.open(write("pieces", text), ReadLimit{"test file", 0, 1000}, error)) << error;
  int k = 0;
  while (in.next_line(line, error) == InputFile::Line::kLine) {
    EXPECT_EQ(line, std::string(999, static_cast<char>('a' + k % 26))) << "line " << k + 1;
    k++;
  }
  EXPECT_EQ(k, 300) << error;
}

TEST_F(FilesTest, LinesOfAWholeFileThatPassesItsLimit) {
  std::string text;
  for (int k = 0; k < 30; k++) text += "123456\n";  // 210 bytes
  InputFile in;
  std::string error, line;
  ASSERT_TRUE(in.open(write("many", text), ReadLimit{"test file", 1000, 10}, error));
  int lines = 0;
  while (in.next_line(line, error) == InputFile::Line::kLine) lines++;
  EXPECT_EQ(lines, 30);
  // The size is known before reading a regular file; a stream is counted as it comes.
  InputFile piped;
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO blocks until the other end is opened too, so the writer needs its own thread.
  std::thread writer([&] { std::ofstream(fifo) << text; });
  ASSERT_TRUE(piped.open(fifo, kSmall, error)) << error;
  InputFile::Line r;
  lines = 0;
  while ((r = piped.next_line(line, error)) == InputFile::Line::kLine) lines++;
  writer.join();
  // The loop ends on kEnd as well as on kError, so the last result is kept to tell them apart.
  EXPECT_EQ(r, InputFile::Line::kError);
  // 14 lines of 7 bytes make 98; the next would make 105.
  EXPECT_EQ(lines, 14);  // the 15th line passes 100 bytes
  EXPECT_NE(error.find("larger than the limit of 100 bytes"), std::string::npos) << error;
}

TEST_F(FilesTest, AReadOfAFifoWithoutWriterStopsOnTheFlag) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Static, because a handler without captures can't reach a local variable. The reset matters
  // when the test is repeated in one process.
  static std::atomic<int> flag{0};
  flag = 0;
  set_read_interrupt(&flag);
  // The signal interrupts the open that waits for a writer; the handler sets the flag.
  struct sigaction action = {}, old;
  // The zeroed sa_flags leave out SA_RESTART; with it the blocked open would resume instead of
  // failing with EINTR.
  action.sa_handler = [](int) { flag = 1; };
  sigaction(SIGUSR1, &action, &old);
  // Taken here because inside the lambda pthread_self would name the signalling thread.
  const pthread_t reader = pthread_self();
  std::thread signaller([reader] {
    usleep(100 * 1000);
    pthread_kill(reader, SIGUSR1);
  });
  std::string text, error;
  EXPECT_FALSE(read_file(fifo, kSmall, text, error));
  signaller.join();
  // Restored only after the join: a SIGUSR1 arriving under the default action would end the
  // process.
  sigaction(SIGUSR1, &old, nullptr);
  set_read_interrupt(nullptr);
  EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
}

TEST_F(FilesTest, AppendsWholeRecordsOrNothing) {
  const std::string path = dir_ + "/records";
  const int fd = open_append_no_follow(path);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(append_whole(fd, "first record\n"));
  close(fd);
  // Under a file-size limit the write stops part way: the file goes back to its last record.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // The first record takes 13 bytes, so 7 of the second's 33 fit. The limit binds the whole
    // process, hence the child.
    struct rlimit size = {20, 20};
    setrlimit(RLIMIT_FSIZE, &size);
    const int out = open_append_no_follow(path);
    const bool wrote = append_whole(out, "a second record, too long to fit\n");
    // _exit keeps the child from running the remaining tests or flushing buffers copied from the
    // parent. The errno check also requires that undoing the partial write leaves EFBIG in place.
    _exit(!wrote && errno == EFBIG ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(path);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "first record\n");

  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The link is refused although its target is a regular file that opened before.
  EXPECT_EQ(open_append_no_follow(link), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST(ByteCountText, NamesTheUnitThatDividesEvenly) {
  // 4 << 30 overflows an int, so the shift is done in size_t.
  EXPECT_EQ(byte_count_text(size_t{4} << 30), "4 GiB");
  EXPECT_EQ(byte_count_text(16 << 20), "16 MiB");
  EXPECT_EQ(byte_count_text(64 << 10), "64 KiB");
  EXPECT_EQ(byte_count_text((1 << 20) + 1), "1048577 bytes");
  EXPECT_EQ(byte_count_text(100), "100 bytes");
}

}  // namespace
