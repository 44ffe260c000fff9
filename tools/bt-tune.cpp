// bt-tune: SPSA tuning of an engine's numeric options by refereed games.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

#include "tools/referee/descriptors.h"
#include "tools/referee/game.h"
#include "tools/tune/options.h"
#include "tools/tune/tune.h"

namespace {

void on_signal(int sig) {
  // The first signal stops the batch; its games notice it within a poll interval.
  int expected = 0;
  referee_interrupt.compare_exchange_strong(expected, sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return 2;
  TuneOptions options;
  const int status = parse_tune_options(argc, argv, options, stdout, stderr);
  if (status >= 0) return status;
  // Each engine holds four descriptors: many games at once need more than the usual limit.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return run_tune(options, stdout);
}
