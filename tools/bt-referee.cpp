// bt-referee: engine-versus-engine Breakthrough matches on one machine.
#include <cstdio>
#include <string>

#include "tools/cli.h"
#include "tools/referee/descriptors.h"
#include "tools/referee/match.h"
#include "tools/referee/options.h"

int main(int argc, char** argv) {
  // A closed standard output would be taken by the results file, and the running output
  // written among the records.
  if (!open_standard_descriptors()) return 2;
  RefereeOptions options;
  std::string error;
  if (!parse_referee_options(argc, argv, options, error)) {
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
  prepare_referee_process();
  return run_referee(options, stdout);
}
