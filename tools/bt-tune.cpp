// bt-tune: SPSA tuning of an engine's numeric options by refereed games.
#include <cstdio>

#include "tools/referee/descriptors.h"
#include "tools/tune/options.h"
#include "tools/tune/tune.h"

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return 2;
  TuneOptions options;
  const int status = parse_tune_options(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  prepare_referee_process();
  return run_tune(options, stdout);
}
