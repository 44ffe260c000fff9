// Reading a file that someone else gave: what it may be, how much of it is read, and a read
// that a signal can stop. The client and every tool read their inputs through it.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>

// The most bytes read of each kind of file, whole or a line at a time. A file past its limit is
// refused with the limit in the message, so /dev/zero or a runaway file costs at most this much
// memory and a fraction of a second.
struct ReadLimit {
  const char* kind;  // "openings file", as a message names it
  size_t bytes;      // the whole file; 0 for no bound on the whole (then lines are bounded)
  size_t line;       // one line, without its newline
};
constexpr ReadLimit kWeightsLimit{"weights file", 1 << 20, 1 << 20};
constexpr ReadLimit kOpeningsLimit{"openings file", 16 << 20, 64 << 10};
constexpr ReadLimit kStateLimit{"state file", 64 << 20, 64 << 20};
// Records and results grow with the games played: only their lines are bounded.
constexpr ReadLimit kRecordsLimit{"records file", 0, 1 << 20};
constexpr ReadLimit kResultsLimit{"results file", 0, 4 << 20};
constexpr ReadLimit kPredictionsLimit{"predictions file", 0, 64 << 10};
// The features file is binary: its header line is bounded, and the arrays it announces too, so
// that a header claiming more is refused before anything is read.
constexpr ReadLimit kDatasetLimit{"features file", size_t{4} << 30, 1 << 20};

// "16 MiB", "64 KiB", "100 bytes".
std::string byte_count_text(size_t bytes);

// A flag that ends every read in progress: a program that handles SIGTERM points this at the
// flag its handler sets, so that a read of a FIFO or a device that never ends stops too. The
// reads then fail with "interrupted".
void set_read_interrupt(const std::atomic<int>* flag);
bool read_interrupted();

// An input opened for reading in pieces. Regular files, FIFOs and character devices are read;
// a directory or anything else is refused when opened. Every message starts with the path.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with "'PATH': why" in error when the path is missing, unreadable or of a refused kind.
  bool open(const std::string& path, const ReadLimit& limit, std::string& error);

  // The whole of what is left, at most limit.bytes (limit.line when that is 0).
  bool read_all(std::string& text, std::string& error);
  // The next count bytes, fewer only at the end (for a binary body after a header line).
  // Refused before reading when they would take the file past limit.bytes.
  bool read_bytes(size_t count, std::string& bytes, std::string& error);

  enum class Line {
    kLine,   // line holds the next line, without its newline
    kEnd,    // nothing more
    kError,  // error says why: a read that failed, was interrupted or passed a limit
  };
  // The next line; a last line without a newline is a line too (then cut() is true).
  Line next_line(std::string& line, std::string& error);
  // Whether the last line read ended without its newline.
  bool cut() const { return cut_; }
  // The line number of the last line read, from 1.
  long long line_number() const { return lineNumber_; }
  // Bytes read so far (lines given back and their newlines).
  long long offset() const { return offset_; }
  const std::string& path() const { return path_; }
  // The open file, for a caller that reads it again by offset (-1 when not open).
  int fd() const { return fd_; }

 private:
  bool fill(std::string& error);  // more into buffer_; false at the end or on an error

  int fd_ = -1;
  std::string path_;
  ReadLimit limit_{"file", 0, 0};
  std::string buffer_;
  size_t start_ = 0;  // of the unread part of buffer_
  bool end_ = false;
  bool cut_ = false;
  long long lineNumber_ = 0;
  long long offset_ = 0;
};

// Reads the whole file under its kind's limit.
bool read_file(const std::string& path, const ReadLimit& limit, std::string& text,
               std::string& error);

// Who a path names: the file's device and inode (through a link when follow; a link that leads
// nowhere is itself), or for a name with nothing there yet its directory's and the name, so
// that two names of one file still to be made are known as one.
struct FileIdentity {
  unsigned long long dev = 0, ino = 0;
  std::string name;  // "" when the file exists
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && name == o.name;
  }
};
// False when even the directory cannot be found.
bool identify_file(const std::string& path, bool follow, FileIdentity& id);
// Whether both paths name one file (see identify_file); false when either cannot be told.
bool same_file(const std::string& a, bool followA, const std::string& b, bool followB);

// Opens path for appending without following a link (0644 when it is made), and a FIFO only
// while a process reads it rather than waiting for one; writes then block as usual. -1 with
// errno set: ELOOP when path is a symbolic link, ENXIO for a FIFO that nobody reads.
int open_append_no_follow(const std::string& path);

// Writes text at the end of fd in one write where it can, for files shared by several writers.
// On a failure (a full disk, a file-size limit) the file is cut back to where it ended before,
// so that no reader meets half a line. False with errno set.
bool append_whole(int fd, const std::string& text);
