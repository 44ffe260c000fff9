// The HTML report of a tuning run: each parameter's trajectory as an inline SVG, the values
// now and the games played.
#pragma once
#include <string>

#include "tools/tune/options.h"
#include "tools/tune/state.h"

// One page that loads nothing from elsewhere and runs no script.
std::string tune_report(const TuneOptions& options, const TuneState& state);
