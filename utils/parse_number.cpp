// Numbers read from command-line words.
#include "utils/parse_number.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

// The first character must be a digit because strtoull would skip spaces and accept a sign,
// wrapping "-1" to a huge value. Overflow shows only in errno, hence the reset before the call.
// value may be overwritten even when the result is false.
bool parse_number(const char* text, unsigned long long low, unsigned long long high,
                  unsigned long long& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = strtoull(text, &end, 10);
  return *end == '\0' && errno == 0 && value >= low && value <= high;
}

bool parse_real(const char* text, double low, double high, double& value) {
  // Decimal only: strtod would also take hexadecimal, "inf" and "nan".
  if (text == nullptr || *text == '\0' || strspn(text, "0123456789+-.eE") != strlen(text)) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  value = strtod(text, &end);
  // errno refuses a number out of double's range, such as 1e400.
  return *end == '\0' && errno == 0 && value >= low && value <= high;
}

bool parse_duration(const char* text, TimeUnit bare, double low, double high, double& value) {
  // The range check would let "-0" through, since it compares equal to 0.
  if (text == nullptr || *text == '-') return false;
  size_t unit = strlen(text);
  while (unit > 0 && isalpha(static_cast<unsigned char>(text[unit - 1]))) unit--;
  // Only trailing letters are split off, so "1e5" stays whole, while "5e" leaves the suffix "e"
  // and is refused.
  const std::string number(text, unit);
  const char* suffix = text + unit;
  TimeUnit given = bare;
  if (strcmp(suffix, "ms") == 0) {
    given = TimeUnit::kMilliseconds;
  } else if (strcmp(suffix, "s") == 0) {
    given = TimeUnit::kSeconds;
  } else if (*suffix != '\0') {
    return false;
  }
  double v = 0.0;
  if (!parse_real(number.c_str(), 0.0, DBL_MAX, v)) return false;
  // Dividing keeps 75 ms exactly the double nearest 0.075 s.
  if (given == TimeUnit::kMilliseconds && bare == TimeUnit::kSeconds) v /= 1000.0;
  if (given == TimeUnit::kSeconds && bare == TimeUnit::kMilliseconds) v *= 1000.0;
  // Checked after conversion, in bare's unit: "2s" with bare milliseconds is compared as 2000.
  // value is written only on success.
  if (!(v >= low && v <= high)) return false;
  value = v;
  return true;
}
