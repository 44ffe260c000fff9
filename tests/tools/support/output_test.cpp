// The files of a run: outputs that would clash with an input or another output, kinds refused,
// whole outputs written by rename or into a stream, temporary names that fit whatever the name,
// and the lock of a file a run owns.
#include "tools/support/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tools/support/cli.h"

namespace {

// Reads to end of file, so on a FIFO it waits for a writer to open the other end and returns once
// the writers have closed. A path that cannot be opened gives an empty string, the same as an
// empty file.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a directory of its own holding one regular file, in.txt, with the text
// "input\n". Tests compare against that text to see that the file was left alone.
class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/bt-output-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    input_ = dir_ + "/in.txt";
    std::ofstream(input_) << "input\n";
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string dir_, input_;
};

TEST_F(RunFilesTest, AnOutputIsNeverAnInputOrAnotherOutput) {
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(input_.c_str(), link.c_str()), 0);
  // The directory has to exist for the spellings with "sub/.." below to resolve; it also serves as
  // the output of a refused kind.
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  struct Case {
    std::string output, otherOutput;
    // Looked for anywhere in the message, so a row may give only the part that matters.
    std::string expected;  // "" when the run may go on
  };
  const Case cases[] = {
      {input_, "", "--out: '" + input_ + "' is also the input --in '" + input_ + "'"},
      // Through a link, and by another spelling of the same name.
      {link, "", "is also the input --in"},
      {dir_ + "/sub/../in.txt", "", "is also the input --in"},
      // Two outputs of one file still to be made.
      {dir_ + "/new.html", dir_ + "/sub/../new.html",
       "--out: '" + dir_ + "/new.html' is also the output --table"},
      {dir_ + "/sub", "", "is neither a regular file, a FIFO nor a character device"},
      {dir_ + "/new.html", dir_ + "/other.html", ""},
  };
  for (const Case& c : cases) {
    // A new object for each row, so that the names of one row cannot clash with those of the next.
    RunFiles files;
    files.input("--in", input_);
    files.output("--out", c.output);
    files.output("--table", c.otherOutput);
    std::string error;
    const bool ok = files.check(error);
    EXPECT_EQ(ok, c.expected.empty()) << c.output << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
  }
}

TEST_F(RunFilesTest, StreamsAndAllowedPairsMayBeShared) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunFiles files;
  // One regular file is both input and output, which passes because of allow_same; the two outputs
  // on the FIFO pass with no such permission.
  files.input("--resume", input_);
  files.output("--results", input_);
  files.allow_same("--results", "--resume");
  files.output("--report", fifo);
  files.output("--log", fifo);
  std::string error;
  EXPECT_TRUE(files.check(error)) << error;
}

