// The referee's HTML report, kept up to date as the games are counted and written out in a
// thread of its own at a bounded rate, so that the games never wait for the file. While the
// match runs the page reloads itself; the last one, once finish() is called, does not.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/referee/html_report.h"
#include "tools/referee/records.h"
#include "tools/referee/stats.h"

class ReportWriter {
 public:
  // The report at path of the match of that many games, its SPRT sprt (none in a shard), its
  // ratings relative to the anchor ("": the engines' average).
  ReportWriter(const std::string& path, const MatchIdentity& match, int games,
               const SprtSettings& sprt, const std::string& anchor = "");
  ~ReportWriter() { finish(); }
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Counts a game into the report, as the match counts it; what it takes is the record as
  // written to the results file (record_to_json), read back, so that the report is the one
  // bt-report makes of the file.
  void add(const std::string& json);
  // Counts a game read from a results file (a resumed one).
  void add(const GameRecord& record);
  // Writes the report of the games counted so far now, in the caller's thread: a page that
  // reloads itself before finish(), the last page after it. False with a message.
  bool write(std::string& error);
  // Asks for the report to be written in the background, at the earliest kPause after the
  // last one; requests in between are served by one report. Starts the thread on the first
  // call. Failures are told on standard error.
  void request();
  // Stops the thread once a report under way is written; requests not served are dropped.
  // The match has ended: the pages written after it are its last.
  void finish();

  // The shortest time between two reports written in the background.
  static constexpr std::chrono::seconds kPause{5};

 private:
  void run();

  const std::string path_;
  std::mutex reportMutex_;  // guards report_, which the match adds to while a page is made
  MatchReport report_;
  std::atomic<bool> over_{false};  // finish() was called
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point last_;  // of the last report, or of the start
  std::thread thread_;
};
