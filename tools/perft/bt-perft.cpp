// bt-perft DEPTH [MOVE ...]: leaf counts of the game tree from the opening after the moves.
#include <cstdio>
#include <string>
#include <vector>

#include "breakthrough/rules/Notation.h"
#include "tools/perft/perft.h"
#include "tools/support/cli.h"
#include "utils/Timer.h"

// Plays the given moves from the opening, then counts the leaves at every depth from 1 to the one
// asked for. A move that cannot be played ends the run with status 2 before any counting.
int main(int argc, char** argv) {
  int depth = 0;
  std::vector<std::string> moves;
  CLI::App app;
  setup_app(app, "bt-perft");
  app.description("Counts the leaves of the game tree from the opening after the moves.");
  app.add_option("DEPTH", depth, "depth of the tree, 1 to 20")
      ->required()
      ->check(CLI::Range(1, 20));
  app.add_option("MOVE", moves,
                 "source and destination squares, e.g. f2e3 (seat 0 starts on ranks 1-2)");
  const int status = parse_command_line(app, argc, argv, stdout, stderr);
  // Zero or more is an exit status and ends the run here; only a negative value goes on to the
  // count.
  if (status >= 0) return status;

  BreakthroughPosition state;
  state.setOpening();
  std::string bad;
  if (!apply_move_texts(state, moves, bad)) {
    fprintf(stderr, "bt-perft: illegal or malformed move '%s'\n", bad.c_str());
    return 2;
  }
  Timer timer;
  timer.StartTimer();
  uint64_t applied = 0;
  // Each depth starts again from the same position, which perft restores. The applied count runs
  // on over all depths, as the timer does, so the rate covers both alike.
  for (int d = 1; d <= depth; d++) {
    printf("depth %d: %llu\n", d, static_cast<unsigned long long>(perft(state, d, &applied)));
    fflush(stdout);
  }
  double seconds = timer.EndTimer();
  printf("total %.3f s, %llu moves applied, %.0f nodes per second\n", seconds,
         static_cast<unsigned long long>(applied), seconds > 0 ? applied / seconds : 0.0);
  return 0;
}
