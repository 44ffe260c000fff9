// What every player program of a match shares: its exit statuses and the rule for its name.
#pragma once
#include "utils/lines.h"

// Exit statuses besides 0 after FINAL (or --help, --version) and 1 for a BEGIN line without
// the player's name. The server's input ended before the match was over.
constexpr int kExitInputClosed = 3;
// A name that can never be recognised in a BEGIN line, or a bad command line (for the client:
// a first argument of two dashes that is not --help or --version, or a bad option after the
// name).
constexpr int kExitBadName = 2;
// A protocol line could not be written to the server.
constexpr int kExitOutputFailed = 4;
// The player's side had no move in a position it had to move in.
constexpr int kExitNoMove = 5;
// The client's records of --record could not be written once the game was over.
constexpr int kExitRecordsFailed = 6;
// Memory ran out, or something else nothing caught was thrown (the client's main says which).
constexpr int kExitNoMemory = 7;

// The longest name that fits a BEGIN line ("BEGIN BREAKTHROUGH " + name + " " + a one-letter
// opponent) within the longest line kept.
constexpr int kMaxNameLength = kMaxLineLength - 19 - 2;

// Empty when the name is usable, else the reason it can never be recognised in BEGIN.
const char* name_problem(const char* candidate);
