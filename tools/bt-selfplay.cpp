// bt-selfplay: whole local games between two UCT players on Breakthrough.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/drivers/drivers.h"

int main(int argc, char** argv) {
  SelfplayOptions options;
  std::string why;
  if (!parse_selfplay_args(argc, argv, options, why)) {
    fprintf(stderr, "bt-selfplay: %s\n%s", why.c_str(), kSelfplayUsage);
    return 2;
  }
  if (options.help) {
    fputs(kSelfplayUsage, stdout);
    return 0;
  }
  return run_selfplay(options, isatty(STDOUT_FILENO) != 0);
}
