// Apply/undo sequences chosen by the input: every undo restores the whole position, and the
// position's invariants hold after every move.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "position_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static BreakthroughGameState s;
  fuzz_setup(s);
  std::vector<_Move*> line;
  std::vector<BreakthroughPosition> before;
  for (size_t i = 0; i < size; i++) {
    // A byte with the top bit set undoes the last move; any other byte picks a move.
    if ((data[i] & 0x80) != 0 && !line.empty()) {
      s.UndoMove(line.back());
      delete line.back();
      line.pop_back();
      if (snapshot(s) != before.back()) fuzz_fail("undo did not restore the position");
      before.pop_back();
      continue;
    }
    BreakthroughPosition now = snapshot(s);
    if (!play_indexed_move(s, data[i] & 0x7f, &line)) continue;
    before.push_back(now);
    check_invariants(s);
  }
  while (!line.empty()) {
    s.UndoMove(line.back());
    delete line.back();
    line.pop_back();
    if (snapshot(s) != before.back()) fuzz_fail("undo did not restore the position");
    before.pop_back();
  }
  return 0;
}
