// bt-baseline: a random or greedy sparring engine for the referee.
#include <cstdio>

#include "tools/baseline/engine.h"
#include "tools/support/cli.h"

int main(int argc, char** argv) {
  return guarded_main("bt-baseline",
                      [&] { return baseline_main(argc, argv, stdin, stdout, stderr); });
}
