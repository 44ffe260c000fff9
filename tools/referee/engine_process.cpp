// Child processes for engines.
#include "tools/referee/engine_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Pipes are made close-on-exec one call after their creation; forks of other threads must
// not slip in between and leak them into another engine.
std::mutex spawnMutex;

// A line longer than this without a newline is cut into pieces: no engine writes one.
constexpr size_t kMaxLine = 1 << 16;
// What one read takes from a pipe.
constexpr size_t kChunk = 1 << 16;

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool setCloexec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

// Opens a log to be written afresh, or -1 with the reason. In a directory others can write
// to, a name may have been planted: a symbolic link or a second name of someone's file is
// refused rather than written through, and a FIFO rather than waited on.
int open_log(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = errno == ELOOP ? "a symbolic link is there; logs are not written through links"
                         : strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = strerror(errno);
  } else if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    why = "the file has other names; logs are not written through links";
  } else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) {
    why = "not a regular file";
  } else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    why = strerror(errno);
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = strerror(errno);
  } else {
    return fd;
  }
  close(fd);
  return -1;
}

// The groups of the engines not yet reaped, for a last kill from any thread.
std::mutex groupsMutex;
std::set<pid_t>& live_groups() {
  static std::set<pid_t> groups;
  return groups;
}

// The guard: a child of the referee that outlives it only to kill the engines' groups that
// are left when the referee dies, however it dies (SIGKILL included). It learns of each
// group over a socket and takes the socket's end for the referee's death.
std::atomic<int> guardFd{-1};
struct GroupNote {
  pid_t group;
  int added;
};
// Beyond what --concurrency allows; a group that does not fit is left to PR_SET_PDEATHSIG.
constexpr int kGuardGroups = 4096;
pid_t guardGroups[kGuardGroups];

[[noreturn]] void run_guard(int fd, long maxFd) {
  // Only async-signal-safe calls from here: the referee has threads.
  setpgid(0, 0);  // out of the referee's group and the terminal's signals
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_IGN);
  if (dup2(fd, 0) < 0) _exit(1);
    // Nothing of the referee's stays open here: an engine's input held open would never end,
    // nor would the referee's output for whoever reads it.
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 1u, ~0u, 0u) != 0)
#endif
    for (long k = 1; k < maxFd; k++) close(static_cast<int>(k));
  if (chdir("/") != 0) {
    // Only so that no mount is held busy; the guard works as well anywhere.
  }
  int count = 0;
  for (;;) {
    GroupNote note;
    const ssize_t n = recv(0, &note, sizeof note, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof note)) break;
    if (note.added != 0) {
      if (count < kGuardGroups) guardGroups[count++] = note.group;
      continue;
    }
    for (int k = 0; k < count; k++) {
      if (guardGroups[k] == note.group) {
        guardGroups[k] = guardGroups[--count];
        break;
      }
    }
  }
  for (int k = 0; k < count; k++) kill(-guardGroups[k], SIGKILL);
  _exit(0);
}

// Under spawnMutex: starts the guard unless it runs; false with the reason.
bool start_guard(std::string& error) {
  if (guardFd.load() >= 0) return true;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error = std::string("cannot start the engines' guard: ") + strerror(errno);
    return false;
  }
  struct rlimit files;
  const long maxFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<long>(files.rlim_cur)
                         : 1 << 20;
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot start the engines' guard: ") + strerror(errno);
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) run_guard(ends[1], maxFd);
  close(ends[1]);
  guardFd = ends[0];
  return true;
}

