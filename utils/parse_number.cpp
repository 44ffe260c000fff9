// Numbers read from command-line words.
#include "utils/parse_number.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  return *end == '\0' && errno == 0 && value >= low && value <= high;
}
