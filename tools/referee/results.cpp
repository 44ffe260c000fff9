// Results files read back.
#include "tools/referee/results.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "tools/referee/protocol.h"
#include "tools/referee/schedule.h"
#include "utils/files.h"

namespace {

// "game 2 is recorded twice: a:2 and b:3", "game 5 is recorded 3 times: a:1, a:4 and b:1".
std::string recorded_more_than_once(int game, const std::vector<std::string>& places) {
  std::string line =
      "game " + std::to_string(game) + " is recorded " +
      (places.size() == 2 ? std::string("twice") : std::to_string(places.size()) + " times") + ": ";
  for (size_t k = 0; k < places.size(); k++) {
    if (k > 0) line += k + 1 == places.size() ? " and " : ", ";
    line += places[k];
  }
  return line;
}

}  // namespace

bool load_results(const std::vector<std::string>& paths, MatchResults& results,
                  std::string& error) {
  results = MatchResults();
  struct Entry {
    GameRecord record;
    std::string origin;
  };
  std::vector<Entry> all;
  for (const std::string& path : paths) {
    std::vector<GameRecord> records;
    std::vector<int> lines;
    if (!read_results_file(path, records, error, &lines)) return false;
    for (size_t k = 0; k < records.size(); k++) {
      all.push_back({std::move(records[k]), escape_bytes(path) + ":" + std::to_string(lines[k])});
    }
  }
  if (all.empty()) return true;
  // The first record names the match; every other must be a game of it.
  const MatchIdentity& match = all.front().record.match;
  for (const Entry& e : all) {
    const GameRecord& r = e.record;
    const std::string game = e.origin + ": game " + std::to_string(r.game);
    const std::string difference = match_difference(r.match, match);
    if (!difference.empty()) {
      error = game + " belongs to another match than " + all.front().origin + ": " + difference;
      return false;
    }
    const bool ours = (r.names[0] == match.names[0] && r.names[1] == match.names[1]) ||
                      (r.names[0] == match.names[1] && r.names[1] == match.names[0]);
    if (!ours) {
      error = game + " is between " + r.names[0] + " and " + r.names[1] + ", not " +
              match.names[0] + " and " + match.names[1];
      return false;
    }
    const int first = first_mover_engine(r.game);
    if (r.names[0] != match.names[first]) {
      error = game + " has " + r.names[0] + " moving first; in this match " + match.names[first] +
              " does";
      return false;
    }
    results.matchGames = std::max(results.matchGames, r.matchGames);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.record.game < b.record.game; });
  std::vector<std::pair<int, int>> twice;  // games recorded more than once, as ranges
  std::vector<std::string> where;          // the places of the first few of them
  for (size_t k = 0; k < all.size();) {
    size_t end = k + 1;
    while (end < all.size() && all[end].record.game == all[k].record.game) end++;
    if (end - k > 1) {
      const int g = all[k].record.game;
      if (!twice.empty() && twice.back().second + 1 == g) {
        twice.back().second = g;
      } else {
        twice.push_back({g, g});
      }
      std::vector<std::string> places;
      for (size_t i = k; i < end; i++) places.push_back(all[i].origin);
      if (where.size() < 5) where.push_back(recorded_more_than_once(g, places));
    }
    k = end;
  }
  if (!twice.empty()) {
    size_t count = 0;
    for (const auto& range : twice) count += static_cast<size_t>(range.second - range.first + 1);
    error = std::to_string(count) + (count == 1 ? " game is" : " games are") +
            " recorded more than once: " + format_game_ranges(twice);
    for (const std::string& line : where) error += "\n" + line;
    return false;
  }
  results.match = match;
  // Shown names: what a file holds reaches the terminal escaped, as engine lines do.
  for (int k = 0; k < 2; k++) results.names[k] = escape_bytes(match.names[k]);
  for (Entry& e : all) {
    for (std::string& name : e.record.names) name = escape_bytes(name);
    results.games.push_back(std::move(e.record));
    results.origins.push_back(std::move(e.origin));
  }
  return true;
}