void note_group(pid_t group, bool added) {
  {
    std::lock_guard<std::mutex> lock(groupsMutex);
    if (added) {
      live_groups().insert(group);
    } else {
      live_groups().erase(group);
    }
  }
  // A guard that is gone is no reason to stop the match: the engines' own death signal and
  // the ends of their games remain.
  const GroupNote note{group, added ? 1 : 0};
  ssize_t sent;
  do {
    sent = send(guardFd.load(), &note, sizeof note, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
}

}  // namespace

void kill_engine_groups() {
  std::lock_guard<std::mutex> lock(groupsMutex);
  for (pid_t group : live_groups()) kill(-group, SIGKILL);
}

EngineProcess::~EngineProcess() {
  if (running()) {
    std::vector<EngineProcess*> self{this};
    end_engines(self, {false}, 0.5);
  }
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  closeFd(log_);
}

namespace {

// The pipes of an engine's start, each end close-on-exec.
enum Pipe { kInput, kOutput, kError, kExecReport, kPipes };

void close_pipes(int (&pipes)[kPipes][2], int made = kPipes) {
  for (int k = 0; k < made; k++) close(pipes[k][0]), close(pipes[k][1]);
}

// Under spawnMutex; false with the reason, nothing left open.
bool make_pipes(int (&pipes)[kPipes][2], std::string& error) {
  for (int made = 0; made < kPipes; made++) {
    if (pipe(pipes[made]) != 0) {
      error = std::string("cannot create a pipe: ") + strerror(errno);
      close_pipes(pipes, made);
      return false;
    }
    setCloexec(pipes[made][0]);
    setCloexec(pipes[made][1]);
  }
  return true;
}

// The child's side of the fork: the engine in a group of its own on the pipes. A failed exec
// is reported through its pipe.
[[noreturn]] void exec_engine(const std::string& path, char* const* args,
                              const int (&pipes)[kPipes][2], pid_t parent) {
  // Only async-signal-safe calls from here to exec.
  setpgid(0, 0);
  // The engine dies with the referee, even by SIGKILL (strictly, with the thread that
  // starts it: a game ends its engines before its thread goes on); the guard takes care
  // of what the engine starts.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  dup2(pipes[kInput][0], 0);
  dup2(pipes[kOutput][1], 1);
  dup2(pipes[kError][1], 2);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execv(path.c_str(), args);
  const int code = errno;
  ssize_t ignored = write(pipes[kExecReport][1], &code, sizeof code);
  (void)ignored;
  _exit(127);
}

// The error of the child's exec, read from its report until the pipe closes; 0 when the
// program runs.
int exec_error(int fd) {
  int code = 0;
  ssize_t n;
  do {
    n = read(fd, &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(fd);
  return n > 0 ? code : 0;
}

}  // namespace

EngineProcess::StartResult EngineProcess::start(const std::string& path,
                                                const std::vector<std::string>& argv,
                                                const std::string& stderrPath,
                                                long long stderrLimit, std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::lock_guard<std::mutex> lock(spawnMutex);
  if (!start_guard(error)) return StartResult::kFailed;
  std::string why;
  const int logFd = open_log(stderrPath, why);
  if (logFd < 0) {
    error = "cannot open " + stderrPath + ": " + why;
    return StartResult::kNoLog;
  }
  int pipes[kPipes][2];
  if (!make_pipes(pipes, error)) {
    close(logFd);
    return StartResult::kFailed;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot fork: ") + strerror(errno);
    close_pipes(pipes);
    close(logFd);
    return StartResult::kFailed;
  }
  if (pid == 0) exec_engine(path, args.data(), pipes, parent);
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(pid, pid);
  note_group(pid, true);
  close(pipes[kInput][0]);
  close(pipes[kOutput][1]);
  close(pipes[kError][1]);
  close(pipes[kExecReport][1]);
  if (const int code = exec_error(pipes[kExecReport][0])) {
    error = "cannot execute " + path + ": " + strerror(code);
    close(pipes[kInput][1]);
    close(pipes[kOutput][0]);
    close(pipes[kError][0]);
    close(logFd);
    note_group(pid, false);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return StartResult::kFailed;
  }
  pid_ = pid;
  in_ = pipes[kInput][1];
  out_ = pipes[kOutput][0];
  err_ = pipes[kError][0];
  // An engine that stops reading must not hold the referee in a write.
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
  log_ = logFd;
  logPath_ = stderrPath;
  logLimit_ = stderrLimit;
  return StartResult::kStarted;
}

bool EngineProcess::send(const std::string& line) {
  if (in_ < 0) return false;
  if (!inputPending()) {
    input_.clear();
    queued_ = 0;
    pendingSince_ = std::chrono::steady_clock::now();
  }
  input_ += line;
  input_ += '\n';
  flushInput();
  return in_ >= 0;
}

void EngineProcess::flushInput() {
  while (inputPending()) {
    const ssize_t n = write(in_, input_.data() + queued_, input_.size() - queued_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      closeFd(in_);
      return;
    }
    queued_ += static_cast<size_t>(n);
  }
}

void EngineProcess::readAvailable() {
  if (out_ < 0) return;
  char chunk[kChunk];
  ssize_t n;
  do {
    n = read(out_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    buffer_.append(chunk, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    outEof_ = true;
    closeFd(out_);
  }
}

bool EngineProcess::nextLine(std::string& line) {
  // Taken lines are dropped from the front only once they are half the buffer: each byte is
  // moved a bounded number of times, however many lines come.
  if (start_ > kChunk && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  const size_t newline = buffer_.find('\n', scanned_);
  if (newline != std::string::npos && newline - start_ <= kMaxLine) {
    line.assign(buffer_, start_, newline - start_);
    start_ = scanned_ = newline + 1;
    return true;
  }
  scanned_ = newline != std::string::npos ? newline : buffer_.size();
  const size_t pending = scanned_ - start_;
  if (pending >= kMaxLine || (outEof_ && pending > 0 && newline == std::string::npos)) {
    line.assign(buffer_, start_, pending < kMaxLine ? pending : kMaxLine);
    start_ += line.size();
    return true;
  }
  return false;
}

void EngineProcess::writeLog(const char* data, size_t size) {
  while (size > 0 && log_ >= 0) {
    const ssize_t n = write(log_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      logError_ = "cannot write " + logPath_ + ": " + strerror(n < 0 ? errno : EIO);
      closeFd(log_);
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void EngineProcess::drainStderr(bool toEnd) {
  char chunk[kChunk];
  // A bounded number of chunks, even to the end: a writer that escaped the group may go on.
  const int reads = toEnd ? 256 : 4;
  for (int k = 0; k < reads && err_ >= 0; k++) {
    const ssize_t n = read(err_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      closeFd(err_);
      return;
    }
    if (logCut_) continue;
    const long long room = logLimit_ - logged_;
    const size_t keep = n <= room ? static_cast<size_t>(n) : static_cast<size_t>(room);
    writeLog(chunk, keep);
    logged_ += static_cast<long long>(keep);
    if (keep > 0) logEndsLine_ = chunk[keep - 1] == '\n';
    if (keep < static_cast<size_t>(n)) {
      logCut_ = true;
      const std::string marker = std::string(logEndsLine_ ? "" : "\n") +
                                 "[bt-referee: standard error cut here after " +
                                 std::to_string(logLimit_) + " bytes; the rest is not kept]\n";
      writeLog(marker.data(), marker.size());
    }
  }
}

void EngineProcess::signalGroup(int sig) {
  if (pid_ <= 0 || reaped_) return;
  // Looked at first: an engine that has exited has told its own end, whatever is left of
  // its group.
  if (!pollExit()) signalled_ = true;
  kill(-pid_, sig);
}

bool EngineProcess::pollExit() {
  if (pid_ <= 0 || reaped_) return true;
  if (exited_) return true;
  // WNOWAIT leaves the zombie in place: its pid, and so the group id, cannot be reused
  // until reap(), which keeps the last SIGKILL to the group from hitting a stranger.
  siginfo_t info;
  memset(&info, 0, sizeof info);
  const int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  if (r < 0 && errno == ECHILD) {
    note_group(pid_, false);
    reaped_ = exited_ = true;
  }
  if (r == 0 && info.si_pid == pid_) exited_ = true;
  return exited_;
}

void EngineProcess::reap() {
  if (pid_ <= 0 || reaped_) return;
  // Forgotten before the pid is freed: a group id in the lists is never a stranger's.
  note_group(pid_, false);
  int status;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  pid_t r;
  while ((r = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (r == pid_) {
    peakRssKb_ = usage.ru_maxrss;
    if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exitStatus_ = -WTERMSIG(status);
  }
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
    for (EngineProcess* e : engines) {
      e->drainStderr();
      e->flushInput();
      if (!e->inputPending()) e->closeInput();
      all = e->pollExit() && all;
    }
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
    if (i < polite.size() && polite[i]) {
      anyPolite = true;
    } else {
      engines[i]->closeInput();
      engines[i]->signalGroup(SIGTERM);
    }
  }
  bool done = waitExited(engines, anyPolite ? grace : 0.0);
  if (!done && anyPolite) {
    for (EngineProcess* e : engines) {
      e->closeInput();
      if (!e->pollExit()) e->signalGroup(SIGTERM);
    }
  }
  if (!done) done = waitExited(engines, grace);
  // SIGKILL to every group: the leaders that held out and anything they left behind.
  for (EngineProcess* e : engines) e->signalGroup(SIGKILL);
  for (EngineProcess* e : engines) e->reap();
  for (EngineProcess* e : engines) e->drainStderr(/*toEnd=*/true);
}
