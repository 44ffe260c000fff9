// bt-openings: balanced openings for matches, scored by the strong search; or the balance
// check of an openings file.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "tools/openings/generator.h"
#include "tools/support/cli.h"
#include "tools/support/output.h"
#include "utils/Timer.h"

namespace {

// The command line as it was typed, the program by its name; words with spaces quoted, and
// every word escaped, so that a name with a newline or a control byte stays one comment line.
std::string command_text(int argc, char** argv) {
  // find_last_of gives npos for a name without a slash, and npos + 1 wraps to 0, so the whole name
  // stays; "./bin/bt-openings" becomes "bt-openings".
  std::string program = argv[0];
  program = program.substr(program.find_last_of('/') + 1);
  std::string text = escape_bytes(program);
  for (int i = 1; i < argc; i++) {
    const std::string word = escape_bytes(argv[i]);
    // An empty word is quoted too, or it would vanish between two spaces.
    const bool quote = word.empty() || word.find_first_of(" \t'\"") != std::string::npos;
    text += " " + (quote ? "'" + word + "'" : word);
  }
  return text;
}

// gmtime_r fills the caller's own struct instead of a static one shared by the process. The text
// takes 20 characters, within the 32 of the buffer.
std::string utc_now() {
  const time_t now = time(nullptr);
  struct tm t;
  gmtime_r(&now, &t);
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &t);
  return buffer;
}

