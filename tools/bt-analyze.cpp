// bt-analyze: UCT values of every legal move of a position reached from the opening.
#include <cstdio>
#include <string>

#include "tools/drivers/drivers.h"

int main(int argc, char** argv) {
  AnalyzeOptions options;
  std::string why;
  if (!parse_analyze_args(argc, argv, options, why)) {
    fprintf(stderr, "bt-analyze: %s\n%s", why.c_str(), kAnalyzeUsage);
    return 2;
  }
  if (options.help) {
    fputs(kAnalyzeUsage, stdout);
    return 0;
  }
  return run_analyze(options);
}
