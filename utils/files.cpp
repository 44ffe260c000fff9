// Reading given files in pieces under a limit, and appending whole records.
#include "utils/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "utils/escape.h"

namespace {

// Atomic itself, so that the flag can be set or replaced while a read checks it; null means no
// read is ever interrupted.
std::atomic<const std::atomic<int>*> interrupt_flag{nullptr};

constexpr size_t kPiece = 64 << 10;

// "a state file", "an openings file".
std::string a_kind(const char* kind) {
  return std::string(std::strchr("aeiou", kind[0]) != nullptr ? "an " : "a ") + kind;
}

// "'PATH': larger than the limit of 16 MiB for an openings file".
std::string too_large(const std::string& path, size_t limit, const char* kind) {
  return quoted_text(path) + ": larger than the limit of " + byte_count_text(limit) + " for " +
         a_kind(kind);
}

}  // namespace

// A larger unit is used only when it divides the count exactly, so no message rounds a limit:
// 65536 is "64 KiB", but 1536 stays "1536 bytes".
std::string byte_count_text(size_t bytes) {
  if (bytes >= (size_t{1} << 30) && bytes % (size_t{1} << 30) == 0) {
    return std::to_string(bytes >> 30) + " GiB";
  }
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

void set_read_interrupt(const std::atomic<int>* flag) { interrupt_flag.store(flag); }

bool read_interrupted() {
  const std::atomic<int>* flag = interrupt_flag.load();
  return flag != nullptr && flag->load() != 0;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::open(const std::string& path, const ReadLimit& limit, std::string& error) {
  path_ = path;
  limit_ = limit;
  struct stat st;
  if (path.empty()) {
    error = "an empty name is no file";
    return false;
  }
  // Checked before opening: opening a FIFO waits for a writer, and a directory opens fine.
  if (stat(path.c_str(), &st) != 0) {
    error = quoted_text(path) + ": " + strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = quoted_text(path) + ": is a directory, not " + a_kind(limit.kind);
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    error = quoted_text(path) + ": neither a regular file, a FIFO nor a character device";
    return false;
  }
  // Only a regular file has a size to refuse up front; for a FIFO or a device the limit is
  // enforced while reading.
  if (limit.bytes != 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > limit.bytes) {
    error = too_large(path, limit.bytes, limit.kind);
    return false;
  }
  // A signal that did not set the interrupt flag just restarts the open. Opening a FIFO can wait
  // here for its writer, so the flag has to be checked. O_NOCTTY keeps a terminal given as input
  // from becoming the controlling one.
  while ((fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)) < 0 && errno == EINTR) {
    if (read_interrupted()) break;
  }
  if (fd_ < 0) {
    error = quoted_text(path) + ": " + (errno == EINTR ? "interrupted" : strerror(errno));
    return false;
  }
  return true;
}

// Leaves error untouched at the end of the input, so callers clear it first and then tell the end
// from a failure by whether it is still empty.
bool InputFile::fill(std::string& error) {
  if (end_) return false;
  // The consumed front is dropped only once it is at least half the buffer, which keeps the
  // copying in proportion to the bytes read. This moves start_, so positions kept across a call
  // must be relative to it.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  const size_t old = buffer_.size();
  buffer_.resize(old + kPiece);
  ssize_t n;
  while ((n = read(fd_, &buffer_[old], kPiece)) < 0 && errno == EINTR) {
    if (read_interrupted()) break;
  }
  if (n < 0) {
    buffer_.resize(old);
    error = quoted_text(path_) + ": " + (errno == EINTR ? "interrupted" : strerror(errno));
    return false;
  }
  buffer_.resize(old + static_cast<size_t>(n));
  // Checked after a successful read too: a device that always has data may never fail with EINTR,
  // and would otherwise keep the caller looping.
  if (read_interrupted()) {
    error = quoted_text(path_) + ": interrupted";
    return false;
  }
  if (n == 0) end_ = true;
  return n > 0;
}

bool InputFile::read_all(std::string& text, std::string& error) {
  const size_t limit = limit_.bytes != 0 ? limit_.bytes : limit_.line;
  error.clear();
  // Reads on at exactly the limit, since only one more byte or the end tells a file that just fits
  // from one that is too large.
  while (buffer_.size() - start_ <= limit) {
    if (!fill(error)) {
      if (!error.empty()) return false;
      break;
    }
  }
  if (buffer_.size() - start_ > limit) {
    error = too_large(path_, limit, limit_.kind);
    return false;
  }
  text.assign(buffer_, start_, std::string::npos);
  offset_ += static_cast<long long>(text.size());
  buffer_.clear();
  start_ = 0;
  return true;
}

bool InputFile::read_bytes(size_t count, std::string& bytes, std::string& error) {
  error.clear();
  // count is compared first so that the subtraction cannot wrap. With a limit of 100 and 80 bytes
  // already given back, a count of 30 is refused because 80 > 70.
  if (limit_.bytes != 0 &&
      (count > limit_.bytes || static_cast<size_t>(offset_) > limit_.bytes - count)) {
    error = too_large(path_, limit_.bytes, limit_.kind);
    return false;
  }
  while (buffer_.size() - start_ < count) {
    if (!fill(error)) {
      if (!error.empty()) return false;
      break;
    }
  }
  const size_t n = std::min(count, buffer_.size() - start_);
  bytes.assign(buffer_, start_, n);
  start_ += n;
  offset_ += static_cast<long long>(n);
  return true;
}

InputFile::Line InputFile::next_line(std::string& line, std::string& error) {
  error.clear();
  // Counted from start_: fill() may move the unread part to the front of the buffer.
  size_t searched = 0;
  for (;;) {
    const size_t newline = buffer_.find('\n', start_ + searched);
    // A newline found past the limit falls through to the length check below, which then holds as
    // well, so the result does not depend on how the input was split into pieces.
    if (newline != std::string::npos && newline - start_ <= limit_.line) {
      line.assign(buffer_, start_, newline - start_);
      start_ = newline + 1;
      cut_ = false;
      break;
    }
    if (buffer_.size() - start_ > limit_.line) {
      error = quoted_text(path_) + ":" + std::to_string(lineNumber_ + 1) +
              ": a line longer than the " + "limit of " + byte_count_text(limit_.line) + " for " +
              a_kind(limit_.kind);
      return Line::kError;
    }
    // What has been scanned holds no newline, so the next search starts at the new bytes instead
    // of rescanning a long line for each piece.
    searched = buffer_.size() - start_;
    if (!fill(error)) {
      if (!error.empty()) return Line::kError;
      // At the end, unread bytes are a last line without its newline; with none left there is no
      // line, so a file ending in a newline yields no extra empty one.
      if (start_ == buffer_.size()) return Line::kEnd;
      line.assign(buffer_, start_, std::string::npos);
      start_ = buffer_.size();
      cut_ = true;
      break;
    }
  }
  lineNumber_++;
  // The newline counts only if it was there: "ab\ncd" gives offsets 3 and 5.
  offset_ += static_cast<long long>(line.size()) + (cut_ ? 0 : 1);
  if (limit_.bytes != 0 && static_cast<size_t>(offset_) > limit_.bytes) {
    error = too_large(path_, limit_.bytes, limit_.kind);
    return Line::kError;
  }
  return Line::kLine;
}

bool read_file(const std::string& path, const ReadLimit& limit, std::string& text,
               std::string& error) {
  InputFile in;
  return in.open(path, limit, error) && in.read_all(text, error);
}

bool identify_file(const std::string& path, bool follow, FileIdentity& id) {
  struct stat st;
  // lstat runs when links are not followed and also when stat fails, so a dangling link is
  // identified by its own inode.
  if ((follow && stat(path.c_str(), &st) == 0) || lstat(path.c_str(), &st) == 0) {
    id = {st.st_dev, st.st_ino, ""};
    return true;
  }
  if (errno != ENOENT) return false;
  const size_t slash = path.rfind('/');
  // The slash is kept so that "/x" gives the directory "/" rather than an empty name.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (stat(dir.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, slash == std::string::npos ? path : path.substr(slash + 1)};
  return true;
}

// Empty paths are refused first: identify_file would find nothing there and fall back to the
// current directory with an empty name, which is also the identity of ".".
bool same_file(const std::string& a, bool followA, const std::string& b, bool followB) {
  FileIdentity x, y;
  return !a.empty() && !b.empty() && identify_file(a, followA, x) && identify_file(b, followB, y) &&
         x == y;
}

int open_append_no_follow(const std::string& path) {
  int fd;
  // O_NONBLOCK is what makes a FIFO without a reader fail with ENXIO instead of waiting; it is
  // cleared once the file is open.
  while (
      (fd = ::open(path.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0644)) < 0 &&
      errno == EINTR) {
  }
  if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // close may change errno, so the code the caller is to see is saved around it.
    const int code = errno;
    close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

bool append_whole(int fd, const std::string& text) {
  // Negative for a FIFO, which cannot seek; the cutting back below is then skipped.
  const off_t before = lseek(fd, 0, SEEK_END);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing is reported as EIO, as it sets no errno and retrying it could
      // loop forever.
      const int code = n == 0 ? EIO : errno;
      // Another writer may have appended since: cutting back is only sound when nothing
      // follows what this write left.
      if (before >= 0 && done > 0 && lseek(fd, 0, SEEK_END) == before + static_cast<off_t>(done)) {
        if (ftruncate(fd, before) != 0) {
          // The error below is what the caller reports.
        }
      }
      errno = code;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}
