// The client's line reading and tokenizing fed from arbitrary bytes, against a model built
// from the bytes: every line comes whole (never split, never a piece of another), trailing
// white space goes (never the first character, an empty line keeps its newline), and the
// words are the space-separated words of the line, at most ten of them.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "breakthrough/Client.h"
#include "position_check.h"

namespace {

// What read_msg should make of each line of the input, in order.
std::vector<std::string> model_messages(const std::string& input) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    const bool ended = end != std::string::npos;
    if (!ended) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() > kMaxLineLength) continue;
    line += '\n';
    size_t len = line.size();
    while (len > 1 && isspace(static_cast<unsigned char>(line[len - 1]))) len--;
    line.resize(len);
    // message is a C string: it ends at the first NUL.
    out.push_back(line.substr(0, line.find('\0')));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  FILE* sink = fopen("/dev/null", "w");
  if (in == nullptr || sink == nullptr) return 0;
  client_in = in;
  client_err = sink;
  read_msg_eof_exits = false;
  const std::vector<std::string> expected =
      model_messages(std::string(reinterpret_cast<const char*>(data), size));
  size_t count = 0;
  while (read_msg_and_tokenize()) {
    if (count >= expected.size()) fuzz_fail("more lines than the input holds");
    if (expected[count++] != message) fuzz_fail("a line read differs from the input's line");
    const size_t len = strlen(message);
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i <= len; i++) {
      if (i == len || message[i] == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += message[i];
      }
    }
    const size_t kept = words.size() < 10 ? words.size() : 10;
    if (tokens_size != static_cast<int>(kept)) fuzz_fail("wrong number of words");
    for (int t = 0; t < tokens_size; t++) {
      if (words[static_cast<size_t>(t)] != tokens[t]) fuzz_fail("word differs from the line");
    }
  }
  if (count != expected.size()) fuzz_fail("fewer lines than the input holds");
  fclose(in);
  fclose(sink);
  client_in = stdin;
  client_err = stderr;
  return 0;
}
