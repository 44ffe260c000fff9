// bt-report's program: the summary and report of results files.
#include "tools/referee/report.h"

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/referee/html_report.h"
#include "tools/referee/pgn.h"
#include "tools/referee/ratings.h"
#include "tools/referee/results.h"
#include "tools/referee/tally.h"
#include "tools/support/cli.h"
#include "tools/support/output.h"

namespace {

// A message of several lines names several games: each goes out as a line of its own.
void print_lines(FILE* err, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) fprintf(err, "bt-report: %s\n", line.c_str());
}

// Names the games of the match that no file holds; the exit status that follows.
int report_missing(const ResultsIndex& results, const MatchTally& tally, FILE* err) {
  const std::vector<std::pair<int, int>> missing = results.missing();
  if (missing.empty()) return 0;
  long long count = 0;
  for (const auto& range : missing) count += range.second - range.first + 1;
  const std::string games = std::to_string(count) + " of the " +
                            std::to_string(results.matchGames()) +
                            " games of the match have no record: " + format_game_ranges(missing);
  if (tally.sprtDecided()) {
    fprintf(err, "bt-report: %s (the SPRT decided the match)\n", games.c_str());
    return 0;
  }
  fprintf(err, "bt-report: %s\n", games.c_str());
  return 3;
}

// The command line: the results files, the report and the PGN.
void define_options(CLI::App& app, std::vector<std::string>& paths, std::string& htmlPath,
                    std::string& pgnPath, std::string& anchor) {
  setup_app(app, "bt-report");
  app.description(
      "Prints the referee's summary of the games in the results files: the shards of a match, "
      "or runs of one, merged by game number. The files must hold games of one match, each "
      "game once. Games of the match that no file holds are named on standard error.\n"
      "Exit status: 0; 3 when games are missing (unless the match's SPRT decided it); 2 when "
      "the files cannot be read or do not make one match, or -o or --pgnout names one of them (no "
      "summary "
      "then); 1 when they hold "
      "no game or the report cannot be written.\nWith -o it also writes the HTML report of the "
      "match, with --pgnout its games in PGN.");
  app.add_option("RESULTS", paths, "results files written by bt-referee")->required();
  app.add_option("-o,--output", htmlPath, "write the HTML report to FILE")->type_name("FILE");
  app.add_option("--pgnout", pgnPath, "write the games in PGN to FILE, by game number")
      ->type_name("FILE");
  app.add_option("--anchor", anchor,
                 "the engine whose rating is fixed at 0 in a tournament's ratings (default: the "
                 "engines' average is 0)")
      ->type_name("NAME");
}

// The anchor's name as the tally knows it (escaped); false with a message when it names no
// engine of a tournament.
bool find_anchor(const ResultsIndex& results, const std::string& anchor, std::string& shown,
                 std::string& error) {
  if (anchor.empty()) return true;
  const std::vector<std::string>& names = results.match().names;
  if (names.size() == 2) {
    error = "--anchor fixes one rating of a tournament; a match of two engines has no ratings";
    return false;
  }
  const int at = engine_index(names, anchor);
  if (at < 0) {
    error = "--anchor names no engine of the match: '" + escape_bytes(anchor) + "'";
    return false;
  }
  shown = results.name(static_cast<size_t>(at));
  return true;
}

}  // namespace

int report_main(int argc, const char* const* argv, FILE* out, FILE* err) {
  std::vector<std::string> paths;
  std::string htmlPath, pgnPath, anchor, shownAnchor;
  CLI::App app;
  define_options(app, paths, htmlPath, pgnPath, anchor);
  const int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;
  std::string error;
  // The report never replaces a file it is made from, under whatever name.
  RunFiles files;
  for (const std::string& path : paths) files.input("RESULTS", path);
  files.output("-o", htmlPath);
  files.output("--pgnout", pgnPath);
  if (!files.check(error)) {
    fprintf(err, "bt-report: %s\n", error.c_str());
    return 2;
  }
  // The records are read twice, never held: once to check that they make one match, then
  // one at a time in counting order into the tally and the report.
  ResultsIndex results;
  if (!results.read(paths, error)) {
    print_lines(err, error);
    return 2;
  }
  if (results.size() == 0) {
    fprintf(err, "bt-report: no game records in the given files\n");
    return 1;
  }
  if (!find_anchor(results, anchor, shownAnchor, error)) {
    fprintf(err, "bt-report: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> names;
  for (size_t k = 0; k < results.engines(); k++) names.push_back(results.name(k));
  MatchTally tally(names, results.match().sprt);
  tally.setAnchor(shownAnchor);
  std::optional<MatchReport> report;
  std::map<int, std::string> pgn;  // the entries by game number
  if (!htmlPath.empty()) {
    report.emplace(names, results.match().sprt);
    report->describe(results.match(), results.matchGames());
    report->setAnchor(shownAnchor);
  }
  const bool visited = results.visit(
      ResultsIndex::Order::kCounting,
      [&](const GameRecord& r, const std::string&) {
        tally.add(r);
        if (report) report->add(r);
        if (pgnPath.empty()) return;
        // The entry carries the names as the records hold them.
        GameRecord named = r;
        for (std::string& name : named.names) name = unescape_bytes(name);
        pgn[r.game] = pgn_entry(named);
      },
      error);
  if (!visited) {
    print_lines(err, error);
    return 2;
  }
  if (!print_summary(out, tally)) {
    fprintf(err, "bt-report: cannot write the summary\n");
    return 1;
  }
  if (report && !write_report_text(htmlPath, report->html(), error)) {
    fprintf(err, "bt-report: %s\n", error.c_str());
    return 1;
  }
  if (!pgnPath.empty()) {
    std::string text;
    for (const auto& entry : pgn) text += entry.second;
    if (!write_output(pgnPath, text, error, "the PGN file")) {
      fprintf(err, "bt-report: %s\n", error.c_str());
      return 1;
    }
  }
  return report_missing(results, tally, err);
}
