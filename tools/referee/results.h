// Results files read back: the records of an earlier run to resume, and the files of a match
// (its shards, or runs of it) merged as one.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/referee/records.h"
#include "tools/referee/tally.h"

// Reads records written by an earlier run of shard `shard` of `shardCount` of the match (1 of
// 1: the whole match) with `games` games. False with a message on a bad line, a game of
// another match, beyond the games or of another shard, or a number given twice. With
// anyModel the records' SPRT may have another model than match's, the same in all of them.
bool read_records(const std::string& path, const MatchIdentity& match, int games, int shard,
                  int shardCount, std::vector<GameRecord>& records, std::string& error,
                  bool anyModel = false);

// Whether the two paths name one existing file, under whatever names.
bool same_file(const std::string& a, const std::string& b);

// The records in the first `bytes` bytes of a results file that may be growing: a line that
// reaches past them or lacks its newline is one being written, and is left out. False with
// "PATH:LINE: ..." for a line that is not a record.
bool read_results_prefix(const std::string& path, long long bytes, std::vector<GameRecord>& records,
                         std::string& error);

struct MatchResults {
  std::string names[2];              // the first engine (moving first in odd games), the second
  std::vector<GameRecord> games;     // in game-number order
  std::vector<std::string> origins;  // "FILE:LINE" of each game
  MatchIdentity match;               // the match every game belongs to
  int matchGames = 0;                // its number of games: the largest its records name
};

// Reads the files (shards of a match, or runs of it, in any order) and merges their games in
// game-number order. False with a message for a file that cannot be read, a line that is not
// a record, a game of another match than the first record's (both places and the first
// difference are named), a game whose players or colours do not fit the match, or games
// recorded more than once (each named by number, with where it is recorded).
bool load_results(const std::vector<std::string>& paths, MatchResults& results, std::string& error);

// The games from 1 to results.matchGames that have no record, as ranges [first, last].
std::vector<std::pair<int, int>> missing_games(const MatchResults& results);
// "5, 9-12, 20"; past `limit` ranges the rest is counted: "..., and 7 more ranges".
std::string format_game_ranges(const std::vector<std::pair<int, int>>& ranges, size_t limit = 20);
// Whether the match has an SPRT that its games decide, so that the games after the decision
// were rightly never played.
bool sprt_decided(const MatchResults& results);

// The tally of the games under the match's SPRT, in the order the referee counted them
// (counting_order).
MatchTally tally_results(const MatchResults& results);
