// bt-report: the summary of a match from its results files, shards merged.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/referee/merge.h"

namespace {

const char kUsage[] =
    "Usage: bt-report RESULTS.jsonl...\n"
    "\n"
    "Prints the summary of a match, as bt-referee ends a run with it, for the games of the\n"
    "results files taken together: the shards of a match (bt-referee --shard K/N) or the runs\n"
    "of one. The files must hold games of one match, each game once. Games of the match that\n"
    "no file holds are named on standard error.\n"
    "\n"
    "Exit status: 0 when every game of the match is there (or an SPRT stopped the match), 3\n"
    "when games are missing, 2 when the files cannot be read or do not make one match (games\n"
    "of different matches, or a game recorded twice), with no summary.\n";

void print_lines(FILE* to, const std::string& text) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    fprintf(to, "bt-report: %s\n", text.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      fprintf(stderr, "bt-report: unknown option '%s' (see --help)\n", argv[i]);
      return 2;
    }
    paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    fputs(kUsage, stderr);
    return 2;
  }
  MergedResults merged;
  std::string error;
  if (!merge_results(paths, merged, error)) {
    print_lines(stderr, error);
    return 2;
  }
  for (const std::string& line : summary_lines(merged)) printf("%s\n", line.c_str());
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "bt-report: cannot write the summary\n");
    return 2;
  }
  const auto missing = missing_games(merged);
  if (missing.empty()) return 0;
  long long count = 0;
  for (const auto& range : missing) count += range.second - range.first + 1;
  const std::string games = std::to_string(count) + " of the " + std::to_string(merged.games) +
                            " games of the match have no record: " + format_game_ranges(missing);
  if (sprt_decided(merged)) {
    print_lines(stderr, games + " (the SPRT stopped the match)");
    return 0;
  }
  print_lines(stderr, games);
  return 3;
}
