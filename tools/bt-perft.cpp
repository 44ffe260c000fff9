// bt-perft DEPTH [MOVE ...]: leaf counts of the game tree from the opening after the moves.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "breakthrough/Notation.h"
#include "tools/perft.h"
#include "utils/Timer.h"

namespace {

// Checks the depth, plays the given moves from the opening, then prints a leaf count for each
// depth from 1 up to the one asked for, with timing at the end.
constexpr long kMaxDepth = 20;

int usage(const char* why) {
  fprintf(stderr, "bt-perft: %s\n", why);
  fprintf(stderr,
          "usage: bt-perft DEPTH [MOVE ...]\n"
          "  DEPTH  1 to %ld\n"
          "  MOVE   source and destination squares, e.g. f2e3 (seat 0 starts on ranks 1-2)\n",
          kMaxDepth);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("missing DEPTH");
  char* end = nullptr;
  errno = 0;
  long depth = strtol(argv[1], &end, 10);
  // In turn: no digits at all, as in an empty word; trailing characters, as in "5x"; a number too
  // large for long.
  if (end == argv[1] || *end != '\0' || errno != 0) return usage("DEPTH is not a number");
  if (depth < 1 || depth > kMaxDepth) return usage("DEPTH is out of range");

  BreakthroughGameState state;
  setup_opening(state);
  // Empty when only DEPTH is given, which leaves the opening itself to be counted.
  std::vector<std::string> moves(argv + 2, argv + argc);
  std::string bad;
  if (!apply_move_texts(state, moves, bad)) {
    fprintf(stderr, "bt-perft: illegal or malformed move '%s'\n", bad.c_str());
    return 2;
  }
  Timer timer;
  timer.StartTimer();
  uint64_t applied = 0;
  for (int d = 1; d <= depth; d++) {
    printf("depth %d: %llu\n", d, static_cast<unsigned long long>(perft(state, d, &applied)));
    // Shows each count before the next, longer depth begins, even through a pipe.
    fflush(stdout);
  }
  double seconds = timer.EndTimer();
  // The rate divides moves applied, not leaves, by the time; a zero reading prints 0.
  printf("total %.3f s, %llu moves applied, %.0f nodes per second\n", seconds,
         static_cast<unsigned long long>(applied), seconds > 0 ? applied / seconds : 0.0);
  return 0;
}
