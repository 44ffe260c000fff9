// The tools' command lines: CLI11 apps that answer --help and --version, one number reader for
// every option, one way to end on a bad command line and one on a failure nothing else caught.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "utils/parse_number.h"

// "bt-report 0.1.0 (commit 1a2b3c4)": the project's version and the commit it was built from.
std::string version_text(const std::string& program);

// An app named for the program, with --version added.
void setup_app(CLI::App& app, const std::string& program);

// Parses argv. Returns -1 to go on; otherwise the status to exit with: 0 after printing the
// help or the version on out, 2 after "PROGRAM: WHAT" and a pointer to --help on err.
int parse_command_line(CLI::App& app, int argc, const char* const* argv, FILE* out, FILE* err);

// Splits "key=value" words, such as those of --engine and --sprt, keeping their order. False
// with the word in bad when a word has no '='.
bool split_settings(const std::vector<std::string>& words,
                    std::vector<std::pair<std::string, std::string>>& settings, std::string& bad);

// Checks of a number option's word, run before CLI11 converts it: the whole word a decimal
// number within [low, high]. Whole numbers take digits only (no sign, no base prefix, nothing
// past the range); reals take what strtod reads, never NaN or an infinity outside the range.
CLI::Validator whole_range(unsigned long long low, unsigned long long high);
CLI::Validator real_range(double low, double high);

// Check of a time option's word, as parse_duration reads it: "75ms", "2s", "1.5s", or a bare
// number in bare's unit, within [low, high] in that unit (above low when above_low); a refusal
// says "needs NEEDS, not 'WORD'". A word with a unit is rewritten as the bare number it stands
// for, so the option reads it as before: give it to the option's transform, not its check.
CLI::Validator time_range(TimeUnit bare, double low, double high, const std::string& needs,
                          bool above_low = false);
// "seconds" or "milliseconds": what a time option's bare number counts, for its help.
const char* bare_unit_name(TimeUnit bare);

// Runs body, turning what it throws into "PROGRAM: out of memory" or "PROGRAM: WHAT" on
// standard error and status 2, so that no program ends in an abort.
template <typename Body>
int guarded_main(const char* program, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "%s: out of memory\n", program);
  } catch (const std::exception& e) {
    fprintf(stderr, "%s: %s\n", program, e.what());
  }
  fflush(stderr);
  return 2;
}
