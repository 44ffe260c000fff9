// Results files read back as one match: the games of several files merged, the summary the
// referee prints, and bt-report's program over them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/referee/match.h"
#include "tools/referee/records.h"

struct MatchResults {
  std::string names[2];              // the first engine (moving first in odd games), the second
  std::vector<GameRecord> games;     // in game-number order
  std::vector<std::string> origins;  // "FILE:LINE" of each game
};

// Reads the files and merges their games in game-number order. False with a message for a
// file that cannot be read, a line that is not a record, a game whose players are not the two
// engines of the others, or a game number recorded twice.
bool load_results(const std::vector<std::string>& paths, MatchResults& results, std::string& error);

// The tally of the games, in game-number order.
MatchTally tally_results(const MatchResults& results);

// bt-report RESULTS.jsonl... [-o FILE.html]: prints the summary of the merged games, with the
// SPRT of the match the records name, and with -o writes the HTML report. Exit statuses: 0; 1
// when the files hold no game or the summary or report cannot be written; 2 for a bad command
// line or a file that cannot be read.
int report_main(int argc, const char* const* argv, FILE* out, FILE* err);
