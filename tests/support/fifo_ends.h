// Hostile paths made inside a test's own directory: FIFOs with the test holding the other end,
// character devices made for the test, and programs run under a memory cap.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/memory_cap.h"
#include "support/process.h"

// The reading end of a FIFO made at path: open before the program starts (so that a writer
// that refuses a FIFO without a reader finds one), read to the end on a thread of its own.
// A writer end held by the test keeps the end of file away until close(), so a program that
// has not opened the FIFO yet cannot be missed.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    hold_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0 || hold_ < 0) return;
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    text_ = std::async(std::launch::async, [fd = fd_] {
      std::string text;
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
      return text;
    });
  }
  ~FifoReader() {
    if (text_.valid()) close();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0 && hold_ >= 0; }
  // Everything written into the FIFO; call once the program has exited.
  std::string close() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    return text_.valid() ? text_.get() : "";
  }

 private:
  int fd_ = -1, hold_ = -1;
  std::future<std::string> text_;
};

// The writing end of a FIFO made at path: writes text once a reader opens it, on a thread of
// its own. finish() releases a writer still waiting when the program never opened the FIFO.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string text) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    made_ = true;
    done_ = std::async(std::launch::async, [path, text = std::move(text)] {
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
  ~FifoWriter() { finish(); }
  bool ready() const { return made_; }
  void finish() {
    if (!done_.valid()) return;
    if (done_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      // Our own reader lets a writer still blocked in open go.
      const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      done_.wait();
      if (fd >= 0) ::close(fd);
    }
    done_.get();
  }

 private:
  std::string path_;
  bool made_ = false;
  std::future<void> done_;
};

// A character device made at path: (1, 3) reads nothing and takes everything, (1, 5) reads
// zeros without end. Made inside the test's directory, never a system device.
inline bool makeCharDevice(const std::string& path, unsigned major, unsigned minor) {
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

// runProgram under a cap of about 1 GiB of address space: input without end shows as a failed
// run, not as an exhausted machine.
inline ProgramRun runCapped(const std::string& program, const std::vector<std::string>& args,
                            const std::string& cwd, double seconds) {
  std::vector<std::string> argv = {"-c", memoryCap(1048576) + " && exec \"$0\" \"$@\"",
                                   binPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand("/bin/bash", argv, cwd, seconds);
}

// The names in dir of temporary files left behind.
inline std::string temporaryNames(const std::string& dir) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part.") != std::string::npos) names += name + " ";
  }
  return names;
}
