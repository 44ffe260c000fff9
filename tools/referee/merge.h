// Results files of one match read as one: the union of their games, checked to be games of
// one match with each game recorded once, and the summary a single run would end with.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/referee/match.h"
#include "tools/referee/records.h"

struct MergedResults {
  MatchIdentity match;
  int games = 0;                    // the match's number of games: the largest its records name
  std::vector<GameRecord> records;  // every game once, in the order of their numbers
};

// Reads the files (shards of a match, runs of it, in any order) and merges their records.
// False with a message when a file cannot be read or holds a line that is not a record, when
// no file holds a record, when records of different matches meet (both places are named with
// what differs), when a record does not fit its match (players or colours), or when a game
// is recorded more than once (each such game named by number, and where it is recorded).
bool merge_results(const std::vector<std::string>& paths, MergedResults& merged,
                   std::string& error);

// The games from 1 to merged.games that have no record, as ranges [first, last].
std::vector<std::pair<int, int>> missing_games(const MergedResults& merged);
// "5, 9-12, 20"; past `limit` ranges the rest is counted: "..., and 7 more ranges".
std::string format_game_ranges(const std::vector<std::pair<int, int>>& ranges, size_t limit = 20);

// The tally of the merged games, seen from the match's first engine.
MatchTally merged_tally(const MergedResults& merged);
// What the referee prints at the end of a run that played these games: "Summary:" and the
// summary lines of the tally.
std::vector<std::string> summary_lines(const MergedResults& merged);
// Whether the match has an SPRT and its games cross one of the bounds, so that the games
// after them were rightly never played.
bool sprt_decided(const MergedResults& merged);
