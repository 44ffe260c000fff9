// bt-referee: engine-versus-engine Breakthrough matches on one machine.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "tools/cli.h"
#include "tools/referee/descriptors.h"
#include "tools/referee/game.h"
#include "tools/referee/match.h"
#include "tools/referee/options.h"

namespace {

void on_signal(int sig) {
  // The first signal stops the match; the games notice it within a poll interval.
  int expected = 0;
  referee_interrupt.compare_exchange_strong(expected, sig);
}

}  // namespace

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
  // Each engine holds four descriptors of the referee's: many games at once need more than
  // the usual soft limit.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Failed writes come back as errors, for the match to stop with a message.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return run_referee(options, stdout);
}
