// Child processes with pipes for end-to-end tests: start a program, talk to it line by line
// with time limits, and reap it.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
 public:
  // Starts argv[0] (a path) with the arguments, in directory cwd (empty: the current one).
  // Standard error goes to a pipe of its own unless mergeStderr.
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Writes text as it is (add the newline yourself); false if the pipe is closed.
  bool write(const std::string& text);
  // Closes the child's standard input.
  void closeInput();
  // One line of standard output without its newline; false on end of output or time-out.
  bool readLine(std::string& line, double timeoutSeconds = 30.0);
  // Everything left on standard output until it closes (or the time-out).
  std::string readAll(double timeoutSeconds = 30.0);
  // Everything the child wrote to standard error, once it has exited.
  std::string readStderr(double timeoutSeconds = 30.0);
  // Waits for the exit; returns the exit status, 128 + signal, or -1 on time-out.
  int wait(double timeoutSeconds = 30.0);
  void kill();
  pid_t pid() const { return pid_; }

 private:
  bool readInto(int fd, std::string& buffer, double timeoutSeconds);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string outBuffer_, errBuffer_;
  bool exited_ = false;
  int status_ = -1;
};

// What a finished program left: its exit status and everything it wrote.
struct ProgramRun {
  int status;
  std::string out, err;
};

// Runs a built program (binPath(program)) with the arguments in directory cwd (empty: the
// current one) until it exits, waiting at most seconds for its output.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, double seconds);

// Runs the program at path (any program, not only a built one) the same way.
ProgramRun runCommand(const std::string& path, const std::vector<std::string>& args,
                      const std::string& cwd, double seconds);

// Path of a built program, e.g. binPath("vodovorev").
std::string binPath(const std::string& program);
std::string readFile(const std::string& path);

// Runs each test in a fresh working directory of its own (searches and drivers write their
// logs to the working directory) and goes back to the previous one afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Contents of a file in the test's directory ("" if missing).
  std::string fileText(const std::string& file) const { return readFile(dir_ + "/" + file); }

  std::string home_, dir_;
};

// A fresh empty directory under the system's temporary directory, removed with everything in
// it when the test program exits.
std::string makeTempDir();
// Whole contents of a file ("" if missing).
std::string readFile(const std::string& path);
