// The HTML report of a match: one self-contained file (no script, font or style from
// elsewhere) with what was tested (the engines, the time control, the openings, the runs), the
// summary (of a tournament, the ratings and the crosstable), plots of the score, the Elo
// estimate, time per move and peak memory, charts of the pair statistics, a table of the
// games, and each game of the table replayable on a board from the positions the report holds,
// its opening's moves marked as book moves. Its stylesheet and script are report/report.css
// and report/report.js, compiled in.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tools/referee/results.h"
#include "tools/referee/stats.h"
#include "tools/referee/tally.h"

// A plot's series that may grow without end, kept to at most 2 * kPoints points: each point
// stands for `step` values in a row (the last of them, or with `largest` the one with the
// largest y), the step doubling whenever the points fill up.
class SampledSeries {
 public:
  static constexpr size_t kPoints = 500;

  explicit SampledSeries(bool largest = false) : largest_(largest) {}
  void push(double x, double y);
  // The points, the last one standing for the values since the last full step.
  std::vector<std::pair<double, double>> points() const;
  // How many values a point stands for.
  size_t step() const { return step_; }

 private:
  bool largest_;
  size_t step_ = 1;
  size_t open_ = 0;  // values in the point being filled
  std::pair<double, double> filling_;
  std::vector<std::pair<double, double>> points_;
};

// The report of a match built from its records one by one. What it shows of every game (the
// summary, the plots) it keeps as totals and sampled series; only the table and the replay
// hold games whole, the last `recent` counted. Its memory is bounded whatever the length of
// the match, but for the tally's few bytes a game (MatchTally).
class MatchReport {
 public:
  static constexpr size_t kRecentGames = 500;
  // The seconds after which the page of a running match reloads itself.
  static constexpr int kRefreshSeconds = 10;
  // Which page: one of a match still running, or the last (the referee's at the end, and
  // every page bt-report makes, which are the same).
  enum class Page { kRunning, kLast };

  // The report of the match of first (moving first in odd games) and second whose SPRT, when
  // enabled, is sprt.
  MatchReport(const std::string& first, const std::string& second, const SprtSettings& sprt,
              size_t recent = kRecentGames)
      : MatchReport(std::vector<std::string>{first, second}, sprt, recent) {}
  // Of two or more engines in their order; an SPRT only with two.
  MatchReport(const std::vector<std::string>& names, const SprtSettings& sprt,
              size_t recent = kRecentGames);

  // The match the page describes (its engines' commands, time control, openings and seed)
  // and its number of games; without, those of the first record added.
  void describe(const MatchIdentity& match, int games);
  // The engine whose rating is fixed at 0 in a tournament's ratings; "": their average.
  void setAnchor(const std::string& anchor) { tally_.setAnchor(anchor); }
  // Precondition: the records come in the order the match counted them (counting_order),
  // the order of its SPRT. A record of other players is left out.
  void add(const GameRecord& record);
  // The page. A running match's reloads itself every kRefreshSeconds and says when it was
  // made; the last page does neither, so that it depends on the records alone.
  std::string html(Page page = Page::kLast) const;

 private:
  // Of one engine's moves, by ply of the game.
  struct PlyTimes {
    std::vector<long long> sum, most, count;
  };

  // Up to a few values in the order first seen, then only that there are more.
  struct Distinct {
    static constexpr size_t kMost = 4;
    std::vector<std::string> values;
    bool more = false;
    void add(const std::string& value);
    std::string text() const;  // "a, b and more"
  };

  std::string head(Page page) const;
  std::string statusLine(Page page) const;
  std::string testedSection() const;
  std::string runRows() const;
  std::string summarySection() const;
  std::string matchRows() const;
  std::string ratingTables() const;
  std::string scoreAndEloPlots() const;
  std::string enginePlots() const;
  std::string replaySection() const;
  std::string gamesSection(const std::vector<const GameRecord*>& shown) const;
  std::string pairsData() const;

  const std::vector<std::string> names_;
  const SprtSettings sprt_;
  // The test the LLR plot follows: the match's SPRT, or the default one.
  const SprtSettings test_;
  const size_t recent_;
  MatchIdentity match_;  // no engines until described or a record is added
  bool described_ = false;
  int matchGames_ = 0;  // the largest number of games given or recorded
  // The facts of the runs that played the games counted (RunFacts).
  long long withRun_ = 0;  // games whose records have them
  std::string firstStarted_, lastStarted_;
  Distinct referees_, concurrencies_, openingsFiles_;
  MatchTally tally_;
  SampledSeries score_, elo_, low_, high_;
  std::vector<PlyTimes> times_;  // by engine
  std::vector<SampledSeries> memory_;
  SampledSeries llr_;             // after each complete pair, up to the SPRT's decision
  bool llrClosed_ = false;        // the decision is drawn: no pair after it
  std::deque<GameRecord> shown_;  // the last recent_ counted, in that order
};

// The report's text for the games of results (names and games as load_results gives them),
// taken in the order the match counted them.
std::string html_report(const MatchResults& results, const SprtSettings& sprt);

// Writes text, the report, to path (write_output): through a new file beside it that is then
// renamed over it, so that a reader never sees half a report; a FIFO or a character device at
// path is written into instead. False with a message when it cannot be written.
bool write_report_text(const std::string& path, const std::string& text, std::string& error);
