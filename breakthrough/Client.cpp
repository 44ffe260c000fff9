// Match client: the match loop's side over the framework's position, whose own moves UCT (or
// the engine its options ask for) searches, and the loop's steps one at a time.
#include "breakthrough/Client.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/ClientClock.h"
#include "breakthrough/ClientSearch.h"
#include "breakthrough/match/MatchLoop.h"
#include "breakthrough/match/MatchProtocol.h"
#include "utils/escape.h"
#include "utils/files.h"

char message[kMessageSize];
char tokens[kMaxTokens][kTokenSize];
int tokens_size = 0;
char name[kNameSize];
char opp_name[kNameSize];
int my_player = 0;
int current_player = 0;
char next_move_cache[kMessageSize];
BreakthroughGameState hsgs;
SearchClock::time_point turn_started;
OpeningTrack opening_track;

FILE* client_in = stdin;
FILE* client_out = stdout;
FILE* client_err = stderr;
bool read_msg_eof_exits = true;

namespace {

// For the signal handler: where its diagnostic goes, and whether a search is running.
int diagnostics_fd = STDERR_FILENO;
volatile sig_atomic_t searching = 0;

void on_fatal_signal(int sig) {
  const char* text;
  if (sig == SIGPIPE) {
    text = searching ? "Ended by SIGPIPE during a search: the server no longer reads.\n"
                     : "Ended by SIGPIPE: the server no longer reads.\n";
  } else {
    text = searching ? "Ended by SIGTERM during a search.\n" : "Ended by SIGTERM.\n";
  }
  ssize_t ignored = write(diagnostics_fd, text, strlen(text));
  (void)ignored;
  _exit(128 + sig);
}

}  // namespace

