// The whole-line reader fed from arbitrary bytes with a small bound taken from the first
// byte, against the lines of the input: each comes whole or, past the bound, is dropped
// whole, and nothing else comes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "position_check.h"
#include "utils/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t limit = data[0] % 32;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  FILE* in = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (in == nullptr) return 0;
  size_t start = 0;
  std::string line;
  for (;;) {
    const LineRead r = read_whole_line(in, line, limit);
    if (start >= input.size()) {
      if (r != LineRead::kEnd) fuzz_fail("a line after the end of the input");
      break;
    }
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string expected = input.substr(start, end - start);
    start = end + 1;
    if (expected.size() > limit) {
      if (r != LineRead::kTooLong || !line.empty()) fuzz_fail("an over-long line was kept");
    } else if (r != LineRead::kLine || line != expected) {
      fuzz_fail("a line differs from the input's line");
    }
  }
  fclose(in);
  return 0;
}
