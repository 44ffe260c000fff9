// bt-tune: SPSA tuning of an engine's numeric options by refereed games.
#include <cstdio>

#include "tools/referee/descriptors.h"
#include "tools/referee/game.h"
#include "tools/support/cli.h"
#include "tools/tune/options.h"
#include "tools/tune/tune.h"
#include "utils/files.h"

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return 2;
  return guarded_main("bt-tune", [&] {
    TuneOptions options;
    const int status = parse_tune_options(argc, argv, options, stdout, stderr);
    if (status >= 0) return status;
    prepare_referee_process();
    // A state file that never ends (a FIFO, a device) stops being read at SIGTERM too.
    set_read_interrupt(&referee_interrupt);
    return run_tune(options, stdout);
  });
}
