// The one escape for outside text quoted in a message or a record: file names, lines of a
// file, an engine's output. The client and every tool quote such text through it.
#pragma once
#include <cstddef>
#include <string>

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when none does.
size_t utf8_sequence_length(const std::string& text, size_t i);

// Outside text (a line of a file, an engine's output, a command) made safe for a terminal and a
// record, and reversible: a backslash becomes \\, a control character (C1 included) or a byte
// outside valid UTF-8 becomes \xNN; everything else stays. Every message that quotes a file's
// text or a name it was given goes through it.
std::string escape_bytes(const std::string& text);
// text escaped and in single quotes, as a message names a file or a word it was given.
std::string quoted_text(const std::string& text);
// A word of a file as a message quotes it: escaped, and past `most` bytes cut with "...".
std::string escape_word(const std::string& word, size_t most = 40);
// Undoes escape_bytes; a backslash that starts no escape is kept as it is.
std::string unescape_bytes(const std::string& text);
