// HTML text, whole files and directories of the tools.
#include "tools/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

// Escapes text for HTML, creates directory paths and replaces files whole. For a file,
// replace_file has open_temporary create a new one beside the target, fills it through write_all
// and renames it into place, with errno carrying the reason for a failure. Escaping reads only the
// input, so an ampersand it has just written is not escaped again.
std::string html_escape(const std::string& text) {
  std::string out;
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
    // Searching from pos + 1 skips a leading slash: "/x/y" tries "/x", then "/x/y".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create '" + partial + "': " + strerror(errno);
      return false;
    }
  }
  // mkdir also reports EEXIST for a plain file, so the final path is checked here.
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
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // write sets no errno when it returns 0, and replace_file would pass on a stale value.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A new file of its own beside path: O_EXCL and O_NOFOLLOW never open what someone else put
// under the name.
int open_temporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".part.%x%x", static_cast<unsigned>(random()),
             counter.fetch_add(1));
    temporary = path + suffix;
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name is worth another try.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int replace_file(const std::string& path, const std::string& text) {
  std::string temporary;
  const int fd = open_temporary(path, temporary);
  if (fd < 0) return errno;
  int code = 0;
  if (!write_all(fd, text) || fsync(fd) != 0) code = errno;
  // Closes even after a failure, but keeps the first error.
  if (close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && rename(temporary.c_str(), path.c_str()) != 0) code = errno;
  if (code != 0) unlink(temporary.c_str());
  return code;
}
