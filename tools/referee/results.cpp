// Results files read back.
#include "tools/referee/results.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tools/referee/protocol.h"
#include "tools/referee/schedule.h"
#include "utils/files.h"

namespace {

// "game 2 is recorded twice: a:2 and b:3", "game 5 is recorded 3 times: a:1, a:4 and b:1".
std::string recorded_more_than_once(int game, const std::vector<std::string>& places) {
  // Two places read "twice"; any other count is written as a number followed by "times". The
  // caller passes at least two places.
  std::string line =
      "game " + std::to_string(game) + " is recorded " +
      (places.size() == 2 ? std::string("twice") : std::to_string(places.size()) + " times") + ": ";
  for (size_t k = 0; k < places.size(); k++) {
    // The last place is joined by " and " and those between by ", ", so three places read "a:1,
    // a:4 and b:1".
    if (k > 0) line += k + 1 == places.size() ? " and " : ", ";
    line += places[k];
  }
  return line;
}

// The games from 1 to matchGames that none of games (in game-number order) holds, as ranges.
template <typename Games>
std::vector<std::pair<int, int>> gaps(const Games& games, int matchGames) {
  // One pass suffices because the games come in rising order. For games 2, 3 and 6 of 8: game 2
  // leaves 1-1 open before it, game 6 leaves 4-5, and the end leaves 7-8. A repeated number adds
  // no range.
  std::vector<std::pair<int, int>> ranges;
  int next = 1;  // the first game not yet accounted for
  for (const auto& g : games) {
    if (g.game > next) ranges.push_back({next, g.game - 1});
    next = g.game + 1;
  }
  if (next <= matchGames) ranges.push_back({next, matchGames});
  return ranges;
}

}  // namespace

ResultsIndex::~ResultsIndex() { close_all(); }

// Each descriptor becomes -1 once closed, so a second call, as by reset() and then the destructor,
// closes nothing twice.
void ResultsIndex::close_all() {
  for (Source& s : sources_) {
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
  }
  // The spool has no name in any directory, so closing it also gives its disk space back.
  if (spool_ >= 0) close(spool_);
  spool_ = -1;
}

std::string ResultsIndex::origin(const Key& key) const {
  return escape_bytes(sources_[static_cast<size_t>(key.file)].path) + ":" +
         std::to_string(key.line);
}

