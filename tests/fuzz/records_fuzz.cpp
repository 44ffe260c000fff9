// The reading of results files, fed from arbitrary bytes: a line is a record or a message,
// never a crash, and every record accepted writes back to a line that reads as the same game.
#include <cstddef>
#include <cstdint>
#include <string>

#include "position_check.h"
#include "tools/referee/records.h"

namespace {

bool same(const GameRecord& a, const GameRecord& b) {
  for (int s = 0; s < 2; s++) {
    if (a.names[s] != b.names[s] || a.announced[s] != b.announced[s] ||
        a.commands[s] != b.commands[s] || a.peakRssKb[s] != b.peakRssKb[s] ||
        a.failedExit[s] != b.failedExit[s]) {
      return false;
    }
  }
  return a.game == b.game && a.moves == b.moves && a.moveMs == b.moveMs && a.winner == b.winner &&
         a.termination == b.termination && a.detail == b.detail && a.matchGames == b.matchGames &&
         a.opening == b.opening && a.seeded == b.seeded && a.seed == b.seed &&
         a.clockMs == b.clockMs && a.clockEndMs == b.clockEndMs && a.run.known == b.run.known &&
         a.run.started == b.run.started && a.run.referee == b.run.referee &&
         a.run.concurrency == b.run.concurrency && a.run.openingsFile == b.run.openingsFile &&
         match_difference(a.match, b.match).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  GameRecord record;
  std::string error;
  if (!record_from_json(line, record, error)) {
    if (error.empty()) fuzz_fail("a refused record without a message");
    return 0;
  }
  const std::string again = record_to_json(record);
  if (again.find('\n') != std::string::npos) fuzz_fail("a record line holds a newline");
  GameRecord back;
  if (!record_from_json(again, back, error))
    fuzz_fail(("a written record is refused: " + error).c_str());
  if (!same(record, back)) fuzz_fail("a record does not read back as itself");
  return 0;
}
