// Move lines, name lines and engine commands.
#include "tools/referee/protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

// Checks engine names, reads them from "#name" lines, and turns an engine's command into words and
// a program path. Splitting comes before substitution: substitute_name works on the finished
// words, so a name never adds a word or acts as a quote. resolve_program then takes the program
// word and looks for its file. The functions share no state and hand results back through their
// parameters or return value.
bool usable_name(const std::string& name) {
  if (name.empty() || name.size() > 254) return false;
  // unsigned char keeps bytes above 127 from becoming negative, which isspace and iscntrl do not
  // accept.
  for (unsigned char c : name) {
    if (isspace(c) || iscntrl(c)) return false;
  }
  return true;
}

// Exactly two words are needed, so "#name A B" is refused. name is left alone on failure, and
// usable_name's limits are not applied here.
bool parse_name_line(const std::string& line, std::string& name) {
  const std::vector<std::string> w = split_words(trim_right(line));
  if (w.size() != 2 || w[0] != "#name") return false;
  name = w[1];
  return true;
}

// Pieces without a blank between them join: a'b c'"d" is the one word "ab cd". A blank command
// succeeds with no words, and after a failure words may hold those already finished.
bool split_command(const std::string& command, std::vector<std::string>& words,
                   std::string& error) {
  words.clear();
  std::string word;
  // Tells an empty quoted word, '' or "", which counts as a word, from no word at all.
  bool inWord = false;
  size_t i = 0;
  while (i < command.size()) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      i++;
    } else if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) {
        error = "unterminated single quote";
        return false;
      }
      word += command.substr(i + 1, close - i - 1);
      inWord = true;
      i = close + 1;
    } else if (c == '"') {
      i++;
      bool closed = false;
      while (i < command.size()) {
        if (command[i] == '"') {
          closed = true;
          i++;
          break;
        }
        // Within double quotes a backslash escapes only a double quote or another backslash;
        // before anything else it stays in the word.
        if (command[i] == '\\' && i + 1 < command.size() &&
            (command[i + 1] == '"' || command[i + 1] == '\\')) {
          i++;
        }
        word += command[i];
        i++;
      }
      if (!closed) {
        error = "unterminated double quote";
        return false;
      }
      inWord = true;
    } else if (c == '\\') {
      if (i + 1 >= command.size()) {
        error = "backslash at the end of the command";
        return false;
      }
      word += command[i + 1];
      inWord = true;
      i += 2;
    } else {
      word += c;
      inWord = true;
      i++;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

std::vector<std::string> substitute_name(const std::vector<std::string>& words,
                                         const std::string& name) {
  std::vector<std::string> out;
  static const std::string kTag = "{name}";
  for (std::string w : words) {
    size_t pos = 0;
    while ((pos = w.find(kTag, pos)) != std::string::npos) {
      w.replace(pos, kTag.size(), name);
      // Steps over the inserted name, so that a name containing "{name}" is not replaced again
      // without end.
      pos += name.size();
    }
    out.push_back(w);
  }
  return out;
}

namespace {

// The regular-file test is needed because a directory can pass the X_OK check too.
bool executable_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool resolve_program(const std::string& program, std::string& path, std::string& error) {
  if (program.empty()) {
    error = "the program name is empty";
    return false;
  }
  // A slash makes it a path, used as given without a search of PATH.
  if (program.find('/') != std::string::npos) {
    if (!executable_file(program)) {
      error = "'" + program + "' is not an executable file";
      return false;
    }
    path = program;
    return true;
  }
  const char* env = getenv("PATH");
  // The default serves only when PATH is unset. A PATH set to nothing is one empty entry, the
  // current directory.
  const std::string dirs = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (executable_file(candidate)) {
      path = candidate;
      return true;
    }
    // Tested after the lookup, so that the last entry, which no colon follows, is searched too.
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  error = "'" + program + "' was not found in PATH";
  return false;
}
