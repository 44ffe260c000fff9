// HTML text, whole files and directories of the tools.
#include "tools/support/output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "utils/files.h"

// Escapes text for HTML, makes directories, writes whole outputs and checks that the files of one
// run do not clash. write_output picks the way by the kind of file at the path: write_into for a
// FIFO or a character device, otherwise replace_file, which goes through open_temporary and a
// rename. Both send their bytes through write_all and rely on errno, so a code must be saved
// before a later call can change it. RunFiles gathers its entries and allowed pairs first; check
// then compares what has been registered so far.
std::string html_escape(const std::string& text) {
  std::string out;
  // A single pass over the input never meets its own output, so the & that starts an inserted
  // reference is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool make_dirs(const std::string& path, std::string& error) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then, with pos at
    // npos, the whole "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also covers a plain file of that name, which is why the stat after the loop has the
    // last word on path.
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create '" + partial + "': " + strerror(errno);
      return false;
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "'" + path + "' is not a directory";
    return false;
  }
  return true;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part: if 4 of 10 bytes go, the next call starts at byte 4 and asks for
    // 6.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A new file of its own beside path: O_EXCL and O_NOFOLLOW never open what someone else put
// under the name. The name keeps as much of path's last part as fits the directory's limit.
int open_temporary(const std::string& path, std::string& temporary) {
  // The counter separates the threads and calls of one process, the random number separates
  // processes.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const long max = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  const size_t nameMax = max > 0 ? static_cast<size_t>(max) : 255;
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[40];
    snprintf(suffix, sizeof suffix, ".part.%x%x", static_cast<unsigned>(random()),
             counter.fetch_add(1));
    // With a limit of 255 and a suffix of 22 characters, 232 bytes of base remain: the dot, 232
    // and 22 make 255 again.
    const size_t room = nameMax > strlen(suffix) + 1 ? nameMax - strlen(suffix) - 1 : 0;
    temporary = dir + "." + base.substr(0, room) + suffix;
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; any other error would come back with every
    // name.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A pipe or a device takes the text as it comes: there is no file to rename over it.
bool write_into(const std::string& path, bool fifo, const std::string& text,
                const std::string& what, std::string& error) {
  // Without a reader, opening a FIFO would wait for one.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
  if (fd < 0) {
    error = "cannot write " + what + "'" + escape_bytes(path) + "': " +
            (fifo && errno == ENXIO ? std::string("no process reads the FIFO") : strerror(errno));
    return false;
  }
  // O_NONBLOCK was needed for the open alone. Left on, a full pipe would fail with EAGAIN, which
  // write_all takes for an error, instead of waiting for the reader.
  if (fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool ok = write_all(fd, text);
  // Saved before close, which may set errno itself; the value counts only when write_all failed.
  int code = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (!ok) error = "cannot write " + what + "'" + escape_bytes(path) + "': " + strerror(code);
  return ok;
}

}  // namespace

int replace_file(const std::string& path, const std::string& text) {
  std::string temporary;
  const int fd = open_temporary(path, temporary);
  if (fd < 0) return errno;
  int code = 0;
  // The data must be on the disk before the rename, or a crash could leave path naming a file
  // without its contents. The first failure's code is the one kept.
  if (!write_all(fd, text) || fsync(fd) != 0) code = errno;
  if (close(fd) != 0 && code == 0) code = errno;
  // The temporary lies in path's own directory, hence on the same file system, as rename requires.
  if (code == 0 && rename(temporary.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) unlink(temporary.c_str());
  return code;
}

bool write_output(const std::string& path, const std::string& text, std::string& error,
                  const std::string& what) {
  const std::string named = what.empty() ? what : what + " ";
  struct stat st;
  // stat follows links, so a link to a device is written into, while a link to a regular file goes
  // on to replace_file. A failed stat goes there too, and the errno of the failing step becomes
  // the message.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      return write_into(path, S_ISFIFO(st.st_mode), text, named, error);
    }
    error = "cannot write " + named + "'" + escape_bytes(path) +
            "': it is neither a regular file, a FIFO nor a character "
            "device";
    return false;
  }
  const int code = replace_file(path, text);
  if (code != 0)
    error = "cannot write " + named + "'" + escape_bytes(path) + "': " + strerror(code);
  return code == 0;
}

void RunFiles::input(const std::string& option, const std::string& path) {
  // An empty path stands for an option that names no file; kept, it would enter the comparisons of
  // check.
  if (!path.empty()) files_.push_back({option, path, false});
}

void RunFiles::output(const std::string& option, const std::string& path) {
  if (!path.empty()) files_.push_back({option, path, true});
}

void RunFiles::allow_same(const std::string& optionA, const std::string& optionB) {
  allowed_.emplace_back(optionA, optionB);
}

bool RunFiles::allowed(const std::string& a, const std::string& b) const {
  for (const auto& p : allowed_) {
    // The pair holds in either order, since check may meet either option first.
    if ((p.first == a && p.second == b) || (p.first == b && p.second == a)) return true;
  }
  return false;
}

bool RunFiles::check(std::string& error) const {
  for (size_t i = 0; i < files_.size(); i++) {
    const Entry& out = files_[i];
    if (!out.output) continue;
    struct stat st;
    if (stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) &&
        !S_ISCHR(st.st_mode)) {
      error = out.option + ": '" + escape_bytes(out.path) +
              "' is neither a regular file, a FIFO nor a character device";
      return false;
    }
    // A FIFO or a device takes whatever is written into it: only files can be lost.
    const bool stream = stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    FileIdentity id;
    // An output whose identity cannot be found is passed over here, not refused.
    if (stream || !identify_file(out.path, /*follow=*/true, id)) continue;
    for (size_t j = 0; j < files_.size(); j++) {
      const Entry& other = files_[j];
      // Two outputs are compared once, from the earlier one: with an input at 0 and outputs at 1
      // and 2, entry 1 meets 0 and 2, entry 2 only 0.
      if (j == i || (other.output && j < i) || allowed(out.option, other.option)) continue;
      FileIdentity otherId;
      if (!identify_file(other.path, /*follow=*/true, otherId) || !(otherId == id)) continue;
      error = out.option + ": '" + escape_bytes(out.path) + "' is also the " +
              (other.output ? "output " : "input ") + other.option + " '" +
              escape_bytes(other.path) + "': give it another name";
      return false;
    }
  }
  return true;
}

bool lock_file(int fd, const std::string& path, const std::string& owner, std::string& error) {
  // LOCK_NB fails at once where the call would otherwise wait for the holder. True is also
  // returned for errors other than EWOULDBLOCK, so it does not prove that the lock is held.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  error = "the " + owner + " '" + escape_bytes(path) +
          "' is in use by another run: each run needs one of its own";
  return false;
}