// Stores one line and points key.offset at it, in the temporary file or in memory_. Offsets of the
// two kinds are never mixed within one read, as the choice is made at the first spooled line and
// holds until reset().
bool ResultsIndex::spool(const std::string& line, Key& key, std::string& error) {
  if (spool_ < 0 && !inMemory_) {
    const char* dir = getenv("TMPDIR");
    // O_TMPFILE makes a file without a name, so nothing is left behind even if the process is
    // killed. An unset or empty TMPDIR means /tmp.
    spool_ =
        open(dir != nullptr && *dir != '\0' ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    inMemory_ = spool_ < 0;
  }
  if (inMemory_) {
    // The size before appending is where this line starts. No separator is stored, as key.length
    // tells where it ends.
    key.offset = static_cast<int64_t>(memory_.size());
    memory_ += line;
    return true;
  }
  // Taken before the loop, which moves spoolSize_ on with each piece written.
  key.offset = spoolSize_;
  for (size_t done = 0; done < line.size();) {
    // A write may take only part of the line, so the loop goes on from what is done. A signal's
    // interruption is retried, not reported.
    const ssize_t n = pwrite(spool_, line.data() + done, line.size() - done, spoolSize_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so it is reported as a full disk. The source being read
      // is the last one, since read_source() adds it before its records.
      error = "cannot keep the records of " + escape_bytes(sources_.back().path) +
              " in a temporary file: " + strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
    spoolSize_ += n;
  }
  return true;
}

// Lets one index be read into again. The descriptors are closed first, because clearing sources_
// would lose the numbers needed to close them.
void ResultsIndex::reset() {
  close_all();
  sources_.clear();
  keys_.clear();
  spoolSize_ = 0;
  inMemory_ = false;
  memory_.clear();
  names_.clear();
  match_ = MatchIdentity();
  matchGames_ = 0;
  firstOrigin_.clear();
  misfit_.clear();
}

// Relies on the caller having added the key already: a size of 1 is how the first record is
// recognised.
void ResultsIndex::fit(const GameRecord& r, const Key& key) {
  if (keys_.size() == 1) {
    // The first record names the match; every other must be a game of it.
    match_ = r.match;
    firstOrigin_ = origin(key);
  }
  // Raised before the early return below, so records after a misfit still count towards the
  // largest number of games.
  matchGames_ = std::max(matchGames_, r.matchGames);
  // Only the first misfit is kept; a later one must not replace it.
  if (!misfit_.empty()) return;
  const std::string game = origin(key) + ": game " + std::to_string(r.game);
  const std::string difference = match_difference(r.match, match_);
  if (!difference.empty()) {
    misfit_ = game + " belongs to another match than " + firstOrigin_ + ": " + difference;
    return;
  }
  const std::string seats = seating_misfit(r, match_);
  if (!seats.empty()) misfit_ = game + " " + seats;
}

bool ResultsIndex::read_source(const std::string& path, std::string& error) {
  // Past this many files, a file is opened again for each of its records rather than kept open.
  constexpr size_t kOpenFiles = 200;
  InputFile in;
  if (!open_results_file(in, path, error)) return false;
  Source source;
  source.path = path;
  struct stat st;
  // Only a regular file can be read again by offset; a FIFO or a device is read once.
  source.spooled = fstat(in.fd(), &st) != 0 || !S_ISREG(st.st_mode);
  if (!source.spooled) {
    // The device and inode identify the file itself, so line_of() can tell whether the path still
    // leads to it.
    source.device = st.st_dev;
    source.inode = st.st_ino;
    // The copy belongs to the index and outlives this function; close_all() closes it. If fcntl
    // fails, its -1 is the same value as for a file not kept open, and line_of() then opens the
    // path. The 201st source finds 200 before it and is not kept open.
    if (sources_.size() < kOpenFiles) source.fd = fcntl(in.fd(), F_DUPFD_CLOEXEC, 0);
  }
  const bool spooled = source.spooled;
  // Added before any record is read, since the keys take their file index from the size of
  // sources_ and spool() names the last one in its message.
  sources_.push_back(source);
  const auto take = [&](GameRecord& r, const RecordLine& line) {
    Key key;
    key.game = r.game;
    key.counted = r.counted;
    key.line = static_cast<int32_t>(line.number);
    key.length = static_cast<uint32_t>(line.text.size());
    key.file = static_cast<int32_t>(sources_.size() - 1);
    key.offset = line.offset;
    // For a spooled source this replaces the offset in the input by the one in the spool. It comes
    // before the key is added, so that no key refers to a line that was not kept.
    if (spooled && !spool(line.text, key, error)) return false;
    keys_.push_back(key);
    fit(r, key);
    return true;
  };
  return read_each_record(in, take, error);
}

bool ResultsIndex::each_game_once(std::string& error) const {
  std::vector<std::pair<int, int>> twice;  // games recorded more than once, as ranges
  std::vector<std::string> where;          // the places of the first few of them
  // Each turn takes one run of keys with the same game number, which finds every repeat only
  // because keys_ is sorted.
  for (size_t k = 0; k < keys_.size();) {
    size_t end = k + 1;
    while (end < keys_.size() && keys_[end].game == keys_[k].game) end++;
    if (end - k > 1) {
      const int g = keys_[k].game;
      // Repeated games with successive numbers grow the last range: 4, 5 and 9 become 4-5 and 9.
      if (!twice.empty() && twice.back().second + 1 == g) {
        twice.back().second = g;
      } else {
        twice.push_back({g, g});
      }
      std::vector<std::string> places;
      for (size_t i = k; i < end; i++) places.push_back(origin(keys_[i]));
      // At most five games get a line with their places, so that merging the same file twice does
      // not flood the message; the ranges still name the others.
      if (where.size() < 5) where.push_back(recorded_more_than_once(g, places));
    }
    k = end;
  }
  if (twice.empty()) return true;
  size_t count = 0;
  // Both ends belong to a range, hence the + 1: 4-5 and 9-9 make 2 + 1 = 3 games.
  for (const auto& range : twice) count += static_cast<size_t>(range.second - range.first + 1);
  error = std::to_string(count) + (count == 1 ? " game is" : " games are") +
          " recorded more than once: " + format_game_ranges(twice);
  for (const std::string& line : where) error += "\n" + line;
  return false;
}

// The steps depend on their order: all files are read, the misfit is reported, the keys are
// sorted, and only then can each_game_once() compare neighbours. An earlier read is dropped at the
// start, even if this one fails.
bool ResultsIndex::read(const std::vector<std::string>& paths, std::string& error) {
  reset();
  for (const std::string& path : paths) {
    if (!read_source(path, error)) return false;
  }
  // The first record that does not fit the match is named only once every file has been read,
  // as a file that cannot be read is named first.
  if (!misfit_.empty()) {
    error = misfit_;
    return false;
  }
  // The sort is stable so that the places of a repeated game are listed in the order the files
  // were given.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const Key& a, const Key& b) { return a.game < b.game; });
  if (!each_game_once(error)) return false;
  // Shown names: what a file holds reaches the terminal escaped, as engine lines do.
  if (!keys_.empty()) {
    for (const std::string& name : match_.names) names_.push_back(escape_bytes(name));
  }
  return true;
}

// Fetches the text of one record again: from memory_, from the spool, from the descriptor kept
// open, or from the path opened for this one call.
bool ResultsIndex::line_of(const Key& key, std::string& line, std::string& error) {
  const Source& source = sources_[static_cast<size_t>(key.file)];
  if (source.spooled && inMemory_) {
    line.assign(memory_, static_cast<size_t>(key.offset), key.length);
    return true;
  }
  line.resize(key.length);
  // The spool is one file shared by all spooled sources; the key's offset alone tells their lines
  // apart.
  int fd = source.spooled ? spool_ : source.fd;
  bool opened = false;
  if (fd < 0) {
    // A file not kept open: the same file, or it has changed since it was read.
    fd = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot read " + escape_bytes(source.path) + " again: " + strerror(errno);
      return false;
    }
    struct stat st;
    // A path may lead to a new file since read(), where the old offsets would mean nothing.
    // Changed contents in the same file are left for visit() to notice.
    if (fstat(fd, &st) != 0 || st.st_dev != source.device || st.st_ino != source.inode) {
      close(fd);
      error = escape_bytes(source.path) + " has been replaced since it was read";
      return false;
    }
    opened = true;
  }
  size_t done = 0;
  while (done < key.length) {
    // pread leaves the descriptor's own position alone, so records can be fetched in any order. It
    // may return less than asked, hence the loop; 0 means the end of the file.
    const ssize_t n = pread(fd, &line[done], key.length - done, key.offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Saved at once, because close() may change errno.
  const int saved = errno;
  if (opened) close(fd);
  if (done < key.length) {
    error = origin(key) + ": cannot read the record again: " +
            (done == 0 && saved != 0 ? strerror(saved) : "the file is shorter than it was");
    return false;
  }
  return true;
}

bool ResultsIndex::visit(Order order,
                         const std::function<void(const GameRecord&, const std::string&)>& visit,
                         std::string& error) {
  // 4 bytes a game for the order; the keys stay in game-number order.
  std::vector<uint32_t> index(keys_.size());
  for (size_t k = 0; k < index.size(); k++) index[k] = static_cast<uint32_t>(k);
  if (order == Order::kCounting) {
    // Game numbers are unique once read: the order of counting_order.
    std::sort(index.begin(), index.end(), [this](uint32_t a, uint32_t b) {
      const Key& x = keys_[a];
      const Key& y = keys_[b];
      return x.counted != y.counted ? x.counted < y.counted : x.game < y.game;
    });
  }
  std::string line, why;
  for (const uint32_t k : index) {
    const Key& key = keys_[k];
    if (!line_of(key, line, error)) return false;
    GameRecord r;
    // The offsets could now point at other text, so the line must parse and still carry the two
    // numbers that read() noted.
    if (!record_from_json(line, r, why) || r.game != key.game || r.counted != key.counted) {
      error = origin(key) + ": the record has changed since it was read" +
              (why.empty() ? std::string() : ": " + why);
      return false;
    }
    for (std::string& name : r.names) name = escape_bytes(name);
    // This calls the parameter, which hides the method of the same name.
    visit(r, origin(key));
  }
  return true;
}

std::vector<std::pair<int, int>> ResultsIndex::missing() const { return gaps(keys_, matchGames_); }

bool load_results(const std::vector<std::string>& paths, MatchResults& results,
                  std::string& error) {
  // Starts from an empty result, so nothing of an earlier load is mixed in. If the files hold no
  // game, the result stays empty and the call succeeds.
  results = MatchResults();
  ResultsIndex index;
  if (!index.read(paths, error)) return false;
  if (index.size() == 0) return true;
  results.match = index.match();
  results.matchGames = index.matchGames();
  for (size_t k = 0; k < index.engines(); k++) results.names.push_back(index.name(k));
  results.games.reserve(index.size());
  results.origins.reserve(index.size());
  // Asking for game order is what keeps results.games sorted, which missing_games() relies on;
  // origins grows in step with it.
  return index.visit(
      ResultsIndex::Order::kGame,
      [&](const GameRecord& r, const std::string& origin) {
        results.games.push_back(r);
        results.origins.push_back(origin);
      },
      error);
}

std::vector<std::pair<int, int>> missing_games(const MatchResults& results) {
  return gaps(results.games, results.matchGames);
}

std::string format_game_ranges(const std::vector<std::pair<int, int>>& ranges, size_t limit) {
  std::string text;
  for (size_t k = 0; k < ranges.size() && k < limit; k++) {
    if (k > 0) text += ", ";
    text += std::to_string(ranges[k].first);
    // A range of one game is written as a single number: {5, 5} gives "5" and {9, 12} gives
    // "9-12".
    if (ranges[k].second != ranges[k].first) text += "-" + std::to_string(ranges[k].second);
  }
  // With 22 ranges and a limit of 20, the first 20 are written, then ", and 2 more ranges".
  if (ranges.size() > limit) {
    text += ", and " + std::to_string(ranges.size() - limit) + " more ranges";
  }
  return text;
}

bool sprt_decided(const MatchResults& results) { return tally_results(results).sprtDecided(); }

MatchTally tally_results(const MatchResults& results) {
  MatchTally tally(results.names, results.match.sprt);
  // results.games is in game-number order, so the records are put into counting order before they
  // are added. The pointers refer to results.games, and no record is copied.
  for (const GameRecord* r : counting_order(results.games)) tally.add(*r);
  return tally;
}

bool read_records(const std::string& path, const MatchIdentity& match, int games, int shard,
                  int shardCount, std::vector<GameRecord>& records, std::string& error,
                  bool anyModel) {
  std::vector<int> lines;
  if (!read_results_file(path, records, error, &lines)) return false;
  MatchIdentity wanted = match;
  // Only the model is taken over, from the first record; the rest of the identity must still match
  // the caller's. The change is made in a copy, leaving match as it was.
  if (anyModel && !records.empty()) wanted.sprt.model = records.front().match.sprt.model;
  std::set<int> numbers;
  for (size_t k = 0; k < records.size(); k++) {
    const GameRecord& r = records[k];
    const std::string where = escape_bytes(path) + ":" + std::to_string(lines[k]) + ": game " +
                              std::to_string(r.game) + " ";
    const std::string difference = match_difference(r.match, wanted);
    std::string seats;
    // The checks run in order and the first that fails writes the message. A record that passes
    // them all reaches the continue; any other falls through to the failure below.
    if (!difference.empty()) {
      error = where + "belongs to another match: " + difference;
    } else if (!(seats = seating_misfit(r, wanted)).empty()) {
      error = where + seats;
    } else if (r.game > games) {
      error = where + "lies beyond the " + std::to_string(games) + " games of the match";
    } else if (shard_of_game(r.game, shardCount) != shard) {
      // With 4 shards, game 3 is in pair 1 (from 0) and so belongs to shard 2.
      error = where + "belongs to shard " + std::to_string(shard_of_game(r.game, shardCount)) +
              " of " + std::to_string(shardCount) + ", not " + std::to_string(shard);
    } else if (!numbers.insert(r.game).second) {
      error = where + "recorded twice";
    } else {
      continue;
    }
    // The caller gets either every record or none, not those before the bad one.
    records.clear();
    return false;
  }
  return true;
}

bool same_file(const std::string& a, const std::string& b) {
  // Only files that are there: a results file still to be made is no file resumed.
  struct stat st;
  return stat(a.c_str(), &st) == 0 && same_file(a, /*followA=*/true, b, /*followB=*/true);
}
