// Results files read back: the records of an earlier run to resume, and the files of a match
// (its shards, or runs of it) merged as one.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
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

struct MatchResults {
  std::vector<std::string> names;    // the match's engines in its order, escaped
  std::vector<GameRecord> games;     // in game-number order
  std::vector<std::string> origins;  // "FILE:LINE" of each game
  MatchIdentity match;               // the match every game belongs to
  int matchGames = 0;                // its number of games: the largest its records name
};

// The games of results files (shards of a match, or runs of it, in any order) without holding
// them: read() checks every record as load_results does and keeps only its numbers and where
// its line lies, a few tens of bytes a game; visit() then reads the records again one at a
// time. The lines of an input that cannot be read twice (a FIFO, a device) are kept in an
// unlinked temporary file in $TMPDIR (or /tmp), or in memory when none can be made there.
class ResultsIndex {
 public:
  ResultsIndex() = default;
  ~ResultsIndex();
  ResultsIndex(const ResultsIndex&) = delete;
  ResultsIndex& operator=(const ResultsIndex&) = delete;

  // False with load_results's message when the files cannot be read or do not make one match.
  bool read(const std::vector<std::string>& paths, std::string& error);

  size_t size() const { return keys_.size(); }
  // The match's engines in its order, escaped; none without a game.
  size_t engines() const { return names_.size(); }
  const std::string& name(size_t engine) const { return names_[engine]; }
  // The match every game belongs to, and its number of games: the largest its records name.
  const MatchIdentity& match() const { return match_; }
  int matchGames() const { return matchGames_; }
  // The games from 1 to matchGames() that have no record, as ranges [first, last].
  std::vector<std::pair<int, int>> missing() const;

  enum class Order {
    kGame,      // by game number
    kCounting,  // as the referee counted them (counting_order)
  };
  // Calls visit with each record, its names escaped, and its "FILE:LINE". False with a
  // message when a file no longer holds what read() found in it.
  bool visit(Order order, const std::function<void(const GameRecord&, const std::string&)>& visit,
             std::string& error);

 private:
  struct Key {
    int32_t game, counted, line;
    uint32_t length;  // of the line, without its newline
    int64_t offset;   // of the line, in its file or in the spool
    int32_t file;     // index into sources_
  };
  struct Source {
    std::string path;
    bool spooled = false;  // its lines are in the spool (or in memory)
    int fd = -1;           // kept open to be read again; -1 when spooled or closed
    dev_t device = 0;      // a file closed is opened again only if it is still this one
    ino_t inode = 0;
  };

  void reset();
  // Reads the records of one file into keys_; false with a message.
  bool read_source(const std::string& path, std::string& error);
  // Takes the match from the first record, and keeps in misfit_ the first that is no game of it.
  void fit(const GameRecord& r, const Key& key);
  // Once keys_ is in game-number order: false naming the games recorded more than once.
  bool each_game_once(std::string& error) const;
  bool spool(const std::string& line, Key& key, std::string& error);
  bool line_of(const Key& key, std::string& line, std::string& error);
  std::string origin(const Key& key) const;
  void close_all();

  std::vector<Source> sources_;
  std::vector<Key> keys_;  // in game-number order once read
  int spool_ = -1;         // the unlinked file the lines of unseekable inputs are copied to
  int64_t spoolSize_ = 0;
  bool inMemory_ = false;  // no spool could be made: the lines are in memory_
  std::string memory_;
  std::vector<std::string> names_;
  MatchIdentity match_;
  int matchGames_ = 0;
  std::string firstOrigin_;  // "FILE:LINE" of the first record, which names the match
  std::string misfit_;       // the first record that does not fit the match, while reading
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
