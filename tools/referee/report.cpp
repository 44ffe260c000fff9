// Results files read back as one match.
#include "tools/referee/report.h"

#include <algorithm>
#include <map>

#include "tools/cli.h"
#include "tools/referee/html_report.h"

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
      all.push_back({records[k], path + ":" + std::to_string(lines[k])});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return a.record.game < b.record.game; });
  if (all.empty()) return true;
  // The first engine moves first in odd games.
  const GameRecord& lowest = all.front().record;
  const int firstSeat = lowest.game % 2 == 1 ? 0 : 1;
  results.names[0] = lowest.names[firstSeat];
  results.names[1] = lowest.names[1 - firstSeat];
  for (size_t k = 0; k < all.size(); k++) {
    const GameRecord& r = all[k].record;
    const std::string& origin = all[k].origin;
    const bool ours = (r.names[0] == results.names[0] && r.names[1] == results.names[1]) ||
                      (r.names[0] == results.names[1] && r.names[1] == results.names[0]);
    if (!ours) {
      error = origin + ": game " + std::to_string(r.game) + " is between " + r.names[0] + " and " +
              r.names[1] + ", not " + results.names[0] + " and " + results.names[1] + " (" +
              all.front().origin + ")";
      return false;
    }
    if (k > 0 && r.game == all[k - 1].record.game) {
      error = "game " + std::to_string(r.game) + " is recorded twice: " + all[k - 1].origin +
              " and " + origin;
      return false;
    }
    results.games.push_back(r);
    results.origins.push_back(origin);
  }
  return true;
}

MatchTally tally_results(const MatchResults& results) {
  MatchTally tally(results.names[0], results.names[1]);
  for (const GameRecord& r : results.games) tally.add(r);
  return tally;
}

int report_main(int argc, const char* const* argv, FILE* out, FILE* err) {
  std::vector<std::string> paths;
  std::string htmlPath;
  CLI::App app;
  setup_app(app, "bt-report");
  app.description(
      "Prints the referee's summary of the games in the results files (several files are "
      "merged by game number) and, with -o, writes the HTML report of the match.");
  app.add_option("RESULTS", paths, "results files written by bt-referee")->required();
  app.add_option("-o,--output", htmlPath, "write the HTML report to FILE")->type_name("FILE");
  const int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;
  std::string error;
  MatchResults results;
  if (!load_results(paths, results, error)) {
    fprintf(err, "bt-report: %s\n", error.c_str());
    return 2;
  }
  if (results.games.empty()) {
    fprintf(err, "bt-report: no game records in the given files\n");
    return 1;
  }
  const SprtSettings& sprt = results.games.front().match.sprt;
  if (!print_summary(out, tally_results(results), sprt)) {
    fprintf(err, "bt-report: cannot write the summary\n");
    return 1;
  }
  if (!htmlPath.empty() && !write_html_report(htmlPath, results, sprt, error)) {
    fprintf(err, "bt-report: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
