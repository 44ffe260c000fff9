// What the tools write out: text fit for HTML, and the directories that hold their files.
#pragma once
#include <string>

// text with & < > " ' written as character references, fit for an element or an attribute.
std::string html_escape(const std::string& text);

// Makes path and every missing directory above it. False with the reason in error when one
// cannot be made or path is not a directory.
bool make_dirs(const std::string& path, std::string& error);
