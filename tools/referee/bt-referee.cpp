// bt-referee: engine-versus-engine Breakthrough matches on one machine.
#include <cstdio>
#include <string>

#include "tools/referee/descriptors.h"
#include "tools/referee/game.h"
#include "tools/referee/match.h"
#include "tools/referee/options.h"
#include "tools/support/cli.h"

int main(int argc, char** argv) {
  return guarded_main("bt-referee", [&] {
    // A closed standard output would be taken by the results file, and the running output
    // written among the records.
    if (!open_standard_descriptors()) return 2;
    // Before the options: reading them reads the openings file, which a signal must be able
    // to stop like any other wait of the referee's.
    prepare_referee_process();
    RefereeOptions options;
    std::string error;
    if (!parse_referee_options(argc, argv, options, error)) {
      const int sig = referee_interrupt.load();
      if (sig != 0) {
        fprintf(stderr, "bt-referee: interrupted by signal %d: %s\n", sig, error.c_str());
        return 128 + sig;
      }
      fprintf(stderr, "bt-referee: %s\nRun bt-referee --help for the options.\n", error.c_str());
      return 2;
    }
    if (options.help) {
      fputs(referee_usage().c_str(), stdout);
      return 0;
    }
    if (options.version) {
      printf("%s\n", version_text("bt-referee").c_str());
      return 0;
    }
    return run_referee(options, stdout);
  });
}
