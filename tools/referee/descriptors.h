// The standard descriptors of the referee's programs, made sure of at start.
#pragma once

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no file opened later can
// take one of them and receive what is meant for standard output or error. False when
// /dev/null cannot be opened.
bool open_standard_descriptors();
