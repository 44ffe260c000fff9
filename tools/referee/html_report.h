// The HTML report of a match: one self-contained file (no script, font or style from
// elsewhere) with the summary, plots of the score, the Elo estimate, time per move and peak
// memory, charts of the pair statistics, a table of every game, and each game replayable on a
// board from the positions the report holds. Its stylesheet and script are report/report.css
// and report/report.js, compiled in.
#pragma once
#include <string>
#include <vector>

#include "tools/referee/results.h"
#include "tools/referee/stats.h"

// The report's text for the games of results (names and games as load_results gives them).
std::string html_report(const MatchResults& results, const SprtSettings& sprt);

// Whether the report may be written to path: false with a message when path is one of the
// inputs (the same file under any name), or something that the report may neither replace nor
// be written into.
bool check_report_path(const std::string& path, const std::vector<std::string>& inputs,
                       std::string& error);

// Writes the report to path through a new file beside it that is then renamed over it, so
// that a reader never sees half a report; a FIFO or a character device at path is written into
// instead, and anything else that is not a regular file is left alone. False with a message
// when it cannot be written.
bool write_html_report(const std::string& path, const MatchResults& results,
                       const SprtSettings& sprt, std::string& error);