void install_signal_diagnostics() {
  diagnostics_fd = fileno(client_err);
  struct sigaction action = {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
}

namespace {

// A line as the match loop reads it (no NUL inside, never longer than kMaxLineLength) into
// message.
void keep_message(const std::string& line) { memcpy(message, line.c_str(), line.size() + 1); }

// message split at spaces into tokens.
void tokenize_message() {
  static char copy[kMessageSize];
  memcpy(copy, message, sizeof copy);
  tokens_size = 0;
  char* save = nullptr;
  for (char* word = strtok_r(copy, " ", &save); word != nullptr && tokens_size < kMaxTokens;
       word = strtok_r(nullptr, " ", &save)) {
    snprintf(tokens[tokens_size], kTokenSize, "%s", word);
    tokens_size++;
  }
}

}  // namespace

bool read_msg() {
  static std::string line;
  if (!read_match_line(client_in, client_err, line)) {
    message[0] = '\0';
    if (!read_msg_eof_exits) return false;
    // Outside the match loop, which says what it waited for, a line is read before BEGIN.
    fputs(input_ended_report("the BEGIN line").c_str(), client_err);
    fflush(client_err);
    exit(kExitInputClosed);
  }
  keep_message(line);
  return true;
}

bool read_msg_and_tokenize() {
  bool ok = read_msg();
  tokenize_message();
  return ok;
}

namespace {

// The opening's next move, applied and kept in next_move_cache; false when the game has left
// the opening or has played all of it.
bool play_opening_move() {
  int from, to;
  if (!opening_move(opening_track, hsgs, from, to)) return false;
  snprintf(next_move_cache, kMessageSize, "%s", format_move_line(from, to).c_str());
  hsgs.playLegal(from, to);
  opening_track.played(from, to);
  return true;
}

// The clock of --game-time and the engine whose searches it paces (null without a clock), the
// strong one as itself (null for the client's UCT).
GameClock game_clock;
Algorithm* clocked_engine = nullptr;
BreakthroughSolverSearch* clocked_solver = nullptr;

}  // namespace

void set_client_clock(const ClockSettings& settings, Algorithm* engine) {
  game_clock = GameClock(settings);
  clocked_engine = settings.set() ? engine : nullptr;
  clocked_solver = dynamic_cast<BreakthroughSolverSearch*>(clocked_engine);
}

const GameClock& client_clock() { return game_clock; }

namespace {

ClockTime clock_since(SearchClock::time_point start) {
  return std::chrono::duration_cast<ClockTime>(SearchClock::now() - start);
}

// Gives the coming search its share of the clock, counted from the moment the move was asked
// for: the client's UCT searches for the share, the strong search aims at it and may run on to
// the cap.
void pace_search() {
  if (clocked_engine == nullptr) return;
  const MoveAllotment a = game_clock.allot(hsgs);
  if (clocked_solver != nullptr) {
    clocked_solver->pace(a.share, a.cap, &turn_started);
  } else {
    clocked_engine->setSearchMoveTime(a.share, &turn_started);
  }
}

// The opponent's move from one square to another, applied to hsgs if it is legal there.
bool apply_opponent_move(int from, int to) {
  if (!hsgs.playLegal(from, to)) return false;
  opening_track.played(from, to);
  return true;
}

// The client's side of the match loop: its state is the globals of Client.h.
class ClientSide : public MatchSide {
 public:
  void begin(int seat, const std::string& opponent) override {
    turn_started = SearchClock::now();
    snprintf(opp_name, kNameSize, "%s", opponent.c_str());
    my_player = seat;
    opening_track.restart();
  }
  bool decided() const override { return hsgs.Done(); }
  bool move(std::string& line) override {
    next_move();
    line = next_move_cache;
    // The loop writes the line as soon as this returns: the clock's margin covers the write.
    if (clocked_engine != nullptr) game_clock.charge(clock_since(turn_started));
    return true;
  }
  bool relayed(int from, int to) override {
    turn_started = SearchClock::now();
    return apply_opponent_move(from, to);
  }
  // The next search is for the client's own pieces. A pass is no move of the opening.
  void pass() override {
    hsgs.passTurn();
    opening_track.leave();
  }
  void lineRead(const std::string& line) override {
    keep_message(line);
    tokenize_message();
  }
  void turnTo(int seat) override { current_player = seat; }
};

// The match loop over the client's streams as they are now.
MatchLoop client_loop(ClientSide& side) {
  return MatchLoop(client_in, client_out, client_err, side, name);
}

// A phase's status that ends the match ends the process.
void end_unless_going_on(int status) {
  if (status != MatchLoop::kGoesOn) exit(status);
}

}  // namespace

bool apply_relayed_move() {
  return apply_opponent_move(square_from_words(tokens[1], tokens[2]),
                             square_from_words(tokens[4], tokens[5]));
}

void wait_for_start() {
  ClientSide side;
  end_unless_going_on(client_loop(side).waitForStart());
}

void next_move() {
  if (play_opening_move()) return;
  pace_search();
  Player* p = hsgs.getNextPlayer();
  searching = 1;
  _Move* line = p->Play();
  searching = 0;
  if (line == nullptr) {
    fprintf(client_err, "The search found no move to play.\n");
    fflush(client_err);
    exit(kExitNoMove);
  }
  BreakthroughMove* m = static_cast<BreakthroughMove*>(line);
  snprintf(next_move_cache, kMessageSize, "%s", format_move_line(m->from, m->to).c_str());
  hsgs.ApplyMove(m);
  hsgs.freeMove(line);
}

void send_line(const char* text) {
  if (!send_match_line(client_out, client_err, text)) exit(kExitOutputFailed);
}

bool print_and_recv_echo(const char* text) {
  ClientSide side;
  MatchLoop loop = client_loop(side);
  end_unless_going_on(loop.sendMove(text));
  return loop.over();
}

void play_game() {
  ClientSide side;
  const int status = client_loop(side).run();
  if (status != 0) exit(status);
}

std::string client_usage() {
  return "Usage: vodovorev [NAME [OPTION ...]]\n"
         "Plays Breakthrough for a game server over standard input and output: announces NAME\n"
         "(without one, Vodovorev and a number below 100), plays the seat the BEGIN line gives\n"
         "it and reports the result on standard error.\n"
         "\n"
         "  --help              print this text, then exit\n"
         "  --version           print the version and the commit, then exit\n"
         "\n" +
         search_options_usage() +
         "\n"
         "Exit status: 0 after FINAL; 1 when the BEGIN line does not name it (it sends\n"
         "#quit); 2 for a name that cannot be recognised in a BEGIN line, a first argument\n"
         "beginning with -- other than --help and --version, or a bad option; 3 when the\n"
         "server's input ends before FINAL; 4 when a protocol line cannot be written; 5 when\n"
         "the search finds no move; 6 when the records of --record cannot be written; 7 when\n"
         "it runs out of memory; 128 + the signal's number after SIGTERM or SIGPIPE.\n";
}

namespace {

// A first argument of two dashes: --help and --version are answered, anything else is
// refused, since no server gives such a name and it is most likely a misplaced option.
int answer_dashes(const char* word, const char* version) {
  if (strcmp(word, "--help") == 0) {
    fputs(client_usage().c_str(), client_out);
    fflush(client_out);
    return 0;
  }
  if (strcmp(word, "--version") == 0) {
    fprintf(client_out, "vodovorev %s\n", version);
    fflush(client_out);
    return 0;
  }
  fprintf(client_err,
          "vodovorev: '%s' is not a name: options come after the name. Run vodovorev --help "
          "for the usage.\n",
          escape_bytes(word).c_str());
  fflush(client_err);
  return kExitBadName;
}

}  // namespace

namespace {

// Opens the records file of --record for appending, before the game: never through a symbolic
// link (a link planted at the name would have the records written into a file nobody gave), a
// FIFO only while a process reads it, and nothing but a regular file, a FIFO or a character
// device. -1 with the reason in why.
int open_records(const std::string& path, std::string& why) {
  const std::string shown = "--record '" + escape_bytes(path) + "': ";
  struct stat st;
  const bool exists = lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    why = shown + "is a symbolic link, which is not followed: name the file itself";
    return -1;
  }
  const int fd = open_append_no_follow(path);
  if (fd < 0) {
    why = shown + (errno == ENXIO && exists && S_ISFIFO(st.st_mode)
                       ? "is a FIFO that no process reads"
                   : errno == ELOOP ? "is a symbolic link, which is not followed"
                                    : strerror(errno));
    return -1;
  }
  if (fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    why = shown + "is neither a regular file, a FIFO nor a character device";
    return -1;
  }
  return fd;
}

// Appends the game's records, once its winner is known on the board, in one write, so that
// the records of games played at once by other clients are not interleaved with them; a write
// that fails leaves the file at its last whole record. A game that ended otherwise (a forfeit)
// has no result to learn from and writes nothing.
bool write_records(int fd, const std::string& path, std::vector<SearchRecord>& game) {
  std::string text;
  if (hsgs.Done()) {
    for (SearchRecord& r : game) {
      r.winner = hsgs.Winner();
      text += record_line(r) + "\n";
    }
  }
  const auto failed = [&path] {
    fprintf(client_err, "Cannot write the records of the game to '%s': %s.\n",
            escape_bytes(path).c_str(), strerror(errno));
    fflush(client_err);
    return false;
  };
  if (!append_whole(fd, text)) {
    failed();
    close(fd);
    return false;
  }
  return close(fd) == 0 || failed();
}

}  // namespace

