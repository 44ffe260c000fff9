// How every tool treats the files of a run and the outside text it shows: text quoted for a
// terminal, a record or a page; outputs that never clash with the run's inputs; whole files
// written by rename; files a run owns locked.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The one escape (escape_bytes, unescape_bytes), shared with the client.
#include "utils/escape.h"

// text with & < > " ' written as character references, fit for an element or an attribute.
std::string html_escape(const std::string& text);

// Makes path and every missing directory above it. False with the reason in error when one
// cannot be made or path is not a directory.
bool make_dirs(const std::string& path, std::string& error);

// Writes all of text to fd, again after interruptions; false with errno set (EIO when the
// file takes no more).
bool write_all(int fd, const std::string& text);

// Writes text to a new file of its own beside path (O_EXCL and O_NOFOLLOW never open what
// someone else put there; its name fits the file system whatever path's length), flushes it
// to the disk and renames it over path, so that a reader finds the old file or the new one
// whole. A link at path is replaced, never followed. 0, or the errno of the step that failed
// (the new file then removed).
int replace_file(const std::string& path, const std::string& text);

// Writes a whole output: into a FIFO or a character device as it comes (a FIFO must have a
// reader), over anything else with replace_file. False with "cannot write WHAT 'PATH': why".
bool write_output(const std::string& path, const std::string& text, std::string& error,
                  const std::string& what = "");

// The files one run reads and writes, each with the option that named it. The rule for every
// program: an output is never an input or another output of the same run (compared by device
// and inode, through links, or by directory and name for a file still to be made); where it
// exists it is a regular file, a FIFO or a character device.
class RunFiles {
 public:
  void input(const std::string& option, const std::string& path);
  void output(const std::string& option, const std::string& path);
  // The two options may name one file (a results file that is also the file resumed).
  void allow_same(const std::string& optionA, const std::string& optionB);
  // False with "OPTION: 'PATH' is also OTHER 'PATH2': give it another name" or the kind refused.
  bool check(std::string& error) const;

 private:
  struct Entry {
    std::string option, path;
    bool output;
  };
  bool allowed(const std::string& a, const std::string& b) const;
  std::vector<Entry> files_;
  std::vector<std::pair<std::string, std::string>> allowed_;
};

// Takes the lock of a file this run owns (flock: released when fd is closed, not inherited past
// exec when fd is O_CLOEXEC). False with "the OWNER 'PATH' is in use by another run: each run
// needs one of its own" when another process holds it. A file system without locks leaves the
// file unlocked rather than the run impossible.
bool lock_file(int fd, const std::string& path, const std::string& owner, std::string& error);
