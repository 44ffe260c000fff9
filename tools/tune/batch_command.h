// The launcher's command of a sharded step as /bin/sh runs it: the placeholders become
// references to the environment, never text the shell parses.
#pragma once
#include <string>

// The variable that holds the step's directory (an absolute path) while the launcher runs.
constexpr const char* kBatchDirVariable = "BT_TUNE_DIR";

// command with {shards} replaced by shards and each {dir} by a reference to BT_TUNE_DIR
// written for the quoting it stands in (bare, inside "...", inside '...', within $(...) or
// backquotes), so that the directory reaches the command as one word whatever it holds and
// however the placeholder is quoted: the shell expands a variable once and never parses what
// it held. \{dir} stays "{dir}".
std::string batch_command_text(const std::string& command, int shards);
