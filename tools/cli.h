// The tools' command lines: CLI11 apps that answer --help and --version, and one way to end
// on a bad command line.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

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
