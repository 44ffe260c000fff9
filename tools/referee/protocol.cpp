// Move lines, name lines and engine commands.
#include "tools/referee/protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

// The limit counts bytes, not characters: 254 bytes pass and 255 fail.
bool usable_name(const std::string& name) {
  if (name.empty() || name.size() > 254) return false;
  // The bytes are read as unsigned char because isspace and iscntrl are undefined for the negative
  // values a plain char may give from 0x80 up.
  for (unsigned char c : name) {
    if (isspace(c) || iscntrl(c)) return false;
  }
  return true;
}

// The line must split into exactly two words, so "#name" alone and "#name a b" both fail and leave
// name untouched. Length and control characters are not checked here; usable_name does that.
bool parse_name_line(const std::string& line, std::string& name) {
  const std::vector<std::string> w = split_words(trim_right(line));
  if (w.size() != 2 || w[0] != "#name") return false;
  name = w[1];
  return true;
}

// The index must lie inside the text: at text.size() the terminating zero would count as a
// sequence of one byte.
size_t utf8_sequence_length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t n;
  // least is the smallest code point that needs this many bytes, and cp collects the payload bits.
  // For 0xC3 0xA9, cp starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
  unsigned least, cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2, least = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, least = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, least = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    const unsigned char d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses overlong forms, values past the end of Unicode and surrogates. 0xC0 0x80 decodes to 0,
  // below its least of 0x80, so it is no sequence.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string escape_bytes(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_sequence_length(text, i);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool control = c < 0x20 || c == 0x7F ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    // Doubling the backslash is what makes the escapes reversible: a literal \x41 in the text is
    // written \\x41 and cannot be mistaken for an escaped byte.
    if (c == '\\') {
      out += "\\\\";
      i++;
    } else if (n == 0 || control) {
      // A control sequence is escaped byte by byte, like a stray byte.
      const size_t bytes = n == 0 ? 1 : n;
      for (size_t k = 0; k < bytes; k++) {
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      i += bytes;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string unescape_bytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // A doubled backslash is consumed as a pair before \x is looked for, so \\x41 reads back as
    // the four characters \x41, not as A.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      i++;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      // Both digits have been checked, so stoi cannot throw.
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool split_command(const std::string& command, std::vector<std::string>& words,
                   std::string& error) {
  words.clear();
  std::string word;
  // Kept apart from word.empty() so that '' or "" still yields an empty word.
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
      // Appended, not pushed: quoted and plain pieces that touch form one word, so a'b c'd gives
      // "ab cd".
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
        // Before any other character the backslash stays in the word: "a\n" in double quotes keeps
        // both the backslash and the n.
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
      // Steps over the inserted text. A name that itself holds {name} would otherwise be replaced
      // again without end.
      pos += name.size();
    }
    out.push_back(w);
  }
  return out;
}

namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  // The regular-file test is needed because access also grants X_OK for a directory that may be
  // searched.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool resolve_program(const std::string& program, std::string& path, std::string& error) {
  if (program.empty()) {
    error = "the program name is empty";
    return false;
  }
  if (program.find('/') != std::string::npos) {
    if (!executable_file(program)) {
      error = "'" + program + "' is not an executable file";
      return false;
    }
    path = program;
    return true;
  }
  const char* env = getenv("PATH");
  const std::string dirs = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty entry, as in "/bin::/usr/bin", stands for the current directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (executable_file(candidate)) {
      path = candidate;
      return true;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  error = "'" + program + "' was not found in PATH";
  return false;
}
