// The one escape for outside text.
#include "utils/escape.h"

#include <cctype>

// Decodes the code point as well as matching bit patterns, because overlong forms and surrogates
// are built from well-formed bytes. C3 A9 starts with cp 3, then 3 << 6 | 0x29 gives 0xE9, length
// 2. i must be below text.size().
size_t utf8_sequence_length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t n;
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
  // least is the smallest code point that needs n bytes, so C0 80, which decodes to 0, is refused
  // as overlong.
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
    // When n is 2 the sequence is known to fit, so the C1 test below can read text[i + 1].
    const size_t n = utf8_sequence_length(text, i);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool control = c < 0x20 || c == 0x7F ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    // Doubled so that a literal \x41 in the text stays distinct from an escape when unescape_bytes
    // reads it back.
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

std::string quoted_text(const std::string& text) { return "'" + escape_bytes(text) + "'"; }

// most counts bytes before escaping, so the result can be longer. A cut inside a UTF-8 sequence
// leaves a partial one, which comes out as \xNN.
std::string escape_word(const std::string& word, size_t most) {
  return word.size() <= most ? escape_bytes(word) : escape_bytes(word.substr(0, most)) + "...";
}

std::string unescape_bytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Tested before \x and consumed as a pair: \\x41 comes back as the text \x41, not as A.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      i++;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               isxdigit(static_cast<unsigned char>(text[i + 2])) &&
               isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}
