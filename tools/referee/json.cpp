// JSON escaping and parsing for the referee's records.
#include "tools/referee/json.h"

#include <cstdio>
#include <cstdlib>

#include "tools/referee/protocol.h"

namespace {

// Turns JSON text into a JsonValue tree by recursive descent, and text into JSON string literals.
// json_parse hands the input to document, which reads one value and refuses anything but white
// space after it; value picks a reader by the first character, and array and object call back into
// value for their contents. The readers share one cursor, pos_, which moves only forward, and a
// failed reader returns false straight up the chain, so the offset reported is where reading
// stopped. Writing is separate: json_quote keeps no state and walks its text once.
class Parser {
 public:
  explicit Parser(const std::string& input) : s_(input) {}

  bool document(JsonValue& v, std::string& error) {
    skip();
    if (!value(v, 0)) {
      error = error_ + " at offset " + std::to_string(pos_);
      return false;
    }
    skip();
    if (pos_ != s_.size()) {
      error = "trailing characters at offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  // Returns false so that a reader can set the message and give up in one statement. The cursor is
  // left alone, because document adds it to the message as the offset.
  bool fail(const char* what) {
    error_ = what;
    return false;
  }
  void skip() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      pos_++;
    }
  }
  bool literal(const char* word) {
    size_t n = 0;
    while (word[n] != '\0') n++;
    // compare stops at the end of the input, so a cut "tr" is simply unequal to "true". The cursor
    // has not moved yet, and the error points at the start of the word.
    if (s_.compare(pos_, n, word) != 0) return fail("unknown literal");
    pos_ += n;
    return true;
  }
  bool value(JsonValue& v, int depth) {
    // Bounds the recursion, so that deeply nested input ends in an error rather than exhausting
    // the stack. The outermost value has depth 0, and depth 64 is the last one accepted.
    if (depth > 64) return fail("nesting too deep");
    if (pos_ >= s_.size()) return fail("unexpected end");
    const char c = s_[pos_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::kString;
      return string(v.text);
    }
    if (c == 't') {
      v.kind = JsonValue::kBool;
      v.boolean = true;
      return literal("true");
    }
    // The flag is not set here: v comes in freshly constructed, from json_parse, array or object,
    // and boolean starts out false.
    if (c == 'f') {
      v.kind = JsonValue::kBool;
      return literal("false");
    }
    if (c == 'n') {
      v.kind = JsonValue::kNull;
      return literal("null");
    }
    // Whatever starts none of the other kinds ends up here too, so a stray character such as the
    // ']' in "[1,]" is reported as "bad value".
    return number(v);
  }
  // Walks the cursor over sign, digits, fraction and exponent, and converts only the span it
  // accepted. "-12.5e+3" is taken whole and gives -12500, while "1." and "1e" fail because a digit
  // must follow.
  bool number(JsonValue& v) {
    const size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') pos_++;
    size_t digits = 0;
    while (pos_ < s_.size() && isdigit(static_cast<unsigned char>(s_[pos_]))) pos_++, digits++;
    if (digits == 0) return fail("bad value");
    if (pos_ < s_.size() && s_[pos_] == '.') {
      pos_++;
      digits = 0;
      while (pos_ < s_.size() && isdigit(static_cast<unsigned char>(s_[pos_]))) pos_++, digits++;
      if (digits == 0) return fail("bad number");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) pos_++;
      digits = 0;
      while (pos_ < s_.size() && isdigit(static_cast<unsigned char>(s_[pos_]))) pos_++, digits++;
      if (digits == 0) return fail("bad number");
    }
    v.kind = JsonValue::kNumber;
    v.number = strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    return true;
  }
  // Reads exactly four hex digits, most significant first, shifting the earlier ones up by four
  // bits each time: "00e9" gives 0xE9. The length is checked once, ahead of the loop, which then
  // indexes without further tests.
  bool hex4(unsigned& out) {
    if (pos_ + 4 > s_.size()) return fail("short escape");
    out = 0;
    for (int k = 0; k < 4; k++) {
      const char h = s_[pos_++];
      out <<= 4;
      if (h >= '0' && h <= '9')
        out |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        out |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        out |= static_cast<unsigned>(h - 'A' + 10);
      else
        return fail("bad escape");
    }
    return true;
  }
  // Spreads the code point over one to four bytes, six bits in each continuation byte: 0xE9
  // becomes C3 A9. The caller has already joined or refused surrogates, so none is encoded here.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Expects the cursor on the opening quote and leaves it just past the closing one. Used for both
  // string values and object keys.
  bool string(std::string& out) {
    pos_++;  // opening quote
    out.clear();
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused
      // as control characters, and with them any unescaped non-ASCII text.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return fail("unterminated string");
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (s_.compare(pos_, 2, "\\u") != 0) return fail("lone surrogate");
            pos_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
  }
  bool array(JsonValue& v, int depth) {
    v.kind = JsonValue::kArray;
    pos_++;
    skip();
    // The empty array is settled before the loop, which demands a value on each pass; that is also
    // why a comma before the closing bracket fails.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      pos_++;
      return true;
    }
    for (;;) {
      // The element is built in place and filled through the reference. Nested values grow their
      // own vectors, not this one, so the reference holds during the call.
      v.items.emplace_back();
      skip();
      if (!value(v.items.back(), depth + 1)) return false;
      skip();
      if (pos_ >= s_.size()) return fail("unterminated array");
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == ']') {
        pos_++;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }
  bool object(JsonValue& v, int depth) {
    v.kind = JsonValue::kObject;
    pos_++;
    skip();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      pos_++;
      return true;
    }
    for (;;) {
      skip();
      // Also reached after a comma, so {"a":1,} fails here with "expected a key".
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key");
      std::string key;
      if (!string(key)) return false;
      skip();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      pos_++;
      skip();
      JsonValue item;
      if (!value(item, depth + 1)) return false;
      // A repeated key replaces the earlier value: {"a":1,"a":2} leaves 2.
      v.fields[key] = std::move(item);
      skip();
      if (pos_ >= s_.size()) return fail("unterminated object");
      if (s_[pos_] == ',') {
        pos_++;
        continue;
      }
      if (s_[pos_] == '}') {
        pos_++;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  // A reference, not a copy: the input must outlive the parser, as it does in json_parse.
  const std::string& s_;
  size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// Escapes what would end or break the literal and copies valid UTF-8 sequences whole, so the
// result holds no raw line break and a record can stay on one line.
std::string json_quote(const std::string& text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else if (c >= 0x80) {
      const size_t n = utf8_sequence_length(text, i);
      if (n == 0) {
        // A stray byte from an engine's garbage: keep it visible without breaking the file.
        char buffer[8];
        snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      } else {
        out.append(text, i, n);
        // Steps over the whole sequence; the continue skips the single step below, which would
        // lose the byte after it.
        i += n;
        continue;
      }
    } else {
      out += static_cast<char>(c);
    }
    i++;
  }
  out += '"';
  return out;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // One shared null outlives the call, so lookups can be chained: v["a"]["b"] gives null, not a
  // dangling reference, when "a" is absent.
  static const JsonValue kNullValue;
  if (kind != kObject) return kNullValue;
  auto it = fields.find(key);
  return it == fields.end() ? kNullValue : it->second;
}

bool json_parse(const std::string& input, JsonValue& value, std::string& error) {
  // Clears what an earlier parse left, and gives the readers the fresh value they count on. After
  // a failure the value may be partly filled.
  value = JsonValue();
  Parser parser(input);
  return parser.document(value, error);
}
