// bt-analyze: UCT values of every legal move of a position reached from the opening.
#include <cstdio>

#include "tools/drivers/drivers.h"

int main(int argc, char** argv) {
  return guarded_main("bt-analyze", [&] {
    AnalyzeOptions options;
    CLI::App app;
    add_analyze_options(app, options);
    const int status = parse_command_line(app, argc, argv, stdout, stderr);
    if (status >= 0) return status;
    return run_analyze(options);
  });
}
