// Child processes with pipes for end-to-end tests.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Runs a program as a child process with its three standard streams on pipes, and gives tests
// temporary directories to work in. Output read from the pipes collects in buffers, from which
// lines or the whole text are handed out. The time limits of the reads and of the wait are
// deadlines on the steady clock, so repeated short reads share one limit. An exit is reaped once
// and its status kept for later calls.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  // Without this, writing to a child that has exited would kill the test program; now the write
  // fails and returns false. The ignored signal is inherited by the child through execv.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep its copy of inPipe[1], or it would never see end of input after
    // closeInput().
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv failed. _exit skips the atexit handlers and stream flushing inherited
    // from the test program.
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held this write end, reads of the child's output would never reach end of
  // file.
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that no zombie stays behind.
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool ChildProcess::write(const std::string& text) {
  if (in_ < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from done.
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Appends at most one chunk to buffer. Time-out, end of file and error all return false, so
// callers can't tell them apart.
bool ChildProcess::readInto(int fd, std::string& buffer, double timeoutSeconds) {
  if (fd < 0) return false;
  struct pollfd p = {fd, POLLIN, 0};
  int ms = static_cast<int>(timeoutSeconds * 1000);
  if (poll(&p, 1, ms < 0 ? 0 : ms) <= 0) return false;
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

// Bytes after the newline stay buffered for the next call: "ab\ncd" yields "ab" and keeps "cd". An
// unfinished last line returns false but remains for readAll.
bool ChildProcess::readLine(std::string& line, double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  for (;;) {
    size_t nl = outBuffer_.find('\n');
    if (nl != std::string::npos) {
      line = outBuffer_.substr(0, nl);
      outBuffer_.erase(0, nl + 1);
      return true;
    }
    double left = deadline - now();
    if (left <= 0 || !readInto(out_, outBuffer_, left)) return false;
  }
}

std::string ChildProcess::readAll(double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  while (now() < deadline && readInto(out_, outBuffer_, deadline - now())) {
  }
  std::string all;
  all.swap(outBuffer_);
  return all;
}

// Unlike readAll, this keeps its buffer, so a second call returns the earlier text again.
std::string ChildProcess::readStderr(double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  while (now() < deadline && readInto(err_, errBuffer_, deadline - now())) {
  }
  return errBuffer_;
}

int ChildProcess::wait(double timeoutSeconds) {
  if (pid_ <= 0) return -1;
  if (exited_) return status_;
  const double deadline = now() + timeoutSeconds;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // A child ended by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (now() > deadline) return -1;
    usleep(2000);
  }
}

void ChildProcess::kill() {
  // Doesn't reap: wait() still has to collect the status. After reaping, the pid may belong to
  // another process, hence the exited_ check.
  if (pid_ > 0 && !exited_) ::kill(pid_, SIGKILL);
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, double seconds) {
  return runCommand(binPath(program), args, cwd, seconds);
}

ProgramRun runCommand(const std::string& path, const std::vector<std::string>& args,
                      const std::string& cwd, double seconds) {
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv, cwd);
  EXPECT_TRUE(child.started());
  ProgramRun r;
  // If output outlasts the limit and the child runs on, wait gives -1 and the destructor kills it.
  r.out = child.readAll(seconds);
  r.err = child.readStderr(30.0);
  r.status = child.wait(30.0);
  return r;
}

std::string binPath(const std::string& program) { return std::string(BT_BIN_DIR) + "/" + program; }

namespace {

// Directories made by makeTempDir, removed when the test program exits.
std::vector<std::string>& tempDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

pid_t tempDirsOwner = 0;

// Only the process that made them removes them: a forked death-test child exits too.
void removeTempDirs() {
  if (getpid() != tempDirsOwner) return;
  std::error_code ignored;
  for (const std::string& dir : tempDirs()) std::filesystem::remove_all(dir, ignored);
}

}  // namespace

std::string makeTempDir() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/bt-test-XXXXXX";
  char* dir = mkdtemp(pattern);
  if (dir == nullptr) return "/tmp";
  // Registers the handler once. The tempDirs() call constructs the list before atexit, so the
  // handler runs before the list is destroyed.
  if (tempDirs().empty()) {
    tempDirsOwner = getpid();
    atexit(removeTempDirs);
  }
  tempDirs().push_back(dir);
  return dir;
}

void InTempDir::SetUp() {
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  home_ = buf;
  dir_ = makeTempDir();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void InTempDir::TearDown() {
  ASSERT_EQ(chdir(home_.c_str()), 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