std::vector<std::pair<int, int>> missing_games(const MatchResults& results) {
  std::vector<std::pair<int, int>> ranges;
  int next = 1;  // the first game not yet accounted for
  for (const GameRecord& r : results.games) {
    if (r.game > next) ranges.push_back({next, r.game - 1});
    next = r.game + 1;
  }
  if (next <= results.matchGames) ranges.push_back({next, results.matchGames});
  return ranges;
}

std::string format_game_ranges(const std::vector<std::pair<int, int>>& ranges, size_t limit) {
  std::string text;
  for (size_t k = 0; k < ranges.size() && k < limit; k++) {
    if (k > 0) text += ", ";
    text += std::to_string(ranges[k].first);
    if (ranges[k].second != ranges[k].first) text += "-" + std::to_string(ranges[k].second);
  }
  if (ranges.size() > limit) {
    text += ", and " + std::to_string(ranges.size() - limit) + " more ranges";
  }
  return text;
}

bool sprt_decided(const MatchResults& results) { return tally_results(results).sprtDecided(); }

MatchTally tally_results(const MatchResults& results) {
  MatchTally tally(results.names[0], results.names[1], results.match.sprt);
  for (const GameRecord* r : counting_order(results.games)) tally.add(*r);
  return tally;
}

bool read_records(const std::string& path, const MatchIdentity& match, int games, int shard,
                  int shardCount, std::vector<GameRecord>& records, std::string& error,
                  bool anyModel) {
  std::vector<int> lines;
  if (!read_results_file(path, records, error, &lines)) return false;
  MatchIdentity wanted = match;
  if (anyModel && !records.empty()) wanted.sprt.model = records.front().match.sprt.model;
  std::set<int> numbers;
  for (size_t k = 0; k < records.size(); k++) {
    const GameRecord& r = records[k];
    const std::string where = escape_bytes(path) + ":" + std::to_string(lines[k]) + ": game " +
                              std::to_string(r.game) + " ";
    const std::string difference = match_difference(r.match, wanted);
    if (!difference.empty()) {
      error = where + "belongs to another match: " + difference;
    } else if (r.game > games) {
      error = where + "lies beyond the " + std::to_string(games) + " games of the match";
    } else if (shard_of_game(r.game, shardCount) != shard) {
      error = where + "belongs to shard " + std::to_string(shard_of_game(r.game, shardCount)) +
              " of " + std::to_string(shardCount) + ", not " + std::to_string(shard);
    } else if (!numbers.insert(r.game).second) {
      error = where + "recorded twice";
    } else {
      continue;
    }
    records.clear();
    return false;
  }
  return true;
}

bool read_results_prefix(const std::string& path, long long bytes, std::vector<GameRecord>& records,
                         std::string& error) {
  records.clear();
  // Nothing to take: a results file that is a FIFO or a device is never read here, where
  // reading would take what its reader is owed.
  if (bytes <= 0) return true;
  InputFile in;
  std::string line, why;
  if (!in.open(path, kResultsLimit, why)) {
    error = "cannot read " + escape_bytes(why);
    return false;
  }
  while (in.offset() < bytes) {
    const InputFile::Line got = in.next_line(line, why);
    if (got == InputFile::Line::kEnd) break;
    if (got == InputFile::Line::kError) {
      error = "cannot read " + escape_bytes(why);
      return false;
    }
    // Past the bytes, or without its newline yet: a record still being written.
    if (in.offset() > bytes || in.cut()) break;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    GameRecord r;
    if (!record_from_json(line, r, why)) {
      error = escape_bytes(path) + ":" + std::to_string(in.line_number()) +
              ": not a game record: " + why;
      return false;
    }
    records.push_back(std::move(r));
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return !a.empty() && !b.empty() && stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
