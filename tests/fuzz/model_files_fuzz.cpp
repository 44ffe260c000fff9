// The trained models' files from arbitrary bytes: a weights file that is read holds only finite
// weights and reads back the same from the text it writes; each line read as a search record
// writes a line that reads back as the same record. Anything else is refused with a reason.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/SearchRecord.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void weights(const std::string& input) {
  model::Weights w;
  std::string why;
  if (!model::Weights::parse(input, w, why)) {
    check(!why.empty());
    return;
  }
  for (float v : w.move) check(std::isfinite(v));
  for (float v : w.value) check(std::isfinite(v));
  model::Weights back;
  check(model::Weights::parse(w.text(), back, why));
  check(back.move == w.move && back.value == w.value);
}

void records(const std::string& input) {
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    SearchRecord r;
    std::string why;
    if (parse_record_line(input.substr(start, end - start), r, why)) {
      SearchRecord back;
      check(parse_record_line(record_line(r), back, why));
      check(board_text(back.position) == board_text(r.position) &&
            back.position.toMove() == r.position.toMove() && back.chosen == r.chosen &&
            back.visits == r.visits && back.winner == r.winner);
    } else {
      check(!why.empty());
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  weights(input);
  records(input);
  return 0;
}
