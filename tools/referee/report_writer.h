// The referee's HTML report, rebuilt from the records files while the match goes on: in a
// thread of its own and at a bounded rate, so that the games never wait for it and the
// records need not stay in memory.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tools/referee/stats.h"

class ReportWriter {
 public:
  // The report at path of the match between first and second, from the records of resumePath
  // ("" for none; it is not read when it is the results file) and those of resultsPath.
  ReportWriter(const std::string& path, const std::string& first, const std::string& second,
               const SprtSettings& sprt, const std::string& resumePath,
               const std::string& resultsPath);
  ~ReportWriter() { finish(); }
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // Writes the report of the records in the first `end` bytes of the results file (whole
  // records only) now, in the caller's thread; false with a message.
  bool write(long long end, std::string& error);
  // Asks for the report of the first `end` bytes, written in the background, at the earliest
  // kPause after the last one; requests in between are served by one report. Starts the
  // thread on the first call. Failures are told on standard error.
  void request(long long end);
  // Stops the thread once a report under way is written; requests not served are dropped.
  void finish();

  // The shortest time between two reports written in the background.
  static constexpr std::chrono::seconds kPause{5};

 private:
  void run();
  bool build(long long end, std::string& error) const;

  const std::string path_, resumePath_, resultsPath_;
  const std::string names_[2];
  const SprtSettings sprt_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stop_ = false;
  long long end_ = 0;
  std::chrono::steady_clock::time_point last_;  // of the last report, or of the start
  std::thread thread_;
};