int client_main(int argc, char** argv, const char* version) {
  if (argc > 1 && strncmp(argv[1], "--", 2) == 0) return answer_dashes(argv[1], version);
  install_signal_diagnostics();
  // A file past the size limit then fails its write (EFBIG), which is reported like any other
  // failed write, instead of ending the client without a word.
  signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) {
    const char* problem = name_problem(argv[1]);
    if (problem[0] != '\0') {
      fprintf(client_err, "Cannot play under that name: %s.\n", problem);
      fflush(client_err);
      return kExitBadName;
    }
  }
  SearchOptions options;
  std::string why;
  if (!parse_search_options(argc, argv, 2, options, why) ||
      !check_run_files(options, {"nodes.out"}, why)) {
    fprintf(client_err, "Cannot play with those options: %s.\n%s", why.c_str(),
            search_options_usage().c_str());
    fflush(client_err);
    return kExitBadName;
  }
  // Each move's time counts from the moment the server asked for it.
  const std::unique_ptr<Algorithm> engine = make_engine(options, &turn_started);
  // The record file is opened before the game, so that a bad one is refused before "#name".
  int records = -1;
  auto* solver = dynamic_cast<BreakthroughSolverSearch*>(engine.get());
  if (!options.recordPath.empty() && solver != nullptr) {
    records = open_records(options.recordPath, why);
    if (records < 0) {
      fprintf(client_err, "Cannot play with those options: %s.\n", why.c_str());
      fflush(client_err);
      return kExitBadName;
    }
    solver->keepRecords(true);
  }
  set_client_clock(options.clock, engine.get());
  // So that the first search pays no more than the later ones.
  if (UCT* uct = dynamic_cast<UCT*>(engine.get())) uct->Prepare();
  seat_client_players(hsgs, engine.get());
  hsgs.Reset(0);
  if (options.seedSet) {
    // Both halves count: two seeds give two streams.
    const uint32_t key[2] = {static_cast<uint32_t>(options.seed),
                             static_cast<uint32_t>(options.seed >> 32)};
    hsgs.rng.lsrand(key, 2);
  }
  opening_track = OpeningTrack(options.opening);
  srandom(static_cast<unsigned>(time(nullptr) + 10));
  snprintf(name, kNameSize, "Vodovorev%d", static_cast<int>(random() % 100));
  if (argc > 1) snprintf(name, kNameSize, "%s", argv[1]);
  play_game();
  set_client_clock(ClockSettings(), nullptr);
  if (records >= 0) {
    return write_records(records, options.recordPath, solver->records()) ? 0 : kExitRecordsFailed;
  }
  return 0;
}
