// The process set-up of the programs that referee games: the standard descriptors made sure
// of, the limits and the signals.
#pragma once

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no file opened later can
// take one of them and receive what is meant for standard output or error. False when
// /dev/null cannot be opened.
bool open_standard_descriptors();

// Raises the soft limit of open files to the hard one (each engine holds four descriptors of
// the referee's, so many games at once need more than the usual limit), ignores SIGPIPE and
// SIGXFSZ (failed writes come back as errors, for the match to stop with a message), and makes
// the first SIGINT or SIGTERM set referee_interrupt, which the games notice within a poll
// interval and which ends every read of an input (set_read_interrupt).
void prepare_referee_process();
