// An engine as a child process: its own process group, pipes for its standard input, output
// and error (copied to a file up to a limit), and an orderly end (SIGTERM to the group, then
// SIGKILL after a grace period, then reaping).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class EngineProcess {
 public:
  EngineProcess() = default;
  // Ends the process group if it still runs.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  enum class StartResult { kStarted, kNoLog, kFailed };
  // Starts path with argv (argv[0] included) in a new process group. Its standard error goes
  // to stderrPath, written afresh, the first stderrLimit bytes of it, then a marker line.
  // kNoLog when stderrPath cannot be opened or is a link (nothing is started), kFailed when
  // the process cannot be started or the program cannot be executed; error says why. Safe to
  // call from several threads at once.
  StartResult start(const std::string& path, const std::vector<std::string>& argv,
                    const std::string& stderrPath, long long stderrLimit, std::string& error);

  bool running() const { return pid_ > 0 && !reaped_; }
  pid_t pid() const { return pid_; }
  // Descriptor of the engine's standard output, for poll; -1 once it is closed.
  int outputFd() const { return out_; }
  bool outputClosed() const { return outEof_; }

  // Queues the line and a newline and writes what the pipe takes at once, never blocking;
  // flushInput writes the rest. False once the engine no longer reads.
  bool send(const std::string& line);
  // Writes more of the queued input, as much as the pipe takes without blocking.
  void flushInput();
  bool inputPending() const { return in_ >= 0 && queued_ < input_.size(); }
  // Descriptor of the engine's standard input, for poll while input is pending.
  int inputFd() const { return in_; }
  // Since when input has been pending, all of it untaken; meaningful while inputPending().
  std::chrono::steady_clock::time_point pendingSince() const { return pendingSince_; }
  // Reads one chunk of what the engine has written, without blocking; sets outputClosed at
  // its end. One chunk, so that an engine that never stops writing cannot hold the caller.
  void readAvailable();
  // Takes the next complete line (without its newline) from what was read; after the end
  // of output a last unterminated piece counts as a line, and a line longer than 64 KiB
  // comes in pieces.
  bool nextLine(std::string& line);

  // Descriptor of the engine's standard error, for poll; -1 once it is closed.
  int errorFd() const { return err_; }
  // Copies what the engine wrote to standard error to its file, a bounded amount per call
  // unless toEnd, when it reads until nothing is left.
  void drainStderr(bool toEnd = false);
  // Why the standard error file could not be written; empty while all is well.
  const std::string& logError() const { return logError_; }

  // Sends the signal to the whole process group (nothing once the group is gone); a signal
  // sent before the engine exited makes signalled() true.
  void signalGroup(int sig);
  // True once the engine has exited; it stays a zombie until reap().
  bool pollExit();
  // Waits for the engine's exit and collects it.
  void reap();
  // The engine's peak resident memory in kilobytes, once reaped; -1 before.
  long peakRssKb() const { return peakRssKb_; }
  // Once reaped: how the engine ended, its exit status (0 to 255) or minus the signal that
  // ended it; kNoExit before, or for a program that never ran.
  static constexpr int kNoExit = 1000;
  int exitStatus() const { return exitStatus_; }
  // Whether a signal of the referee's (signalGroup) reached the engine while it still ran: then
  // its end is the referee's doing, not the engine's.
  bool signalled() const { return signalled_; }
  // Closes the engine's standard input; what is still queued is dropped.
  void closeInput();

 private:
  pid_t pid_ = -1;
  long peakRssKb_ = -1;
  int exitStatus_ = kNoExit;
  bool signalled_ = false;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool outEof_ = false;
  bool exited_ = false;
  bool reaped_ = false;
  // Input queued for the engine; the bytes before queued_ are written.
  std::string input_;
  size_t queued_ = 0;
  std::chrono::steady_clock::time_point pendingSince_;
  // Lines read and not yet taken start at start_; no newline lies before scanned_.
  std::string buffer_;
  size_t start_ = 0;
  size_t scanned_ = 0;
  // The standard error file, what has gone into it, and its first write error.
  int log_ = -1;
  std::string logPath_;
  long long logLimit_ = 0;
  long long logged_ = 0;
  bool logCut_ = false;
  bool logEndsLine_ = true;
  std::string logError_;
  void writeLog(const char* data, size_t size);
};

// Ends the engines: those with polite set get up to grace seconds to exit by themselves
// (their input is closed once what is queued is written), the others get SIGTERM at once;
// whatever still runs after grace gets SIGTERM and another grace, then SIGKILL to its group;
// all are reaped. Leftover members of a group whose leader exited are killed too. Standard
// error is copied to the files all the while, and what is left of it once the engines are
// gone.
void end_engines(const std::vector<EngineProcess*>& engines, const std::vector<bool>& polite,
                 double grace);
// Sends SIGKILL to the group of every engine started and not yet reaped, from any thread: the
// last resort of a referee that must exit at once. Engines also die with the referee when it
// is killed: their groups are watched by a process of its own.
void kill_engine_groups();
