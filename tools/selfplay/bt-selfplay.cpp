// bt-selfplay: whole local games between two UCT players on Breakthrough.
#include <unistd.h>

#include <cstdio>

#include "tools/drivers/drivers.h"

int main(int argc, char** argv) {
  return guarded_main("bt-selfplay", [&] {
    SelfplayOptions options;
    CLI::App app;
    add_selfplay_options(app, options);
    const int status = parse_command_line(app, argc, argv, stdout, stderr);
    if (status >= 0) return status;
    return run_selfplay(options, isatty(STDOUT_FILENO) != 0);
  });
}
