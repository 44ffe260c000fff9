// The referee's report, rebuilt in the background.
#include "tools/referee/report_writer.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/referee/html_report.h"
#include "tools/referee/results.h"

// Rebuilds a match's HTML report from its records files, holding no records between reports.
// request() leaves the newest byte count in end_ and wakes the thread in run(), which waits out
// the pause and calls write() with the mutex released. mutex_ guards wanted_, stop_ and end_.
// finish() ends the thread for good: later requests are ignored.
ReportWriter::ReportWriter(const std::string& path, const std::string& first,
                           const std::string& second, const SprtSettings& sprt,
                           const std::string& resumePath, const std::string& resultsPath)
    : path_(path),
      resumePath_(same_file(resumePath, resultsPath) ? "" : resumePath),
      resultsPath_(resultsPath),
      names_{first, second},
      sprt_(sprt),
      last_(std::chrono::steady_clock::now()) {}

bool ReportWriter::write(long long end, std::string& error) {
  const bool written = build(end, error);
  // The records read for it are gone again, but the heap keeps their pages: handed back, so
  // that every engine the match forks after it does not copy their page tables.
  malloc_trim(0);
  return written;
}

bool ReportWriter::build(long long end, std::string& error) const {
  MatchResults results;
  results.names[0] = names_[0];
  results.names[1] = names_[1];
  if (!resumePath_.empty() && !read_results_file(resumePath_, results.games, error)) return false;
  std::vector<GameRecord> played;
  if (!read_results_prefix(resultsPath_, end, played, error)) return false;
  // Resumed games and new ones can interleave by number: 1, 2, 5 resumed and 3, 4 played become 1
  // to 5 after the sort.
  results.games.insert(results.games.end(), std::make_move_iterator(played.begin()),
                       std::make_move_iterator(played.end()));
  std::stable_sort(results.games.begin(), results.games.end(),
                   [](const GameRecord& a, const GameRecord& b) { return a.game < b.game; });
  return write_html_report(path_, results, sprt_, error);
}

void ReportWriter::request(long long end) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return;
  // A newer count replaces one not yet served: requests for 1000, 1400 and 2100 bytes within one
  // pause give one report, of 2100.
  end_ = end;
  wanted_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_one();
}

void ReportWriter::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // Not joinable when no request ever started the thread, or when finish() already ran before the
  // destructor.
  if (thread_.joinable()) thread_.join();
}

void ReportWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || wanted_; });
    if (wake_.wait_until(lock, last_ + kPause, [this] { return stop_; })) return;
    // Cleared before the unlock, so a request made during the write asks for another report.
    wanted_ = false;
    const long long end = end_;
    lock.unlock();
    std::string error;
    if (!write(end, error)) {
      fprintf(stderr, "bt-referee: %s\n", error.c_str());
      fflush(stderr);
    }
    lock.lock();
    // The pause counts from the end of a write, so a slow one is not followed at once by the next.
    last_ = std::chrono::steady_clock::now();
  }
}
