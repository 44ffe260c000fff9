// The client's line reading and tokenizing fed from arbitrary bytes: every buffer stays in
// bounds, trailing white space goes (never the first character), and the words are the
// space-separated words of the line, at most ten of them.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "breakthrough/Client.h"
#include "position_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  client_in = in;
  read_msg_eof_exits = false;
  while (read_msg_and_tokenize()) {
    const size_t len = strnlen(message, kMessageSize);
    if (len >= static_cast<size_t>(kMessageSize - 1)) fuzz_fail("line longer than 254 characters");
    if (len > 1 && isspace(static_cast<unsigned char>(message[len - 1]))) {
      fuzz_fail("trailing white space kept");
    }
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
    const size_t expected = words.size() < 10 ? words.size() : 10;
    if (tokens_size != static_cast<int>(expected)) fuzz_fail("wrong number of words");
    for (int t = 0; t < tokens_size; t++) {
      if (strnlen(tokens[t], kTokenSize) >= static_cast<size_t>(kTokenSize)) {
        fuzz_fail("word not terminated");
      }
      if (words[static_cast<size_t>(t)] != tokens[t]) fuzz_fail("word differs from the line");
    }
  }
  fclose(in);
  client_in = stdin;
  return 0;
}