TEST_F(RunFilesTest, WholeOutputsReplaceALinkAndFillAStream) {
  // A link at the output's name is replaced; what it pointed to stays.
  const std::string link = dir_ + "/report.html";
  ASSERT_EQ(symlink(input_.c_str(), link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(write_output(link, "report\n", error)) << error;
  struct stat st;
  // lstat looks at the name itself. stat would follow a link still in place and report the regular
  // file behind it.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(contents(link), "report\n");
  EXPECT_EQ(contents(input_), "input\n");

  // A device is written into, never replaced by a file.
  const std::string null = dir_ + "/null";
  // Making a device node takes root rights on Linux, so the rest of this test depends on them.
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_TRUE(write_output(null, "gone\n", error)) << error;
  ASSERT_EQ(lstat(null.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // With no reader the call has to come back with an error; a plain blocking open for writing
  // would wait here.
  EXPECT_FALSE(write_output(fifo, "x", error, "the report"));
  EXPECT_EQ(error, "cannot write the report '" + fifo + "': no process reads the FIFO");
  std::string read;
  std::thread reader([&] { read = contents(fifo); });
  // The reader may not have opened yet: try until it has.
  bool wrote = false;
  // At most 500 tries with 2 ms between them, so about a second of waiting for the reader.
  for (int k = 0; k < 500 && !wrote; k++) {
    wrote = write_output(fifo, "through\n", error);
    if (!wrote) usleep(2000);
  }
  // The join comes before the comparison because the thread fills the string that is compared.
  reader.join();
  EXPECT_TRUE(wrote) << error;
  EXPECT_EQ(read, "through\n");
}

TEST_F(RunFilesTest, TemporaryNamesFitWhateverTheName) {
  // 255 bytes is the longest file name on common Linux file systems, so a temporary name made by
  // adding to such a name would not fit.
  for (const size_t length : {1, 200, 244, 245, 255}) {
    const std::string path = dir_ + "/" + std::string(length, 'r');
    EXPECT_EQ(replace_file(path, "whole\n"), 0) << length;
    EXPECT_EQ(contents(path), "whole\n") << length;
  }
  // Nothing is left beside them.
  const std::string listing = dir_ + "/listing";
  // grep -c prints 0 and exits with 1 when no line matches, and the shift takes that exit code out
  // of the wait status. The listing file is itself listed, but neither its name nor the r's
  // contain "part".
  ASSERT_EQ(system(("ls -A '" + dir_ + "' | grep -c part > '" + listing + "'").c_str()) >> 8, 1);
  EXPECT_EQ(contents(listing), "0\n");
}

TEST_F(RunFilesTest, ASecondRunIsRefusedTheLockOfTheFile) {
  const int first = open(input_.c_str(), O_RDONLY | O_CLOEXEC);
  std::string error;
  ASSERT_TRUE(lock_file(first, input_, "state file", error)) << error;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file anew, as a separate run would, instead of using the descriptor it
    // inherited.
    const int second = open(input_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string why;
    const bool locked = lock_file(second, input_, "state file", why);
    // The verdict travels in the exit status, since a failed expectation in the child would not
    // reach the parent. _exit also keeps the child from running the parent's exit handlers.
    _exit(!locked && why == "the state file '" + input_ +
                                "' is in use by another run: each run needs one of its own"
              ? 0
              : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Closed only after the child has ended, so the first lock is held during the second attempt.
  close(first);
}

TEST(NumberOptions, WordsThatAreNotNumbersInTheRangeAreRefused) {
  struct Case {
    const char* word;
    bool whole, real;  // accepted by whole_range(0, 2^64-1), by real_range(0, 1)
  };
  // The third and fourth rows are 2^64-1 and 2^64: the largest value is taken, and one more is
  // refused and not wrapped to 0. "+1" and "1e0" pass only as real numbers.
  const Case cases[] = {
      {"0", true, true},
      {"1", true, true},
      {"18446744073709551615", true, false},
      {"18446744073709551616", false, false},
      {"100000000000000000000", false, false},
      {"-1", false, false},
      {"", false, false},
      {"0x10", false, false},
      {" 1", false, false},
      {"1 ", false, false},
      {"+1", false, true},
      {"nan", false, false},
      {"inf", false, false},
      {"0.5", false, true},
      {"1e0", false, true},
  };
  for (const Case& c : cases) {
    CLI::App app;
    unsigned long long whole = 7;
    double real = 7;
    app.add_option("--whole", whole)->check(whole_range(0, ~0ULL));
    app.add_option("--real", real)->check(real_range(0.0, 1.0));
    for (const bool isWhole : {true, false}) {
      const std::string word = c.word;
      const char* argv[] = {"t", isWhole ? "--whole" : "--real", word.c_str()};
      bool accepted = true;
      // Failed conversions and failed checks both arrive as classes derived from ParseError, so
      // one handler covers every refusal.
      try {
        app.parse(3, argv);
      } catch (const CLI::ParseError&) {
        accepted = false;
      }
      EXPECT_EQ(accepted, isWhole ? c.whole : c.real) << (isWhole ? "whole " : "real ") << word;
    }
  }
}

}  // namespace
