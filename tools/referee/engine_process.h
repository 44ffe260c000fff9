// An engine as a child process: its own process group, pipes for its standard input and
// output, standard error appended to a file, and an orderly end (SIGTERM to the group, then
// SIGKILL after a grace period, then reaping).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class EngineProcess {
 public:
  EngineProcess() = default;
  // Ends the process group if it still runs.
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Starts path with argv (argv[0] included) in a new process group; standard error goes to
  // stderrPath (appended). False with a message when the process cannot be started or the
  // program cannot be executed. Safe to call from several threads at once.
  bool start(const std::string& path, const std::vector<std::string>& argv,
             const std::string& stderrPath, std::string& error);

  bool running() const { return pid_ > 0 && !reaped_; }
  pid_t pid() const { return pid_; }
  // Descriptor of the engine's standard output, for poll; -1 once it is closed.
  int outputFd() const { return out_; }
  bool outputClosed() const { return outEof_; }

  // Writes the line and a newline; false when the engine no longer reads.
  bool send(const std::string& line);
  // Reads whatever the engine has written without blocking; sets outputClosed at its end.
  void readAvailable();
  // Takes the next complete line (without its newline) from what was read; after the end
  // of output a last unterminated piece counts as a line.
  bool nextLine(std::string& line);

  // Sends the signal to the whole process group (nothing once the group is gone).
  void signalGroup(int sig);
  // True once the engine has exited; it stays a zombie until reap().
  bool pollExit();
  // Waits for the engine's exit and collects it.
  void reap();
  // The engine's peak resident memory in kilobytes, once reaped; -1 before.
  long peakRssKb() const { return peakRssKb_; }
  // Closes the engine's standard input.
  void closeInput();

 private:
  pid_t pid_ = -1;
  long peakRssKb_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool outEof_ = false;
  bool exited_ = false;
  bool reaped_ = false;
  std::string buffer_;
};

// Ends the engines: those with polite set get up to grace seconds to exit by themselves
// (their input is closed), the others get SIGTERM at once; whatever still runs after grace
// gets SIGTERM and another grace, then SIGKILL to its group; all are reaped. Leftover
// members of a group whose leader exited are killed too.
void end_engines(const std::vector<EngineProcess*>& engines, const std::vector<bool>& polite,
                 double grace);
