// A whole match: the schedule of paired games, concurrency, running output, records, the
// early stop by SPRT, and the summary.
#pragma once
#include <cstdio>

#include "tools/referee/options.h"

// Exit status when a record, a log or the output could not be written during the match.
constexpr int kExitWriteFailed = 3;

// Runs the match with output on out; returns the exit status (see referee_usage()).
int run_referee(const RefereeOptions& options, FILE* out);
