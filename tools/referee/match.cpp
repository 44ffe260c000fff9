// Match scheduling, running output, records and summary.
#include "tools/referee/match.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "breakthrough/rules/Display.h"
#include "breakthrough/rules/Opening.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/clock.h"
#include "tools/referee/engine_process.h"
#include "tools/referee/game.h"
#include "tools/referee/html_report.h"
#include "tools/referee/pgn.h"
#include "tools/referee/protocol.h"
#include "tools/referee/report_writer.h"
#include "tools/referee/results.h"
#include "tools/referee/schedule.h"
#include "tools/referee/stats.h"
#include "tools/referee/tally.h"
#include "tools/support/output.h"
#include "utils/parse_number.h"

// ---- the match ----

namespace {

// Whether a file can be made in the directory: permissions alone do not tell (root, a
// read-only file system, a full disk), so one is made, written and removed.
bool can_write_in(const std::string& dir, std::string& error) {
  // A name of its own, made anew: a link planted under a predictable one would have the
  // probe truncate the link's target.
  std::string probe = dir + "/.bt-referee-probe-XXXXXX";
  const int fd = mkostemp(&probe[0], O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write in '" + dir + "': " + strerror(errno);
    return false;
  }
  const bool wrote = write(fd, "\n", 1) == 1;
  const int code = errno;
  close(fd);
  unlink(probe.c_str());
  if (!wrote) error = "cannot write in '" + dir + "': " + strerror(code);
  return wrote;
}

// Whether the path is a regular file holding anything but white space (a device is not).
bool holds_text(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  char c;
  while (in.get(c)) {
    if (!isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

// Whether path names, or leads to, a file that the games write as an engine's log: a log
// written over the report, the results or an input, or the other way round, would destroy
// one of them. The logs' names are known ahead, whether or not the files exist yet.
bool is_engine_log(const RefereeOptions& o, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path logs = fs::weakly_canonical(fs::absolute(o.game.stderrDir, ec), ec);
  if (ec) return false;
  const std::vector<std::string> names = engine_names(o);
  const auto a_log = [&](const fs::path& place) {
    return place.parent_path() == logs && is_log_name(place.filename().string(), o.games, names);
  };
  const fs::path given = fs::absolute(path, ec);
  if (ec) return false;
  // Where its name puts it, and where it leads through links.
  const fs::path parent = fs::weakly_canonical(given.parent_path(), ec);
  if (!ec && a_log(parent / given.filename())) return true;
  const fs::path resolved = fs::weakly_canonical(given, ec);
  if (!ec && a_log(resolved)) return true;
  // Another name of a log: only a file that has several can be one.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return false;
  for (const fs::directory_entry& entry : fs::directory_iterator(logs, ec)) {
    struct stat log;
    if (a_log(logs / entry.path().filename()) && stat(entry.path().c_str(), &log) == 0 &&
        log.st_dev == st.st_dev && log.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// The files of the run against each other: an output is never an input or another output,
// nor one of the engines' logs, under whatever name.
bool check_run_files(const RefereeOptions& o, std::string& error) {
  RunFiles files;
  files.input("--openings", o.openingsFile);
  files.input("--resume", o.resumeFile);
  files.output("--results", o.resultsFile);
  files.output("--report", o.reportFile);
  files.output("--pgnout", o.pgnFile);
  // The games resumed are continued in the file that holds them.
  files.allow_same("--results", "--resume");
  if (!files.check(error)) return false;
  // Not a stream, though: what is appended to a FIFO or a device never reads back.
  struct stat st;
  if (same_file(o.resultsFile, o.resumeFile) && stat(o.resumeFile.c_str(), &st) == 0 &&
      !S_ISREG(st.st_mode)) {
    error = "--resume: '" + escape_bytes(o.resumeFile) +
            "' is the results file too, and is not a regular file: the games appended to it "
            "would not read back; give --results another file";
    return false;
  }
  const std::pair<const char*, const std::string&> named[] = {{"--results", o.resultsFile},
                                                              {"--report", o.reportFile},
                                                              {"--pgnout", o.pgnFile},
                                                              {"--openings", o.openingsFile},
                                                              {"--resume", o.resumeFile}};
  for (const auto& file : named) {
    if (!file.second.empty() && is_engine_log(o, file.second)) {
      error = std::string(file.first) + ": '" + escape_bytes(file.second) +
              "' is an engine's log of --stderr-dir '" + escape_bytes(o.game.stderrDir) +
              "', written afresh in its game: give it another name";
      return false;
    }
  }
  return true;
}

// Opens the results file for appending and reading. Appended to, it is never written through
// a link planted at its name, unless it is the file resumed: then the file named is the one
// continued. Not inherited by the engines, which would keep its lock past the match.
bool open_results(const RefereeOptions& o, FILE*& file, bool& created, std::string& error) {
  const bool follow = same_file(o.resultsFile, o.resumeFile);
  const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  int fd;
  while ((fd = open(o.resultsFile.c_str(), flags | O_CREAT | O_EXCL, 0644)) < 0 && errno == EINTR) {
  }
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    while ((fd = open(o.resultsFile.c_str(), flags)) < 0 && errno == EINTR) {
    }
  }
  if (fd >= 0) file = fdopen(fd, "a+");
  if (fd < 0 || file == nullptr) {
    error = "cannot write the results file '" + escape_bytes(o.resultsFile) + "': " +
            (errno == ELOOP ? std::string("a symbolic link is there; results are not appended "
                                          "through links")
                            : std::string(strerror(errno)));
    if (fd >= 0) close(fd);
    return false;
  }
  return true;
}

// Ends the process when a signal's stop has not ended the match in time: a worker held in a
// write that cannot be abandoned (the referee's own output, a results file on a hung disk)
// must keep neither the engines nor the referee alive. The limit leaves the engines their
// grace twice over (after FINAL, then after SIGTERM) and the summary some time.
class InterruptWatch {
 public:
  explicit InterruptWatch(double grace) : limit_(2 * grace + 3.0), thread_([this] { watch(); }) {}
  ~InterruptWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A signal handler cannot notify: the flag is looked at often instead.
    while (!done_ && referee_interrupt.load() == 0) {
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(limit_));
    while (!done_ && std::chrono::steady_clock::now() < until) changed_.wait_until(lock, until);
    if (done_) return;
    const int sig = referee_interrupt.load();
    kill_engine_groups();
    char message[200];
    const int n = snprintf(message, sizeof message,
                           "bt-referee: interrupted by signal %d, and the match did not stop "
                           "within %g s: engines killed, games in progress discarded\n",
                           sig, limit_);
    if (n > 0 && write(STDERR_FILENO, message, static_cast<size_t>(n)) < 0) {
      // The status below still tells.
    }
    _exit(128 + sig);
  }

  const double limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is set
};

class Match {
 public:
  Match(const RefereeOptions& o, FILE* out)
      : o_(o),
        out_(out),
        tally_(engine_names(o)),
        identity_(match_identity(o)),
        schedule_(o.games, o.shard, o.shardCount),
        openingOrder_(o.openings.empty()
                          ? std::vector<size_t>()
                          : opening_order(o.openings.size(), o.openingOrder, o.seed)) {}

  ~Match() {
    if (results_ != nullptr) fclose(results_);
  }
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  int run();

 private:
  void print(const std::string& line) {
    if (fputs(line.c_str(), out_) < 0 || fputc('\n', out_) == EOF || fflush(out_) != 0) {
      writeFailed(std::string("cannot write the match's output: ") + strerror(errno));
    }
  }
  // Under the lock: a record or log could not be written; the match stops at once.
  void writeFailed(const std::string& why) {
    if (!writeFailure_.empty()) return;
    writeFailure_ = why;
    cancel_ = true;
  }
  // Under the lock: the next game that may start, or 0.
  int nextGame();
  void worker();
  // The phases of run. The first four come before any game; each gives -1 to go on, or the
  // status to exit with after its message.
  // Checks every file of the run, then opens and locks the results file.
  int openResults();
  // The games of the resume file into resumed, each checked against the match's openings.
  int readResumed(std::vector<GameRecord>& resumed);
  // The results file continues no earlier run and ends its last line; the logs can be written.
  int prepareOutputs();
  // The report of the resumed games, written before any game is played.
  int writeFirstReport(const std::vector<GameRecord>& resumed);
  // The PGN of the resumed games, in their file's order, which the games played follow.
  int startPgn(const std::vector<GameRecord>& resumed);
  // The opening lines of the output, the live board, and the resumed games counted (then let
  // go); the resumed games may have decided the match already.
  void start(std::vector<GameRecord>& resumed);
  // The workers play the match out; the results file is closed after them.
  void play();
  // The summary, the last report, and the exit status.
  int finish();
  // Closes the results file of a refused run, removing it when this run made it.
  void discardNewResults();
  void finishGame(const GameRecord& r);
  void checkSprt();
  // The SPRT this run decides by: the match's, but none in a shard, which sees only its own
  // games; bt-report decides over the shards merged, as the records carry the test.
  SprtSettings runSprt() const { return o_.shardCount > 1 ? SprtSettings() : identity_.sprt; }
  // The opening of the game so seated; none without openings.
  const Opening& openingOf(const Seating& seating) const;

  const RefereeOptions& o_;
  FILE* out_;
  FILE* results_ = nullptr;
  bool createdResults_ = false;  // whether this run made the results file
  MatchTally tally_;
  int counted_ = 0;                       // the place of the last game counted in the match's count
  std::unique_ptr<ReportWriter> report_;  // null without --report
  std::unique_ptr<PgnFile> pgn_;          // null without --pgnout
  std::mutex mutex_;
  MatchIdentity identity_;  // its SPRT is the one the match runs
  Schedule schedule_;
  const std::vector<size_t> openingOrder_;  // empty without openings
  bool sprtStop_ = false;
  bool over_ = false;  // the resumed games decided the SPRT: nothing more is played
  bool refused_ = false;
  std::string refusal_;
  std::string writeFailure_;
  int discarded_ = 0;
  std::atomic<bool> cancel_{false};
  MoveWatcher onMove_;  // the live board of --show; empty without
};

const Opening& Match::openingOf(const Seating& seating) const {
  static const Opening kNone;
  return openingOrder_.empty() ? kNone
                               : o_.openings[opening_of_round(openingOrder_, seating.round)];
}

int Match::nextGame() {
  if (over_ || refused_ || !writeFailure_.empty() || referee_interrupt.load() != 0) return 0;
  return schedule_.next();
}

void Match::checkSprt() {
  // The decision is the tally's, taken at the game that reached the bound; it stands.
  if (sprtStop_ || !tally_.sprtDecided()) return;
  sprtStop_ = true;
  schedule_.stop();
  print("SPRT: " + sprt_verdict_text(tally_) +
        "; no new pair starts: the games under way are played out and recorded, outside the "
        "test");
}

void Match::finishGame(const GameRecord& r) {
  // The record first: a game is announced and counted only once it is saved. Written
  // straight to the file, so that nothing of a failed record lingers in a buffer, and a
  // line cut short is taken back, so that the file still resumes.
  const int fd = fileno(results_);
  const off_t before = lseek(fd, 0, SEEK_END);
  const std::string json = record_to_json(r) + '\n';
  if (!write_all(fd, json)) {
    const int code = errno;
    if (before >= 0 && ftruncate(fd, before) != 0) {
      // Nothing more can be done: the message below says the match stopped here.
    }
    writeFailed("cannot write game " + std::to_string(r.game) + " to the results file '" +
                escape_bytes(o_.resultsFile) + "': " + strerror(code));
    return;
  }
  // The game is recorded, and counted whatever becomes of its entry; a lost entry stops the
  // match as a lost record does, and --resume writes the file anew.
  std::string error;
  if (pgn_ != nullptr && !pgn_->append(r, error)) writeFailed(error);
  print("Finished game " + std::to_string(r.game) + " (" + r.names[0] + " vs " + r.names[1] +
        "): " + r.result() + " {" + r.reason() + "}");
  // The result stands; an engine that failed on its own is told, as its record tells it.
  for (int seat = 0; seat < 2; seat++) {
    const int status = r.failedExit[seat];
    if (status == 0) continue;
    const std::string how = status > 0 ? "exited with status " + std::to_string(status)
                                       : "was ended by signal " + std::to_string(-status) + " (" +
                                             strsignal(-status) + ")";
    fprintf(stderr, "bt-referee: game %d: engine %s %s\n", r.game, r.names[seat].c_str(),
            how.c_str());
    fflush(stderr);
  }
  counted_ = r.counted;
  tally_.add(r);
  if (report_ != nullptr) report_->add(json);
  if (tally_.engines() == 2) {
    print(tally_.scoreLine());
  } else {
    // A tournament's running score is the pairing's that the game belongs to.
    const auto& pairing = pairing_of_game(r.game, o_.pairings);
    print(
        tally_.scoreLine(static_cast<size_t>(pairing.first), static_cast<size_t>(pairing.second)));
  }
  if (o_.ratingInterval > 0 && tally_.finished() % o_.ratingInterval == 0) {
    if (tally_.engines() == 2 && tally_.decided() > 0) {
      print(elo_line(tally_.wins(), tally_.losses()));
    } else if (tally_.engines() > 2) {
      for (const std::string& line : tally_.ratingLines()) print(line);
    }
    if (report_ != nullptr) report_->request();
  }
  checkSprt();
}

void Match::worker() {
  for (;;) {
    int g;
    Seating seating;
    const EngineSpec* seats[2];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      g = nextGame();
      if (g == 0) return;
      seating = seating_of_game(g, o_.pairings);
      seats[0] = &o_.engines[static_cast<size_t>(seating.engine[0])];
      seats[1] = &o_.engines[static_cast<size_t>(seating.engine[1])];
      print("Started game " + std::to_string(g) + " of " + std::to_string(o_.games) + " (" +
            seats[0]->name + " vs " + seats[1]->name + ")");
    }
    // The commands of this game: its opening and its seed in place of their tags.
    const Opening& opening = openingOf(seating);
    const uint64_t seed = game_seed(o_.seed, g);
    EngineSpec game[2] = {*seats[0], *seats[1]};
    bool seeded = false;
    for (EngineSpec& e : game) {
      seeded = seeded || holds_tag(e.words, kSeedTag);
      std::vector<std::pair<std::string, std::string>> tags = clock_tag_values(o_.game.clock);
      tags.insert(tags.end(), {{kNameTag, e.name},
                               {kOpeningTag, join_commas(opening)},
                               {kSeedTag, std::to_string(seed)}});
      e.argv = substitute_tags(e.words, tags);
    }
    const EngineSpec* players[2] = {&game[0], &game[1]};
    GameRecord record;
    std::string message;
    // Started now.
    const RunFacts run = this_run(o_.concurrency, o_.openingsFile, o_.shard, o_.shardCount);
    const GameStatus status =
        play_game(g, players, o_.game, record, message, &cancel_, opening, onMove_);
    record.match = identity_;
    record.run = run;
    record.matchGames = o_.games;
    record.seeded = seeded;
    if (seeded) record.seed = seed;
    std::lock_guard<std::mutex> lock(mutex_);
    if (status == GameStatus::kFinished) {
      record.counted = counted_ + 1;  // its place in the count: the SPRT's order
      finishGame(record);
    } else if (status == GameStatus::kWriteFailed) {
      writeFailed("game " + std::to_string(g) + ": " + message);
      discarded_++;
    } else if (status == GameStatus::kNameClash) {
      if (!refused_) refusal_ = message;
      refused_ = true;
      cancel_ = true;
    } else {
      discarded_++;
    }
  }
}

int refuse(const std::string& message) {
  fprintf(stderr, "bt-referee: %s\n", message.c_str());
  return 2;
}

int Match::openResults() {
  std::string error;
  // Every file of the run, before anything is made, read or played.
  if (!check_run_files(o_, error)) return refuse(error);
  // The results file may be the resume file: opening it must not make a missing one.
  struct stat st;
  if (!o_.resumeFile.empty() && stat(o_.resumeFile.c_str(), &st) != 0) {
    return refuse("--resume: cannot read '" + escape_bytes(o_.resumeFile) +
                  "': " + strerror(errno));
  }
  if (!open_results(o_, results_, createdResults_, error)) return refuse(error);
  // Locked before anything is read or checked, so that a second run on the same file is
  // refused before it counts the games of the first, let alone plays them again.
  if (!lock_file(fileno(results_), o_.resultsFile, "results file", error)) return refuse(error);
  return -1;
}

int Match::readResumed(std::vector<GameRecord>& resumed) {
  if (o_.resumeFile.empty()) return -1;
  std::string error;
  // An --sprt that names no model goes on with the one the match was played under, so that
  // a match begun before the pair model resumes with the command that began it.
  const bool anyModel = identity_.sprt.enabled && !o_.sprtModelGiven;
  if (!read_records(o_.resumeFile, identity_, o_.games, o_.shard, o_.shardCount, resumed, error,
                    anyModel)) {
    return refuse("--resume: " + error);
  }
  if (anyModel && !resumed.empty()) identity_.sprt.model = resumed.front().match.sprt.model;
  // The same openings give each game the same opening; a record that says otherwise was
  // not written by this match.
  for (const GameRecord& r : resumed) {
    const Opening& expected = openingOf(seating_of_game(r.game, o_.pairings));
    if (r.opening != expected) {
      return refuse("--resume: " + escape_bytes(o_.resumeFile) + ": game " +
                    std::to_string(r.game) + " opens with '" +
                    escape_bytes(join_commas(r.opening)) + "', not '" + join_commas(expected) +
                    "'");
    }
  }
  return -1;
}

int Match::prepareOutputs() {
  std::string error;
  const std::string results = escape_bytes(o_.resultsFile);
  // Games of an earlier run in the results file would be numbered twice once this run adds
  // its own: only --resume continues a file.
  if (holds_text(o_.resultsFile) && !same_file(o_.resultsFile, o_.resumeFile)) {
    return refuse("the results file '" + results +
                  "' already holds games of an earlier run: resume that match with --resume " +
                  results + ", or give another file with --results");
  }
  if (!make_dirs(o_.game.stderrDir, error) || !can_write_in(o_.game.stderrDir, error)) {
    return refuse("--stderr-dir: " + error);
  }
  // A file whose last record lacks its newline would have the next record glued to it.
  if (fseek(results_, -1, SEEK_END) == 0 && fgetc(results_) != '\n') {
    fseek(results_, 0, SEEK_END);
    fputc('\n', results_);
  }
  fseek(results_, 0, SEEK_END);
  if (fflush(results_) != 0) {
    return refuse("cannot write the results file '" + results + "': " + strerror(errno));
  }
  return -1;
}

int Match::writeFirstReport(const std::vector<GameRecord>& resumed) {
  if (o_.reportFile.empty()) return -1;
  // An unwritable report stops the match before any game, like an unwritable results file.
  std::string error;
  report_ =
      std::make_unique<ReportWriter>(o_.reportFile, identity_, o_.games, runSprt(), o_.anchor);
  for (const GameRecord* r : counting_order(resumed)) report_->add(*r);
  if (!report_->write(error)) return refuse(error);
  return -1;
}

int Match::startPgn(const std::vector<GameRecord>& resumed) {
  if (o_.pgnFile.empty()) return -1;
  std::string text, error;
  for (const GameRecord& r : resumed) text += pgn_entry(r);
  pgn_ = std::make_unique<PgnFile>();
  if (!pgn_->open(o_.pgnFile, text, error)) return refuse(error);
  return -1;
}

void Match::discardNewResults() {
  if (results_ == nullptr) return;
  // A results file this run made and never wrote is taken back: a refused run leaves nothing.
  struct stat mine, named;
  if (createdResults_ && fstat(fileno(results_), &mine) == 0 &&
      stat(o_.resultsFile.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino && mine.st_size == 0) {
    unlink(o_.resultsFile.c_str());
  }
  fclose(results_);
  results_ = nullptr;
}

// The threads an engine's command asks for: the N of its --threads N (or --threads=N), else one.
int engine_threads(const EngineSpec& e) {
  int threads = 1;
  for (size_t k = 0; k < e.words.size(); k++) {
    const std::string& w = e.words[k];
    const std::string value = w.rfind("--threads=", 0) == 0                ? w.substr(10)
                              : w == "--threads" && k + 1 < e.words.size() ? e.words[k + 1]
                                                                           : std::string();
    unsigned long long n = 0;
    if (!value.empty() && parse_number(value.c_str(), 1, 4096, n)) threads = static_cast<int>(n);
  }
  return threads;
}

// Games at once whose engines ask for more threads than the machine has slow each other down,
// which tells on every engine's time and so on the results. Only the side to move searches, so
// a game wants the threads of the hungrier of its two engines.
void warn_of_too_many_threads(const RefereeOptions& o) {
  const unsigned cores = std::thread::hardware_concurrency();
  int most = 0;
  for (const auto& p : o.pairings) {
    most = std::max({most, engine_threads(o.engines[static_cast<size_t>(p.first)]),
                     engine_threads(o.engines[static_cast<size_t>(p.second)])});
  }
  const long long wanted = static_cast<long long>(o.concurrency) * most;
  if (cores == 0 || wanted <= static_cast<long long>(cores)) return;
  fprintf(stderr,
          "bt-referee: warning: %d games at once, each with an engine to move that asks for up to "
          "%d threads, want %lld cores; this machine has %u, so the engines' times will suffer\n",
          o.concurrency, most, wanted, cores);
  fflush(stderr);
}

void Match::start(std::vector<GameRecord>& resumed) {
  warn_of_too_many_threads(o_);
  if (o_.show && !isatty(STDOUT_FILENO)) {
    print("--show: the output is not a terminal, so the board is not drawn");
  } else if (o_.show) {
    onMove_ = [this](const Adjudicator& board, const std::string& move) {
      std::lock_guard<std::mutex> lock(mutex_);
      display::print_board(board.position());
      print(std::to_string(board.plies()) + ". " + move);
    };
  }
  if (o_.shardCount > 1) {
    print("Shard " + std::to_string(o_.shard) + " of " + std::to_string(o_.shardCount) + ": " +
          std::to_string(games_in_shard(o_.games, o_.shard, o_.shardCount)) + " of the " +
          std::to_string(o_.games) + " games");
  }
  // The resumed games count as their runs counted them, the order the SPRT decides in, and
  // the games of this run go on from there.
  tally_ = MatchTally(engine_names(o_), runSprt());
  tally_.setAnchor(o_.anchor);
  for (const GameRecord* r : counting_order(resumed)) {
    tally_.add(*r);
    schedule_.markDone(r->game);
    counted_ = std::max(counted_ + 1, r->counted);
  }
  const size_t resumedGames = resumed.size();
  // What the match and its report keep of them is in their tallies.
  std::vector<GameRecord>().swap(resumed);
  if (resumedGames == 0) return;
  print("Resumed " + std::to_string(resumedGames) + " games from " + escape_bytes(o_.resumeFile));
  if (identity_.sprt.model != o_.sprt.model) {
    print(std::string("SPRT: model=") + sprt_model_name(identity_.sprt.model) +
          ", the model of the resumed games");
  }
  if (tally_.engines() == 2) {
    print(tally_.scoreLine());
  } else {
    for (const std::string& line : tally_.ratingLines()) print(line);
  }
  if (tally_.sprtDecided()) {
    // A decided match is over, whatever it left unplayed: the decision stands.
    over_ = sprtStop_ = true;
    print("SPRT: " + sprt_verdict_text(tally_) +
          " in the resumed games: the match is over, nothing more is played");
  }
}

void Match::play() {
  InterruptWatch watch(o_.game.grace);
  std::vector<std::thread> threads;
  for (int k = 0; k < o_.concurrency; k++) threads.emplace_back([this] { worker(); });
  for (std::thread& t : threads) t.join();
  const int closed = fclose(results_);
  results_ = nullptr;
  if (closed != 0) {
    writeFailed("cannot write the results file '" + escape_bytes(o_.resultsFile) +
                "': " + strerror(errno));
  }
}

int Match::finish() {
  const int sig = referee_interrupt.load();
  if (sig != 0) {
    print("Interrupted by signal " + std::to_string(sig) + ": " + std::to_string(discarded_) +
          " game(s) in progress discarded");
  }
  if (refused_) {
    fprintf(stderr, "bt-referee: match refused: %s\n", refusal_.c_str());
    fflush(stderr);
  }
  print_summary(out_, tally_);
  if (o_.shardCount > 1 && identity_.sprt.enabled) {
    print(
        "SPRT: a shard's games alone decide nothing; bt-report over the results of every shard "
        "gives the test's state");
  }
  // The report is a view of the records: a failure is told, and the match is not stopped
  // for it, but the status says that a write failed.
  bool reported = true;
  std::string error;
  if (report_ != nullptr) {
    report_->finish();
    reported = report_->write(error);
  }
  if (!reported) {
    fprintf(stderr, "bt-referee: %s\n", error.c_str());
    fflush(stderr);
  }
  if (ferror(out_) && writeFailure_.empty()) {
    writeFailed("cannot write the match's output: " + std::string(strerror(errno)));
  }
  if (!writeFailure_.empty()) {
    fprintf(stderr,
            "bt-referee: match stopped: %s\n"
            "bt-referee: %d game(s) recorded; games in progress were discarded, not recorded\n",
            writeFailure_.c_str(), tally_.finished());
    fflush(stderr);
    return kExitWriteFailed;
  }
  if (sig != 0) return 128 + sig;
  if (refused_) return 1;
  if (!reported) return kExitWriteFailed;
  return 0;
}

int Match::run() {
  std::vector<GameRecord> resumed;
  int refused = openResults();
  if (refused < 0) refused = readResumed(resumed);
  if (refused < 0) refused = prepareOutputs();
  if (refused < 0) refused = writeFirstReport(resumed);
  if (refused < 0) refused = startPgn(resumed);
  if (refused >= 0) {
    // A report written before the refusal must not go on reloading as if the match ran.
    std::string error;
    if (report_ != nullptr) {
      report_->finish();
      if (!report_->write(error)) fprintf(stderr, "bt-referee: %s\n", error.c_str());
    }
    discardNewResults();
    return refused;
  }
  start(resumed);
  play();
  return finish();
}

}  // namespace

int run_referee(const RefereeOptions& options, FILE* out) {
  Match match(options, out);
  return match.run();
}
