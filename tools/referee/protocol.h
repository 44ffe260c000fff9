// The referee's side of the line protocol: move lines, name lines, and engine commands split
// into words.
#pragma once
#include <string>
#include <vector>

// Move lines and the words of a line.
#include "breakthrough/Notation.h"

// The name of a "#name NAME" line (one word after the tag); false for any other line.
bool parse_name_line(const std::string& line, std::string& name);

// A name the protocol can carry: non-empty, no white space or control characters.
bool usable_name(const std::string& name);

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when none does.
size_t utf8_sequence_length(const std::string& text, size_t i);

// An engine's line made safe for a terminal and a record, and reversible: a backslash
// becomes \\, a control character (C1 included) or a byte outside valid UTF-8 becomes \xNN;
// everything else stays.
std::string escape_bytes(const std::string& text);
// Undoes escape_bytes; a backslash that starts no escape is kept as it is.
std::string unescape_bytes(const std::string& text);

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
