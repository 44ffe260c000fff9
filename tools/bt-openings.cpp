// bt-openings: balanced openings for matches, scored by the strong search; or the balance
// check of an openings file.
#include <cstdio>
#include <ctime>
#include <string>

#include "tools/cli.h"
#include "tools/openings/generator.h"
#include "utils/Timer.h"

namespace {

// The command line as it was typed, the program by its name; words with spaces quoted.
std::string command_text(int argc, char** argv) {
  std::string program = argv[0];
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name;
  // "/usr/bin/bt-openings" becomes "bt-openings".
  program = program.substr(program.find_last_of('/') + 1);
  std::string text = program;
  for (int i = 1; i < argc; i++) {
    const std::string word = argv[i];
    // An empty word is quoted too, or it would leave no trace in the text but a space.
    const bool quote = word.empty() || word.find_first_of(" \t'\"") != std::string::npos;
    text += " " + (quote ? "'" + word + "'" : word);
  }
  return text;
}

std::string utc_now() {
  const time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  // The format gives 20 characters for a four-digit year, so 32 hold it with its terminator.
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &t);
  return buffer;
}

// Writes through write into path, or to standard output for an empty path; false, with a
// message, when the file cannot be written.
template <class Write>
bool write_to(const std::string& path, Write write) {
  // Opening with "w" empties an existing file at once, so its old contents are gone even if the
  // writing fails later.
  FILE* f = path.empty() ? stdout : fopen(path.c_str(), "w");
  if (f == nullptr) {
    fprintf(stderr, "bt-openings: cannot write %s\n", path.c_str());
    return false;
  }
  write(f);
  // Flushed here because buffered output may meet a full disk only when it is pushed out, and
  // standard output has no fclose below to reveal that.
  const bool ok = fflush(f) == 0 && ferror(f) == 0;
  // fclose stands first in the condition so that the file is closed even after a failed write.
  // Standard output is left open.
  if ((path.empty() ? 0 : fclose(f)) != 0 || !ok) {
    fprintf(stderr, "bt-openings: writing %s failed\n",
            path.empty() ? "the openings" : path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Exit status of a generating run: 0 when all the openings asked for were kept, 1 when there were
// fewer, 2 when an output could not be written. A --check run returns the status of
// check_openings.
int main(int argc, char** argv) {
  OpeningsOptions o;
  std::string output, table, check;
  CLI::App app;
  setup_app(app, "bt-openings");
  app.description(
      "Makes balanced Breakthrough openings: random lines from the opening, each reaching a "
      "position of its own, kept when the strong search scores the first mover between the "
      "bounds. With --check, scores the openings of a file instead.");
  app.add_option("--count", o.count, "openings to keep (default 400)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000));
  app.add_option("--min-plies", o.minPlies, "fewest moves of a line (default 4)")
      ->type_name("N")
      ->check(CLI::Range(1, 40));
  app.add_option("--max-plies", o.maxPlies, "most moves of a line (default 8)")
      ->type_name("N")
      ->check(CLI::Range(1, 40));
  // The default in the help text is read from the options themselves, so it follows a change made
  // there.
  app.add_option(
         "--nodes", o.nodes,
         "moves applied by the search that scores a line (default " + std::to_string(o.nodes) + ")")
      ->type_name("N")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1000000000000}));
  app.add_option("--check-nodes", o.checkNodes,
                 "moves applied by the second search a kept line passes too; 0: none (default " +
                     std::to_string(o.checkNodes) + ")")
      ->type_name("N")
      ->check(CLI::Range(uint64_t{0}, uint64_t{1000000000000}));
  app.add_option("--min-score", o.minScore, "lowest score of the first mover kept (default 0.4)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--max-score", o.maxScore, "highest score of the first mover kept (default 0.6)")
      ->type_name("S")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--seed", o.seed, "seed of the lines and of the searches (default 1)")
      ->type_name("N");
  app.add_option("--threads", o.threads, "searches run at once, one thread each (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 64));
  app.add_option("--candidates", o.candidates,
                 "lines made at most, duplicates included (default 100 per opening asked)")
      ->type_name("N")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1000000000}));
  app.add_option("--output", output, "write the openings to FILE (default standard output)")
      ->type_name("FILE");
  app.add_option("--table", table, "write every line made, its fate and its scores to FILE")
      ->type_name("FILE");
  // excludes looks the other options up by name, so --check has to be added after them.
  app.add_option("--check", check,
                 "score the openings of FILE and check them against the plies range, for "
                 "distinct positions and undecided games, instead of making openings")
      ->type_name("FILE")
      ->excludes("--count")
      ->excludes("--candidates")
      ->excludes("--output")
      ->excludes("--table");
  // A range check sees one option at a time; this runs within the parse once the values are in,
  // and its throw is handled as a command line error. Equal bounds are allowed, but --min-plies 9
  // with the default maximum of 8 is refused.
  app.callback([&o] {
    if (o.minPlies > o.maxPlies) throw CLI::ValidationError("--min-plies is above --max-plies");
    if (o.minScore > o.maxScore) throw CLI::ValidationError("--min-score is above --max-score");
  });
  const int status = parse_command_line(app, argc, argv, stdout, stderr);
  if (status >= 0) return status;

  if (!check.empty()) return check_openings(check, o, stdout, stderr);

  Timer timer;
  const OpeningsRun run = generate_openings(o, stderr);
  const std::string command = command_text(argc, argv);
  const std::string date = utc_now();
  // Read before anything is written, because the openings file itself records the time; writing is
  // therefore not counted.
  const double seconds = timer.EndTimer();
  if (!write_to(output, [&](FILE* f) { write_openings(f, o, run, command, date, seconds); })) {
    return 2;
  }
  // The empty test is needed here: write_to takes an empty path for standard output, so the table
  // would otherwise be printed there unasked.
  if (!table.empty() && !write_to(table, [&](FILE* f) { write_table(f, run); })) return 2;
  fprintf(stderr, "bt-openings: %d opening%s kept of %zu lines made in %.1f s\n", run.kept,
          run.kept == 1 ? "" : "s", run.candidates.size(), seconds);
  // Checked only after the writing, so a short run still delivers the openings it found, and the
  // status tells the caller that some are lacking.
  if (run.kept < o.count) {
    fprintf(stderr, "bt-openings: fewer than the %d asked for: --candidates allows %llu lines\n",
            o.count, static_cast<unsigned long long>(o.candidateLimit()));
    return 1;
  }
  return 0;
}
