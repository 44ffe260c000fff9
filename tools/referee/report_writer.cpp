// The referee's report, kept up to date and written in the background.
#include "tools/referee/report_writer.h"

#include <malloc.h>

#include <cstdio>

ReportWriter::ReportWriter(const std::string& path, const MatchIdentity& match, int games,
                           const SprtSettings& sprt, const std::string& anchor)
    : path_(path), report_(match.names, sprt), last_(std::chrono::steady_clock::now()) {
  report_.describe(match, games);
  report_.setAnchor(anchor);
}

void ReportWriter::add(const std::string& json) {
  GameRecord r;
  std::string error;
  // The line was just made from a record: it reads back.
  if (record_from_json(json, r, error)) add(r);
}

void ReportWriter::add(const GameRecord& record) {
  std::lock_guard<std::mutex> lock(reportMutex_);
  report_.add(record);
}

bool ReportWriter::write(std::string& error) {
  std::string html;
  {
    // Made under the lock, written without it: a reader that is slow to take the file holds
    // up no game.
    std::lock_guard<std::mutex> lock(reportMutex_);
    html = report_.html(over_ ? MatchReport::Page::kLast : MatchReport::Page::kRunning);
  }
  const bool written = write_report_text(path_, html, error);
  std::string().swap(html);
  // The page is gone again, but the heap keeps its pages: handed back, so that every engine
  // the match forks after it does not copy their page tables.
  malloc_trim(0);
  return written;
}

void ReportWriter::request() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return;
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
  if (thread_.joinable()) thread_.join();
  over_ = true;
}

void ReportWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || wanted_; });
    if (wake_.wait_until(lock, last_ + kPause, [this] { return stop_; })) return;
    wanted_ = false;
    lock.unlock();
    std::string error;
    if (!write(error)) {
      fprintf(stderr, "bt-referee: %s\n", error.c_str());
      fflush(stderr);
    }
    lock.lock();
    last_ = std::chrono::steady_clock::now();
  }
}
