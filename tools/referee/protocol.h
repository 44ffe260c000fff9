// The referee's side of the line protocol: move lines, name lines, and engine commands split
// into words.
#pragma once
#include <string>
#include <vector>

// Move lines and the words of a line.
#include "breakthrough/rules/Notation.h"

// The name of a "#name NAME" line (one word after the tag); false for any other line.
bool parse_name_line(const std::string& line, std::string& name);

// A name the protocol can carry: non-empty, no white space or control characters.
bool usable_name(const std::string& name);

// escape_bytes and its kin: how every tool quotes outside text.
#include "tools/support/output.h"

// Splits a command as a shell splits plain words: white space separates words, single quotes
// keep everything literally, double quotes keep everything but \" and \\ literally, and a
// backslash outside quotes takes the next character literally. No expansion of any kind.
// False with a message in error for an unterminated quote or a trailing backslash.
bool split_command(const std::string& command, std::vector<std::string>& words, std::string& error);

// Replaces every "{name}" in each word.
std::vector<std::string> substitute_name(const std::vector<std::string>& words,
                                         const std::string& name);

// The full path of an executable: words with a slash are checked as they are, other words
// are looked up in PATH. False with a message when nothing executable is found.
bool resolve_program(const std::string& program, std::string& path, std::string& error);
