// Child processes for engines.
#include "tools/referee/engine_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Pipes are made close-on-exec one call after their creation; forks of other threads must
// not slip in between and leak them into another engine.
std::mutex spawnMutex;

// A line longer than this without a newline is cut into pieces: no engine writes one.
constexpr size_t kMaxLine = 1 << 16;

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool setCloexec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

}  // namespace

EngineProcess::~EngineProcess() {
  if (running()) {
    std::vector<EngineProcess*> self{this};
    end_engines(self, {false}, 0.5);
  }
  closeFd(in_);
  closeFd(out_);
}

bool EngineProcess::start(const std::string& path, const std::vector<std::string>& argv,
                          const std::string& stderrPath, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::lock_guard<std::mutex> lock(spawnMutex);
  int inPipe[2], outPipe[2], execPipe[2];
  if (pipe(inPipe) != 0) {
    error = std::string("cannot create a pipe: ") + strerror(errno);
    return false;
  }
  if (pipe(outPipe) != 0) {
    error = std::string("cannot create a pipe: ") + strerror(errno);
    close(inPipe[0]), close(inPipe[1]);
    return false;
  }
  if (pipe(execPipe) != 0) {
    error = std::string("cannot create a pipe: ") + strerror(errno);
    close(inPipe[0]), close(inPipe[1]), close(outPipe[0]), close(outPipe[1]);
    return false;
  }
  const int errFd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int fds[] = {inPipe[0], inPipe[1], outPipe[0], outPipe[1], execPipe[0], execPipe[1]};
  for (int fd : fds) setCloexec(fd);
  if (errFd < 0) {
    error = "cannot open " + stderrPath + ": " + strerror(errno);
    for (int fd : fds) close(fd);
    return false;
  }
  setCloexec(errFd);

  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot fork: ") + strerror(errno);
    for (int fd : fds) close(fd);
    close(errFd);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errFd, 2);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(path.c_str(), args.data());
    const int code = errno;
    ssize_t ignored = write(execPipe[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(pid, pid);
  close(inPipe[0]);
  close(outPipe[1]);
  close(execPipe[1]);
  close(errFd);
  int code = 0;
  ssize_t n;
  do {
    n = read(execPipe[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(execPipe[0]);
  if (n > 0) {
    error = "cannot execute " + path + ": " + strerror(code);
    close(inPipe[1]);
    close(outPipe[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  pid_ = pid;
  in_ = inPipe[1];
  out_ = outPipe[0];
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool EngineProcess::send(const std::string& line) {
  if (in_ < 0) return false;
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(in_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      closeFd(in_);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void EngineProcess::readAvailable() {
  if (out_ < 0) return;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    outEof_ = true;
    closeFd(out_);
    return;
  }
}

bool EngineProcess::nextLine(std::string& line) {
  const size_t newline = buffer_.find('\n');
  if (newline != std::string::npos) {
    line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    return true;
  }
  if (buffer_.size() >= kMaxLine || (outEof_ && !buffer_.empty())) {
    line = buffer_.substr(0, kMaxLine);
    buffer_.erase(0, line.size());
    return true;
  }
  return false;
}

void EngineProcess::signalGroup(int sig) {
  if (pid_ > 0 && !reaped_) kill(-pid_, sig);
}

bool EngineProcess::pollExit() {
  if (pid_ <= 0 || reaped_) return true;
  if (exited_) return true;
  // WNOWAIT leaves the zombie in place: its pid, and so the group id, cannot be reused
  // until reap(), which keeps the last SIGKILL to the group from hitting a stranger.
  siginfo_t info;
  memset(&info, 0, sizeof info);
  const int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  if (r < 0 && errno == ECHILD) reaped_ = exited_ = true;
  if (r == 0 && info.si_pid == pid_) exited_ = true;
  return exited_;
}

void EngineProcess::reap() {
  if (pid_ <= 0 || reaped_) return;
  int status;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  pid_t r;
  while ((r = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (r == pid_) peakRssKb_ = usage.ru_maxrss;
  reaped_ = exited_ = true;
}

void EngineProcess::closeInput() { closeFd(in_); }

namespace {

// Waits until every engine has exited or the time is up; true when all are reaped.
bool waitExited(const std::vector<EngineProcess*>& engines, double seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds > 0 ? seconds : 0);
  for (;;) {
    bool all = true;
    for (EngineProcess* e : engines) all = e->pollExit() && all;
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

void end_engines(const std::vector<EngineProcess*>& engines, const std::vector<bool>& polite,
                 double grace) {
  bool anyPolite = false;
  for (size_t i = 0; i < engines.size(); i++) {
    engines[i]->closeInput();
    if (i < polite.size() && polite[i]) {
      anyPolite = true;
    } else {
      engines[i]->signalGroup(SIGTERM);
    }
  }
  bool done = waitExited(engines, anyPolite ? grace : 0.0);
  if (!done && anyPolite) {
    for (EngineProcess* e : engines) {
      if (!e->pollExit()) e->signalGroup(SIGTERM);
    }
  }
  if (!done) done = waitExited(engines, grace);
  // SIGKILL to every group: the leaders that held out and anything they left behind.
  for (EngineProcess* e : engines) e->signalGroup(SIGKILL);
  for (EngineProcess* e : engines) e->reap();
}
