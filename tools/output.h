// What the tools write out: text fit for HTML, whole files, and the directories that hold them.
#pragma once
#include <string>

// text with & < > " ' written as character references, fit for an element or an attribute.
std::string html_escape(const std::string& text);

// Makes path and every missing directory above it. False with the reason in error when one
// cannot be made or path is not a directory.
bool make_dirs(const std::string& path, std::string& error);

// Writes all of text to fd, again after interruptions; false with errno set (EIO when the
// file takes no more).
bool write_all(int fd, const std::string& text);

// Writes text to a new file of its own beside path (O_EXCL and O_NOFOLLOW never open what
// someone else put there), flushes it to the disk and renames it over path, so that a reader
// finds the old file or the new one whole. 0, or the errno of the step that failed (the new
// file then removed).
int replace_file(const std::string& path, const std::string& text);
