// Merging results files: one match, each game once, and its summary.
#include "tools/referee/merge.h"

#include <algorithm>
#include <map>

#include "tools/referee/schedule.h"
#include "tools/referee/stats.h"

namespace {

// Joins the records of several results files into one match ordered by game number, and derives
// gaps and a summary from it. merge_results reads the files, holds each record against the first
// one's match, refuses repeated games, and only then sorts and hands the records over. The other
// functions work on that result: missing_games relies on its order, while the tally is rebuilt
// from the records on each call. Places are kept beside the records so that an error can say where
// a game was found.
struct Placed {
  GameRecord record;
  std::string where;  // "PATH:LINE"
};

// Names the games recorded more than once: their numbers, then where the first few are.
std::string duplicates_message(const std::map<int, std::vector<std::string>>& places) {
  // The map yields game numbers in ascending order, so comparing with the last range is enough to
  // join neighbours: 3, 4, 5, 9 become 3-5 and 9.
  std::vector<std::pair<int, int>> ranges;
  for (const auto& p : places) {
    if (!ranges.empty() && ranges.back().second + 1 == p.first) {
      ranges.back().second = p.first;
    } else {
      ranges.push_back({p.first, p.first});
    }
  }
  std::string message = std::to_string(places.size()) +
                        (places.size() == 1 ? " game is" : " games are") +
                        " recorded more than once: " + format_game_ranges(ranges);
  const size_t shown = 5;
  size_t k = 0;
  for (const auto& p : places) {
    if (k++ == shown) break;
    message += "\ngame " + std::to_string(p.first) + " in";
    for (size_t i = 0; i < p.second.size(); i++) message += (i > 0 ? ", " : " ") + p.second[i];
  }
  return message;
}

}  // namespace

bool merge_results(const std::vector<std::string>& paths, MergedResults& merged,
                   std::string& error) {
  merged = MergedResults();
  std::vector<Placed> all;
  for (const std::string& path : paths) {
    std::vector<GameRecord> records;
    std::vector<int> lines;
    // The line numbers run parallel to the records, index for index; a file that cannot be read
    // ends the merge with the reader's message.
    if (!read_results_file(path, records, error, &lines)) return false;
    for (size_t k = 0; k < records.size(); k++) {
      all.push_back({std::move(records[k]), path + ":" + std::to_string(lines[k])});
    }
  }
  if (all.empty()) {
    error = "no game records in the files given";
    return false;
  }
  // The first record read stands for the match. This refers into the vector, so it may be used
  // only until the sort below moves the elements.
  const Placed& reference = all.front();
  merged.match = reference.record.match;
  std::map<int, std::vector<std::string>> places;
  for (const Placed& p : all) {
    const GameRecord& r = p.record;
    const std::string game = p.where + ": game " + std::to_string(r.game);
    const std::string difference = match_difference(r.match, merged.match);
    if (!difference.empty()) {
      error = game + " belongs to another match than " + reference.where + ": " + difference;
      return false;
    }
    // The seats follow from the game number, so the names must match in that order: when first is
    // 1, names[0] of the record has to be the match's names[1].
    const int first = first_mover_engine(r.game);
    if (r.names[0] != merged.match.names[first] || r.names[1] != merged.match.names[1 - first]) {
      error = game + " has " + r.names[0] + " moving first against " + r.names[1] +
              "; in this match " + merged.match.names[first] + " moves first against " +
              merged.match.names[1 - first];
      return false;
    }
    // Records may state different match lengths; the largest counts, so 100 and 200 give 200, and
    // missing_games looks up to there.
    merged.games = std::max(merged.games, r.matchGames);
    places[r.game].push_back(p.where);
  }
  // Leaves only the games found more than once. erase returns the next entry, as the erased
  // iterator can no longer be advanced.
  for (auto it = places.begin(); it != places.end();) {
    it = it->second.size() > 1 ? std::next(it) : places.erase(it);
  }
  if (!places.empty()) {
    error = duplicates_message(places);
    return false;
  }
  // Game numbers are unique by now, so the order does not depend on the order of the files.
  std::sort(all.begin(), all.end(),
            [](const Placed& a, const Placed& b) { return a.record.game < b.record.game; });
  merged.records.reserve(all.size());
  for (Placed& p : all) merged.records.push_back(std::move(p.record));
  return true;
}

// One pass over the sorted records: with games 1, 2 and 5 of 8, the gap before 5 gives 3-4 and the
// tail gives 6-8. Without records the whole match is one range.
std::vector<std::pair<int, int>> missing_games(const MergedResults& merged) {
  std::vector<std::pair<int, int>> ranges;
  int next = 1;  // the first game not yet accounted for
  for (const GameRecord& r : merged.records) {
    if (r.game > next) ranges.push_back({next, r.game - 1});
    next = r.game + 1;
  }
  if (next <= merged.games) ranges.push_back({next, merged.games});
  return ranges;
}

std::string format_game_ranges(const std::vector<std::pair<int, int>>& ranges, size_t limit) {
  std::string text;
  for (size_t k = 0; k < ranges.size() && k < limit; k++) {
    if (k > 0) text += ", ";
    text += std::to_string(ranges[k].first);
    if (ranges[k].second != ranges[k].first) text += "-" + std::to_string(ranges[k].second);
  }
  // Counts the ranges left out, not their games: five ranges with a limit of 2 end in "and 3 more
  // ranges".
  if (ranges.size() > limit) {
    text += ", and " + std::to_string(ranges.size() - limit) + " more ranges";
  }
  return text;
}

MatchTally merged_tally(const MergedResults& merged) {
  // Named in the match's order, not in the seat order of a record, which changes with the first
  // mover.
  MatchTally tally(merged.match.names[0], merged.match.names[1]);
  for (const GameRecord& r : merged.records) tally.add(r);
  return tally;
}

std::vector<std::string> summary_lines(const MergedResults& merged) {
  std::vector<std::string> lines = {"Summary:"};
  for (std::string& line : merged_tally(merged).summary(merged.match.sprt)) {
    lines.push_back(std::move(line));
  }
  return lines;
}

bool sprt_decided(const MergedResults& merged) {
  if (!merged.match.sprt.enabled) return false;
  const MatchTally tally = merged_tally(merged);
  return sprt_decide(merged.match.sprt, tally.wins(), tally.losses()) != SprtDecision::kContinue;
}
