// The rule for a player's name.
#include "breakthrough/match/MatchPlayer.h"

#include <cctype>
#include <cstring>

// Checks a candidate name's length, then each byte, and returns a string literal: never null,
// nothing to free.
const char* name_problem(const char* candidate) {
  const size_t len = strlen(candidate);
  if (len == 0) return "the name is empty";
  static_assert(kMaxNameLength == 65515, "the message below gives the length");
  if (len > static_cast<size_t>(kMaxNameLength)) {
    return "the name is longer than 65515 characters, too long for a BEGIN line";
  }
  for (size_t i = 0; i < len; i++) {
    // isspace and iscntrl are undefined for most negative values, which a plain char may hold.
    const unsigned char c = static_cast<unsigned char>(candidate[i]);
    if (isspace(c) || iscntrl(c)) return "the name holds white space or control characters";
  }
  return "";
}