// What write prints, as text.
template <class Write>
std::string printed(Write write) {
  char* buffer = nullptr;
  size_t size = 0;
  // buffer and size are settled only once the stream is closed, so the string is built after
  // fclose. It takes size bytes rather than stopping at a zero byte, and the memory is the
  // caller's to free.
  FILE* f = open_memstream(&buffer, &size);
  if (f == nullptr) throw std::bad_alloc();
  write(f);
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// text into path through write_output, or to standard output for an empty path; false, with a
// message, when it cannot be written.
bool write_text(const std::string& path, const std::string& text, const char* what) {
  std::string error;
  if (path.empty()) {
    // This goes to the descriptor, not through stdout's FILE buffer. errno is read at once for the
    // message, before another call can change it.
    if (!write_all(STDOUT_FILENO, text)) {
      fprintf(stderr, "bt-openings: cannot write the %s to standard output: %s\n", what,
              strerror(errno));
      return false;
    }
    return true;
  }
  if (!write_output(path, text, error, what)) {
    fprintf(stderr, "bt-openings: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The paths a run names; empty for none.
struct OpeningsPaths {
  std::string output, table, check;
};

// Binds the options to fields of o and paths by reference, so both must outlive the parse. o must
// still hold its initial values here, because two help texts are built from them; the defaults
// spelled out in the other texts repeat those of OpeningsOptions and have to change with them.
void add_options(CLI::App& app, OpeningsOptions& o, OpeningsPaths& paths) {
  app.description(
      "Makes balanced Breakthrough openings: random lines from the opening, each reaching a "
      "position of its own, kept when the strong search scores the first mover between the "
      "bounds. With --check, scores the openings of a file instead.");
  app.add_option("--count", o.count, "openings to keep (default 400)")
      ->type_name("N")
      ->check(whole_range(1, 1000000));
  app.add_option("--min-plies", o.minPlies, "fewest moves of a line (default 4)")
      ->type_name("N")
      ->check(whole_range(1, 40));
  app.add_option("--max-plies", o.maxPlies, "most moves of a line (default 8)")
      ->type_name("N")
      ->check(whole_range(1, 40));
  app.add_option(
         "--nodes", o.nodes,
         "moves applied by the search that scores a line (default " + std::to_string(o.nodes) + ")")
      ->type_name("N")
      ->check(whole_range(1, 1000000000000));
  // Unlike --nodes, the range starts at 0, the value that leaves out the second search.
  app.add_option("--check-nodes", o.checkNodes,
                 "moves applied by the second search a kept line passes too; 0: none (default " +
                     std::to_string(o.checkNodes) + ")")
      ->type_name("N")
      ->check(whole_range(0, 1000000000000));
  app.add_option("--min-score", o.minScore, "lowest score of the first mover kept (default 0.4)")
      ->type_name("S")
      ->check(real_range(0.0, 1.0));
  app.add_option("--max-score", o.maxScore, "highest score of the first mover kept (default 0.6)")
      ->type_name("S")
      ->check(real_range(0.0, 1.0));
  // The upper bound is that of the field, a uint32_t.
  app.add_option("--seed", o.seed, "seed of the lines and of the searches (default 1)")
      ->type_name("N")
      ->check(whole_range(0, UINT32_MAX));
  app.add_option("--threads", o.threads, "searches run at once, one thread each (default 1)")
      ->type_name("N")
      ->check(whole_range(1, 64));
  // 0 is refused because candidateLimit() takes a field of 0 as not given: --count 50 alone allows
  // 5000 lines.
  app.add_option("--candidates", o.candidates,
                 "lines made at most, duplicates included (default 100 per opening asked)")
      ->type_name("N")
      ->check(whole_range(1, 1000000000));
  app.add_option("--output", paths.output, "write the openings to FILE (default standard output)")
      ->type_name("FILE");
  app.add_option("--table", paths.table, "write every line made, its fate and its scores to FILE")
      ->type_name("FILE");
  // The excluded options only matter when lines are made. The plies range, the budgets, the seed
  // and the threads still apply to a check, and the score bounds shape its distribution.
  app.add_option("--check", paths.check,
                 "score the openings of FILE and check them against the plies range, for "
                 "distinct positions and undecided games, instead of making openings")
      ->type_name("FILE")
      ->excludes("--count")
      ->excludes("--candidates")
      ->excludes("--output")
      ->excludes("--table");
  // Bounds are compared after the whole command line is parsed, so the order of the options does
  // not matter. Defaults take part: --min-plies 10 alone is refused, as the maximum is still 8.
  // Equal bounds pass.
  app.callback([&o] {
    if (o.minPlies > o.maxPlies) throw CLI::ValidationError("--min-plies is above --max-plies");
    if (o.minScore > o.maxScore) throw CLI::ValidationError("--min-score is above --max-score");
  });
}

// Makes the openings and writes them, and the table when asked; the exit status.
int make_openings(const OpeningsOptions& o, const OpeningsPaths& paths,
                  const std::string& command) {
  Timer timer;
  // Progress goes to stderr, which keeps standard output for the openings alone. The time is taken
  // before any writing, since the openings file itself states it.
  const OpeningsRun made = generate_openings(o, stderr);
  const std::string date = utc_now();
  const double seconds = timer.EndTimer();
  const std::string openings =
      printed([&](FILE* f) { write_openings(f, o, made, command, date, seconds); });
  // Each file's text is complete in memory before its output is touched. The openings go first: if
  // they cannot be written the table is not tried, and if the table fails the openings are already
  // out.
  if (!write_text(paths.output, openings, "openings file")) return 2;
  if (!paths.table.empty() &&
      !write_text(paths.table, printed([&](FILE* f) { write_table(f, made); }), "table")) {
    return 2;
  }
  fprintf(stderr, "bt-openings: %d opening%s kept of %zu lines made in %.1f s\n", made.kept,
          made.kept == 1 ? "" : "s", made.candidates.size(), seconds);
  // A short run still leaves its files written; only the status of 1 and this message tell it from
  // a full one.
  if (made.kept < o.count) {
    fprintf(stderr, "bt-openings: fewer than the %d asked for: --candidates allows %llu lines\n",
            o.count, static_cast<unsigned long long>(o.candidateLimit()));
    return 1;
  }
  return 0;
}

// Exit status of a run: 0 for success, 1 for too few openings or a file that fails the check, 2
// for a file that cannot be used. The parser may end the run earlier with a status of its own.
int openings_main(int argc, char** argv) {
  OpeningsOptions o;
  OpeningsPaths paths;
  CLI::App app;
  setup_app(app, "bt-openings");
  add_options(app, o, paths);
  // A negative status means go on; 0 or more ends the run here.
  const int status = parse_command_line(app, argc, argv, stdout, stderr);
  if (status >= 0) return status;

  // Before any search: an output never overwrites another file of the run.
  RunFiles files;
  files.input("--check", paths.check);
  files.output("--output", paths.output);
  files.output("--table", paths.table);
  std::string error;
  if (!files.check(error)) {
    fprintf(stderr, "bt-openings: %s\n", error.c_str());
    return 2;
  }
  if (!paths.check.empty()) return check_openings(paths.check, o, stdout, stderr);
  return make_openings(o, paths, command_text(argc, argv));
}

}  // namespace

int main(int argc, char** argv) {
  return guarded_main("bt-openings", [&] { return openings_main(argc, argv); });
}
