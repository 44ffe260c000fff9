// The referee's command line, read with CLI11.
#include "tools/referee/options.h"

#include <cfloat>
#include <cstdint>
#include <cstdlib>

#include "tools/referee/clock.h"
#include "tools/referee/openings.h"
#include "tools/referee/protocol.h"
#include "tools/referee/ratings.h"
#include "tools/referee/report_writer.h"
#include "tools/support/cli.h"
#include "utils/parse_number.h"

// Turns the referee's command line into a checked RefereeOptions. define registers the options
// with CLI11, binding simple values straight to their fields and leaving the words that need more
// reading in RawWords. After the parse, finish notes which options were given and runs the checks
// in a fixed order, each filling fields that later ones read; the first failure stops the chain
// with its message. The engine commands pass through this chain as text, then as split words
// searched for placeholders, then as a program path. match_identity finally condenses the options
// into what makes two runs the same match.
std::string EngineSpec::display() const {
  std::string s;
  for (size_t i = 0; i < argv.size(); i++) {
    if (i > 0) s += ' ';
    const std::string& w = argv[i];
    // An empty word counts as not plain, so it shows as '' instead of vanishing between two
    // spaces.
    bool plain = !w.empty();
    for (char c : w) {
      // isalnum is undefined for negative values, which a plain char can have for bytes above
      // 0x7f; hence the cast.
      if (!(isalnum(static_cast<unsigned char>(c)) ||
            std::string("-_./=:,+@%{}").find(c) != std::string::npos)) {
        plain = false;
      }
    }
    if (plain) {
      s += w;
    } else {
      s += '\'';
      // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
      // opens them again: it's becomes 'it'\''s'.
      for (char c : w) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
      s += '\'';
    }
  }
  return s;
}

namespace {

// Whether text is valid UTF-8 without the control characters U+0080 to U+009F.
bool utf8_text(const std::string& text) {
  // Walks whole sequences, not bytes; a length of 0 marks a byte where no valid sequence starts.
  // U+0080 to U+009F are encoded as c2 80 to c2 9f, so a two-byte sequence led by c2 with a second
  // byte below a0 is refused, while c2 a0 passes. ASCII control characters are not looked for
  // here; read_engines calls usable_name first.
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    if (len == 2 && static_cast<unsigned char>(text[i]) == 0xc2 &&
        static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

// Starts from the default settings, so --sprt elo1=5 changes one bound and keeps the other values.
// Settings are written into sprt as they are read: after a false return it can be half filled and
// already enabled, and must not be used. modelGiven may be null for a caller that does not need to
// know whether the model was named or is the default.
bool parse_sprt(const std::vector<std::string>& words, SprtSettings& sprt, std::string& error,
                bool* modelGiven) {
  sprt = SprtSettings();
  sprt.enabled = true;
  if (modelGiven != nullptr) *modelGiven = false;
  // A bare --sprt arrives as one empty word.
  std::vector<std::string> given;
  for (const std::string& w : words) {
    if (!w.empty()) given.push_back(w);
  }
  std::vector<std::pair<std::string, std::string>> settings;
  std::string bad;
  if (!split_settings(given, settings, bad)) {
    error = "--sprt takes elo0=X elo1=X alpha=X beta=X model=M, not '" + escape_bytes(bad) + "'";
    return false;
  }
  for (const auto& kv : settings) {
    if (kv.first == "model") {
      if (!sprt_model_from_name(kv.second, sprt.model)) {
        error = "--sprt: unknown model '" + escape_bytes(kv.second) +
                "' (pentanomial and binomial are known)";
        return false;
      }
      if (modelGiven != nullptr) *modelGiven = true;
      continue;
    }
    double* target = kv.first == "elo0"    ? &sprt.elo0
                     : kv.first == "elo1"  ? &sprt.elo1
                     : kv.first == "alpha" ? &sprt.alpha
                     : kv.first == "beta"  ? &sprt.beta
                                           : nullptr;
    if (target == nullptr) {
      error = "--sprt: unknown setting '" + escape_bytes(kv.first) +
              "' (elo0, elo1, alpha, beta and model are known)";
      return false;
    }
    // The range admits every finite double. Whether the four values make sense together is left to
    // sprt_bounds_ok after the loop, so that the settings can come in any order.
    if (!parse_real(kv.second.c_str(), -DBL_MAX, DBL_MAX, *target)) {
      error = "--sprt takes elo0=X elo1=X alpha=X beta=X model=M, not '" +
              escape_bytes(kv.first + "=" + kv.second) + "'";
      return false;
    }
  }
  std::string why;
  if (!sprt_bounds_ok(sprt, why)) {
    error = "--sprt: " + why;
    return false;
  }
  return true;
}

namespace {

const char kDescription[] =
    "Runs a match of Breakthrough games between two engines, or a tournament of more, that\n"
    "speak the line protocol\n"
    "(\"#name\", BEGIN BREAKTHROUGH, MOVE f r TO f r, FINAL w BEATS l) on standard input and\n"
    "output. Each game starts both engines afresh, each in its own process group.";

// Shown after the options by --help. The limits and rules are written out as plain text here,
// unlike the defaults in the option descriptions, which are built from the values themselves; a
// change to a limit or to the play of a game has to be carried over by hand.
const char kFooter[] = R"(Engine commands:
  The option --engine name=NAME cmd=COMMAND is given once for each engine, two or more. NAME is
  the display name (one word; no two alike). COMMAND is split into words like a shell splits plain words,
  'single' and "double" quotes (no shell runs, nothing is expanded); every {name} in it
  becomes NAME. The program must exist and be executable before any game starts. In each
  game, once the command is split, {opening} becomes the game's opening with its moves
  joined by commas (f2e3,c7d6,...; every command must hold it with --openings, none
  without), and {seed} the game's seed: the g-th output of splitmix64 started at --seed for
  game g, a decimal number from 0 to 2^64-1. With --tc, {time} becomes the base and {inc} the
  increment in whole milliseconds, {moves} the period in moves (0 for none); without --tc no
  command may hold them.
  Example: --engine name=A cmd="build/release/vodovorev {name}"

Schedule:
  Colours alternate in pairs: the first engine moves first in odd games, the second in even
  ones; with more engines, pair p (from 0) is played by pairing p mod P of the tournament's P
  pairings in round p div P, every pairing of a round from the round's opening; the two games of a pair may run at the same time. Once an SPRT bound is crossed no
  new pair of games starts; games already started, and the partner game of every started
  pair, are played out. --shard K/N deals the pairs to N runs, so that the N shards
  together play exactly the games of the whole match. With --openings both games of a pair
  play one opening: pair k (games 2k-1 and 2k) the k-th of the order, which is the file's
  (sequential) or a Fisher-Yates shuffle drawn from splitmix64 started at --seed (random),
  taken round again when the match has more pairs than the file openings.

Protocol and adjudication:
  An engine's first line must be "#name NAME" (a single word); two engines announcing the
  same name cannot be told apart, and the match is refused. The mover's MOVE line is checked
  with the library's rules, echoed to the mover and relayed to the opponent; a winning move
  is followed by "FINAL winner BEATS loser" to both. A game is lost by the engine that sends
  a malformed or illegal move, moves out of turn, plays another legal move than the opening's
  next one while the game is inside its opening (it left the opening), does not answer in
  time (the move time, or with --tc its clock: it runs from BEGIN or the opponent's move relayed
  until the move arrives), exits or closes its output, or sends "#quit". Other lines starting with '#' are ignored, but their time
  counts: an engine that writes nothing else loses on time. What an engine writes is shown
  and stored escaped: a backslash as \\, control characters and bytes that are not UTF-8 as
  \xNN. After each game the engines get FINAL and up to the --grace time to exit, then
  SIGTERM, then SIGKILL to their process groups.

  SIGINT or SIGTERM ends every engine at once, discards the games in progress (they are not
  recorded, so --resume plays them again), prints the partial summary and exits.

Exit status:
  0 when the match completed (whatever the score), 1 when the match was refused
  during play (both engines announced the same name), 2 for bad options or a setup that fails
  before any game starts (an unwritable results file or log directory, a results file in use
  by another run, an input past its limit, or files of the run that clash, among them), 3 when
  a record, a log or the output could not be written during the match (the match stops; the
  game concerned is not recorded), 130 or 143 after SIGINT or SIGTERM.

Files:
  The results, the report, the PGN and the engines' logs are outputs, the openings and the
  file resumed inputs; an output is never an input or another output, under whatever name (links
  and the logs' names included), or the run is refused before any game. Inputs are read in
  pieces under limits (openings: 16 MiB, lines of 64 KiB; results: lines of 4 MiB). The
  results are never appended through a symbolic link, unless they are the file resumed. An
  engine that ends in failure (an exit status or a signal of its own) is told on standard
  error and in its game's record ("exit"); the result stands.
)";

// Words given to --engine and --sprt, checked once CLI11 is done.
struct RawWords {
  // One inner list for each time --engine is given, so the size of the outer list is the number of
  // engines and its order is the order of the match.
  std::vector<std::vector<std::string>> engines;
  // Checked by parse_sprt after the parse. An empty list and a list of empty words both mean the
  // defaults.
  std::vector<std::string> sprt;
  std::string shard;
  std::string openingOrder;
  std::string seed;
  std::string tournament;
  std::string timeControl;  // --tc
  // Whether each was given, an empty word included.
  bool shardGiven = false, openingOrderGiven = false, seedGiven = false, tournamentGiven = false;
};

// A time above 0 up to 10^6 s; a bare number counts seconds.
CLI::Validator seconds_check() {
  // Zero itself is refused, since above_low makes the lower end exclusive.
  return time_range(TimeUnit::kSeconds, 0.0, 1e6,
                    "a positive number of seconds up to 1e6 (or 750ms, 1.5s)",
                    /*above_low=*/true);
}

// The engines, how many games and how many at once.
void define_engines(CLI::App& app, RefereeOptions& o, RawWords& raw, const char* match) {
  // The name and the command reach CLI11 as separate words of one option, so an --engine takes
  // several words; read_engines then sorts them by their keys and refuses an engine that lacks
  // either.
  app.add_option("--engine", raw.engines,
                 "name=NAME cmd=COMMAND: one engine; given once for each engine, two or more "
                 "(see Engines below)")
      ->expected(1, 1000)
      ->type_name("name=NAME cmd=COMMAND")
      ->group("Engines");
  app.add_option("--tournament", raw.tournament,
                 "how more than two engines meet: every pairing (roundrobin, the default) or "
                 "the first engine against each other one (gauntlet)")
      ->type_name("roundrobin|gauntlet")
      ->group("Engines");
  app.add_option("--anchor", o.anchor,
                 "the engine whose rating is fixed at 0 (default: the engines' average is 0)")
      ->type_name("NAME")
      ->group("Engines");
  // Not marked as required to CLI11: whether it is needed depends on --rounds and on the number of
  // engines, which check_schedule knows.
  app.add_option("--games", o.games, "number of games of a match of two engines")
      ->check(whole_range(1, 1000000000))
      ->type_name("N")
      ->group(match);
  app.add_option("--rounds", o.rounds,
                 "rounds: in each, every pairing plays a colour-swapped pair of games (with "
                 "--openings, the round's opening); needs no --games")
      ->check(whole_range(1, 1000000000))
      ->type_name("N")
      ->group(match);
  app.add_option("--concurrency", o.concurrency, "games played at once (default 1)")
      ->check(whole_range(1, 256))
      ->type_name("N")
      ->group(match);
}

// The clocks and the ply cap of each game.
void define_game_limits(CLI::App& app, GameSettings& game, const char* match) {
  // The figures in the help come from a fresh GameSettings, so they show the defaults whatever the
  // bound settings hold.
  const GameSettings defaults;
  // Attached with transform instead of check because the validator has to rewrite the word: CLI11
  // could not convert 750ms to a number by itself.
  app.add_option("--move-time", game.moveTime,
                 "wall-clock time per move, from BEGIN or the opponent's move; a bare number "
                 "counts seconds, or 750ms, 1.5s (default " +
                     seconds_text(defaults.moveTime) + "; none with --tc)")
      ->transform(seconds_check())
      ->type_name("TIME")
      ->group(match);
  app.add_option("--handshake-time", game.handshakeTime,
                 "time to wait for each engine's \"#name\" line; a bare number counts seconds "
                 "(default " +
                     seconds_text(defaults.handshakeTime) + ")")
      ->transform(seconds_check())
      ->type_name("TIME")
      ->group(match);
  app.add_option("--grace", game.grace,
                 "time to exit after FINAL, and between SIGTERM and SIGKILL; a bare number "
                 "counts seconds (default " +
                     seconds_text(defaults.grace) + ")")
      ->transform(seconds_check())
      ->type_name("TIME")
      ->group(match);
  app.add_option("--max-plies", game.maxPlies,
                 "a game still going after N plies ends without result (default " +
                     std::to_string(defaults.maxPlies) + ")")
      ->check(whole_range(1, 1000000000))
      ->type_name("N")
      ->group(match);
}

// The game clock, which takes the place of the move time.
void define_clock(CLI::App& app, RawWords& raw, const char* match) {
  // Kept as text, since the form [MOVES/]BASE[+INC] does not fit one field; finish_clock has it
  // parsed and clears the move time.
  app.add_option("--tc", raw.timeControl,
                 "a game clock for each side instead of a move time: BASE time for the game, "
                 "INC added after each move, and with MOVES/ the base again after every MOVES "
                 "moves of a side; a side whose clock runs out loses; a bare number counts "
                 "seconds, or 750ms, 1.5s; the engines learn it through {time} and {inc} (ms) "
                 "and {moves}; not with --move-time")
      ->type_name("[MOVES/]BASE[+INC]")
      ->group(match);
}

// Which games this run plays, from which openings, and the early stop.
void define_schedule(CLI::App& app, RefereeOptions& o, RawWords& raw, const char* match) {
  app.add_option("--shard", raw.shard,
                 "play only shard K of N of the match's games: pairs of games are dealt to the "
                 "shards in turn (with N = 4, shard 1 has games 1, 2, 9, 10, 17, 18, ...); each "
                 "shard writes its own results (default results-K-of-N.jsonl), bt-report "
                 "merges them")
      ->type_name("K/N")
      ->group(match);
  app.add_option("--openings", o.openingsFile,
                 "one opening a line (moves like f2e3 separated by spaces; blank lines and "
                 "lines starting with # are comments), each played by one pair of games; every "
                 "engine command must hold {opening}")
      ->type_name("FILE")
      ->group(match);
  app.add_option("--opening-order", raw.openingOrder,
                 "the file's order, round and round (default), or a shuffle of it drawn from "
                 "--seed; needs --openings")
      ->type_name("sequential|random")
      ->group(match);
  // Taken as a word so that finish_openings can read the full 64-bit range and word its own
  // message for a bad one.
  app.add_option("--seed", raw.seed,
                 "seed of --opening-order random and of {seed} in the engine commands, 0 to "
                 "2^64-1 (default " +
                     std::to_string(kDefaultSeed) + ")")
      ->type_name("S")
      ->group(match);
  // Between no words and five: a bare --sprt takes the defaults, and five leaves room for one each
  // of elo0, elo1, alpha, beta and model.
  app.add_option(
         "--sprt", raw.sprt,
         "stop early once the SPRT on the first engine's score decides; "
         "model=pentanomial (the default) weighs the scores of complete pairs, binomial "
         "the wins and losses of games (defaults 0, 10, 0.05, 0.05); a shard plays all its games, "
         "and bt-report decides over the merged shards")
      ->expected(0, 5)
      ->type_name("elo0=E0 elo1=E1 alpha=A beta=B model=pentanomial|binomial")
      ->group(match);
}

// The files the match writes and the running output.
void define_outputs(CLI::App& app, RefereeOptions& o) {
  const char* output = "Output";
  const GameSettings defaults;
  // Whether this was given matters beyond its value: check_outputs replaces the name with the
  // resumed file's or the shard's when it was not.
  app.add_option("--results", o.resultsFile,
                 "one JSON line per game, flushed after each (default results.jsonl; with "
                 "--resume, that file); a file holding games is only continued by --resume")
      ->type_name("FILE")
      ->group(output);
  app.add_option("--resume", o.resumeFile,
                 "count the games in FILE and play the missing ones, appending; FILE must "
                 "hold games of the same match (engines in the same order, the same commands, "
                 "move time or --tc, handshake time, ply cap, SPRT (whose model, when --sprt names "
                 "none, is the records'), openings and seed; --games may grow) and, with "
                 "--shard, of the same shard")
      ->type_name("FILE")
      ->group(output);
  app.add_option("--stderr-dir", o.game.stderrDir,
                 "each engine's standard error, DIR/game-0003-NAME.stderr, written afresh "
                 "for each game (/, % and ~ in NAME escaped as %2F, %25, %7E; a NAME over 100 "
                 "bytes cut, with ~1 or ~2 for the seat; default " +
                     defaults.stderrDir + ")")
      ->type_name("DIR")
      ->group(output);
  app.add_option("--report", o.reportFile,
                 "write the HTML report of the match to FILE before the first game, in the "
                 "background after rating intervals (at most one every " +
                     std::to_string(ReportWriter::kPause.count()) +
                     " s) and at the end; the pages written while the match runs reload "
                     "themselves every " +
                     std::to_string(MatchReport::kRefreshSeconds) +
                     " s; FILE may not be another file of the run")
      ->type_name("FILE")
      ->group(output);
  app.add_option("--pgnout", o.pgnFile,
                 "write the games in PGN to FILE, each appended as its record is (with "
                 "--resume, the file is first written anew with the games resumed); FILE may "
                 "not be another file of the run")
      ->type_name("FILE")
      ->group(output);
  // The shift by 20 turns bytes into MiB, rounding down: 1048576 bytes show as 1 MiB, and so would
  // 2000000.
  app.add_option("--stderr-limit", o.game.stderrLimit,
                 "bytes of each engine's standard error kept per game, then a marker line "
                 "(default " +
                     std::to_string(defaults.stderrLimit) + ", " +
                     std::to_string(defaults.stderrLimit >> 20) + " MiB)")
      ->check(whole_range(0, 1000000000))
      ->type_name("B")
      ->group(output);
  app.add_option("--rating-interval", o.ratingInterval,
                 "Elo line every N games (default 10; 0: only at the end)")
      ->check(whole_range(0, 1000000000))
      ->type_name("N")
      ->group(output);
  app.add_flag("--show", o.show, "draw the board live on a terminal (needs --concurrency 1)")
      ->group(output);
}

// The options in the order --help lists them.
void define(CLI::App& app, RefereeOptions& o, RawWords& raw) {
  setup_app(app, "bt-referee");
  app.description(kDescription);
  app.footer(kFooter);
  // One group name handed to the functions below, so that the options they add come under the same
  // heading in the help.
  const char* match = "Match";
  define_engines(app, o, raw, match);
  define_game_limits(app, o.game, match);
  define_clock(app, raw, match);
  define_schedule(app, o, raw, match);
  define_outputs(app, o);
}

// The openings, their order and the seed, once the engines are read.
bool finish_openings(RefereeOptions& o, const RawWords& raw, std::string& error) {
  // Runs after split_engine_commands, whose e.words the searches below need; on commands not yet
  // split, no placeholder would be found.
  const bool openings = !o.openingsFile.empty();
  // The word is judged before the need for --openings, so a misspelt order is reported as such
  // even when no file is given.
  if (raw.openingOrderGiven && !opening_order_from_word(raw.openingOrder, o.openingOrder)) {
    error =
        "--opening-order takes sequential or random, not '" + escape_bytes(raw.openingOrder) + "'";
    return false;
  }
  if (raw.openingOrderGiven && !openings) {
    error = "--opening-order orders the openings of --openings, which is not given";
    return false;
  }
  unsigned long long seed = 0;
  // Seed 0 is a valid choice, so the flag, not the value, tells whether --seed was given; without
  // it o.seed keeps its default.
  if (raw.seedGiven) {
    if (!parse_number(raw.seed.c_str(), 0, UINT64_MAX, seed)) {
      error = "--seed takes a whole number from 0 to 18446744073709551615, not '" +
              escape_bytes(raw.seed) + "'";
      return false;
    }
    o.seed = seed;
  }
  for (const EngineSpec& e : o.engines) {
    const bool holds = holds_tag(e.words, kOpeningTag);
    if (openings && !holds) {
      error = "engine " + e.name +
              ": with --openings every engine command must hold {opening}, where each game's "
              "opening goes";
      return false;
    }
    if (!openings && holds) {
      error = "engine " + e.name + ": the command holds {opening}, but no --openings gives " +
              "the openings";
      return false;
    }
  }
  // The seed counts as used when it shuffles the openings or when at least one command holds
  // {seed}. With the sequential order and no {seed} it stays false, and match_identity then leaves
  // the seed out, so it cannot set two runs apart that play the same games.
  o.seedUsed = o.openingOrder == OpeningOrder::kRandom;
  for (const EngineSpec& e : o.engines) o.seedUsed = o.seedUsed || holds_tag(e.words, kSeedTag);
  if (raw.seedGiven && !o.seedUsed) {
    error =
        "--seed decides nothing here: it seeds --opening-order random and {seed} in the "
        "engine commands";
    return false;
  }
  // The file is read last, after the checks that need no input. Without --openings the list stays
  // empty and the step succeeds.
  return !openings || read_openings_file(o.openingsFile, o.openings, error);
}

// The name= and cmd= of each --engine, the names checked.
bool read_engines(RefereeOptions& o, const RawWords& raw, std::string& error) {
  if (raw.engines.size() > static_cast<size_t>(kMostEngines)) {
    error = "--engine is given " + std::to_string(raw.engines.size()) + " times: a match takes " +
            std::to_string(kMostEngines) + " engines at most";
    return false;
  }
  // Sized to match raw.engines, so index k means the same engine in both lists.
  o.engines.assign(raw.engines.size(), EngineSpec());
  for (size_t k = 0; k < raw.engines.size(); k++) {
    EngineSpec& e = o.engines[k];
    bool hasName = false, hasCmd = false;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string bad;
    if (!split_settings(raw.engines[k], settings, bad)) {
      error = "--engine takes name=NAME and cmd=COMMAND, not '" + escape_bytes(bad) + "'";
      return false;
    }
    for (const auto& kv : settings) {
      if (kv.first == "name") {
        e.name = kv.second;
        hasName = true;
      } else if (kv.first == "cmd") {
        e.command = kv.second;
        hasCmd = true;
      } else {
        error =
            "--engine: unknown setting '" + escape_bytes(kv.first) + "' (name= and cmd= are known)";
        return false;
      }
    }
    // Flags, not empty strings, tell what was given: an empty name= passes here and is left to
    // usable_name, and an empty cmd= is refused later by split_engine_commands, which has a
    // message of its own for it.
    if (!hasName || !hasCmd) {
      error = "--engine needs both name=NAME and cmd=COMMAND";
      return false;
    }
    if (!usable_name(e.name)) {
      error = "engine name '" + escape_bytes(e.name) +
              "' cannot be used: names are one word without spaces or control characters";
      return false;
    }
    // A name goes into records, file names and the report as text.
    if (!utf8_text(e.name)) {
      error = "engine name '" + escape_bytes(e.name) +
              "' cannot be used: names are UTF-8 text without control characters";
      return false;
    }
  }
  return true;
}

// How the engines meet and how many games they play.
bool check_schedule(RefereeOptions& o, const RawWords& raw, const CLI::App& app,
                    std::string& error) {
  if (raw.tournamentGiven && !tournament_from_word(raw.tournament, o.tournament)) {
    error = "--tournament takes roundrobin or gauntlet, not '" + escape_bytes(raw.tournament) + "'";
    return false;
  }
  // Needs both the number of engines and the kind of tournament, so it follows the reading of the
  // word. Three engines make 3 pairings in a round robin (first-second, first-third, second-third)
  // and 2 in a gauntlet.
  o.pairings = tournament_pairings(static_cast<int>(o.engines.size()), o.tournament);
  // The counts tell an option that was given from one left at its default, which the fields alone
  // cannot.
  const bool games = app.count("--games") > 0, rounds = app.count("--rounds") > 0;
  if (games && rounds) {
    error = "--games and --rounds both set the number of games: give one";
    return false;
  }
  // Comes before the general check for --games below, so that a tournament without --rounds is
  // told about --rounds and not asked for --games.
  if (o.engines.size() > 2 && !rounds) {
    error =
        "with more than two engines --rounds sets the games (--games counts the games of a "
        "match of two)";
    return false;
  }
  if (!games && !rounds) {
    error = "--games is needed";
    return false;
  }
  if (rounds) {
    // Each pairing plays two games in a round: 5 rounds of 3 pairings make 30 games. The product
    // is taken in long long because 2 times the largest --rounds, 1000000000, already passes a
    // 32-bit int; the limit checked next also makes the cast back to int lossless.
    const long long total = 2LL * o.rounds * static_cast<long long>(o.pairings.size());
    if (total > 1000000000) {
      error = "--rounds " + std::to_string(o.rounds) + " makes " + std::to_string(total) +
              " games, past the limit of 1000000000";
      return false;
    }
    o.games = static_cast<int>(total);
  }
  if (!o.anchor.empty() && o.engines.size() == 2) {
    error =
        "--anchor fixes one rating of a tournament; a match of two engines has no ratings "
        "(its Elo is the first engine's over the second)";
    return false;
  }
  if (!o.anchor.empty()) {
    // The anchor is looked up by exact name, which is unambiguous because check_match has refused
    // two engines of one name before calling this.
    if (engine_index(engine_names(o), o.anchor) < 0) {
      error = "--anchor names no engine of the match: '" + escape_bytes(o.anchor) + "'";
      return false;
    }
  }
  // Relies on parse_sprt having run already, as finish arranges; before it o.sprt.enabled would
  // still be at its default.
  if (o.sprt.enabled && o.engines.size() > 2) {
    error = "--sprt tests one engine against another: a match of " +
            std::to_string(o.engines.size()) + " engines has no SPRT";
    return false;
  }
  return true;
}

// The live board, the shard and the results file named after it.
bool check_outputs(RefereeOptions& o, const RawWords& raw, std::string& error) {
  if (o.show && o.concurrency != 1) {
    error = "--show draws one game at a time: it needs --concurrency 1";
    return false;
  }
  if (raw.shardGiven) {
    if (!parse_shard(raw.shard, o.shard, o.shardCount)) {
      error = "--shard needs K/N with 1 <= K <= N, not '" + escape_bytes(raw.shard) + "'";
      return false;
    }
  }
  // An explicit --results wins, even over --resume. Otherwise a resumed run goes on in its own
  // file, and a shard gets a name of its own, such as results-2-of-4.jsonl for --shard 2/4, so
  // that shards started in one directory do not share a file. --shard 1/1 is the whole match and
  // keeps the default name.
  if (!o.resumeFile.empty() && !o.resultsGiven) {
    o.resultsFile = o.resumeFile;
  } else if (!o.resultsGiven && o.shardCount > 1) {
    o.resultsFile =
        "results-" + std::to_string(o.shard) + "-of-" + std::to_string(o.shardCount) + ".jsonl";
  }
  return true;
}

// The engines' names, then the options that only make sense together.
bool check_match(RefereeOptions& o, const RawWords& raw, const CLI::App& app, std::string& error) {
  // Tested before anything that pairs engines or compares them as two.
  if (raw.engines.size() < 2) {
    error = "two engines or more are needed (--engine name=NAME cmd=COMMAND, once for each)";
    return false;
  }
  // Each name is compared with those before it, so every pair is looked at once; the message names
  // the first repeat found.
  for (size_t e = 0; e < o.engines.size(); e++) {
    for (size_t k = 0; k < e; k++) {
      if (o.engines[k].name == o.engines[e].name) {
        error = (o.engines.size() == 2 ? "both engines are called '" : "two engines are called '") +
                escape_bytes(o.engines[e].name) + "': give them distinct names";
        return false;
      }
    }
  }
  // check_schedule must have accepted the engines and games before the outputs are settled; the
  // first error is the one reported.
  return check_schedule(o, raw, app, error) && check_outputs(o, raw, error);
}

// Each engine's command split into words, {name} put in, and its program found.
bool split_engine_commands(RefereeOptions& o, std::string& error) {
  // Fills words, argv and path of each engine in turn. On failure the engines before the bad one
  // are already filled, so the options as a whole are not to be used.
  for (EngineSpec& e : o.engines) {
    std::vector<std::string> words;
    std::string why;
    if (!split_command(e.command, words, why)) {
      error = "engine " + e.name + ": cannot split the command '" + escape_bytes(e.command) +
              "': " + why;
      return false;
    }
    if (words.empty()) {
      error = "engine " + e.name + ": the command is empty";
      return false;
    }
    // words keeps the command as split, with {name} still in place, and argv has the name put in.
    // Placeholders are searched for in words, so an engine whose name happens to contain {seed} is
    // not taken to ask for the seed.
    e.words = words;
    e.argv = substitute_name(words, e.name);
    // The program is resolved once, before any game, when there is no opening or seed to put in
    // its name. {name} is allowed there, because argv[0] already has it replaced when
    // resolve_program gets it.
    if (holds_tag({words[0]}, kOpeningTag) || holds_tag({words[0]}, kSeedTag)) {
      error = "engine " + e.name + ": {opening} and {seed} belong in the program's arguments, " +
              "not in its name";
      return false;
    }
    // Refused in the program's name whether or not --tc is given: the lookup below would search
    // for a file with the placeholder still in its name.
    if (holds_tag({words[0]}, kTimeTag) || holds_tag({words[0]}, kIncTag) ||
        holds_tag({words[0]}, kMovesTag)) {
      error = "engine " + e.name + ": {time}, {inc} and {moves} belong in the program's " +
              "arguments, not in its name";
      return false;
    }
    if (!resolve_program(e.argv[0], e.path, why)) {
      error = "engine " + e.name + ": cannot start the command '" + escape_bytes(e.command) +
              "': " + escape_bytes(why);
      return false;
    }
  }
  return true;
}

// The clock of --tc, which replaces the move time, and the placeholders that carry it.
bool finish_clock(RefereeOptions& o, const RawWords& raw, const CLI::App& app, std::string& error) {
  // Asked of CLI11 and not of the move time, which holds a default even when --move-time was not
  // given; testing the value would make every --tc clash with it.
  const bool clocked = app.count("--tc") > 0;
  if (clocked && app.count("--move-time") > 0) {
    error =
        "--tc and --move-time both limit the engines' time: give one (with --tc the clock "
        "alone limits a move)";
    return false;
  }
  if (clocked) {
    if (!parse_time_control(raw.timeControl, o.game.clock, error)) return false;
    // Drops the default move time, so that the clock alone limits a move and match_identity
    // records no move time for a clocked match.
    o.game.moveTime = 0.0;
  }
  for (const EngineSpec& e : o.engines) {
    // The test goes one way: without --tc a clock placeholder would have no value to take, but
    // with --tc a command may leave out some or all of the three.
    for (const char* tag : {kTimeTag, kIncTag, kMovesTag}) {
      if (!clocked && holds_tag(e.words, tag)) {
        error = "engine " + e.name + ": the command holds " + tag +
                ", but no --tc gives the time control";
        return false;
      }
    }
  }
  return true;
}

// Runs once after a successful parse. The flags come first because the checks read them.
// parse_sprt precedes check_match, which refuses an SPRT between more than two engines, and
// split_engine_commands precedes finish_clock and finish_openings, which search the split words.
// Moving a step ahead of the one it depends on would make its checks pass on empty fields.
bool finish(RefereeOptions& o, RawWords& raw, const CLI::App& app, std::string& error) {
  o.resultsGiven = app.count("--results") > 0;
  raw.shardGiven = app.count("--shard") > 0;
  raw.openingOrderGiven = app.count("--opening-order") > 0;
  raw.seedGiven = app.count("--seed") > 0;
  raw.tournamentGiven = app.count("--tournament") > 0;
  if (!read_engines(o, raw, error)) return false;
  if (app.count("--sprt") > 0 && !parse_sprt(raw.sprt, o.sprt, error, &o.sprtModelGiven)) {
    return false;
  }
  return check_match(o, raw, app, error) && split_engine_commands(o, error) &&
         finish_clock(o, raw, app, error) && finish_openings(o, raw, error);
}

}  // namespace

// Keeps the order of the engines, so a position found in this list, as check_schedule does for the
// anchor, is also the engine's index in o.engines.
std::vector<std::string> engine_names(const RefereeOptions& o) {
  std::vector<std::string> names;
  for (const EngineSpec& e : o.engines) names.push_back(e.name);
  return names;
}

// Needs options that finish has completed, since the openings and seedUsed are settled last.
// Commands go in as they were typed, so two spellings that split into the same words still differ.
// The number of games and the shard are left out, and the openings are represented by their count
// and digest.
MatchIdentity match_identity(const RefereeOptions& o) {
  MatchIdentity m;
  for (const EngineSpec& e : o.engines) {
    m.names.push_back(e.name);
    m.commands.push_back(e.command);
  }
  m.tournament = o.tournament;
  m.moveTime = o.game.moveTime;
  m.clock = o.game.clock;
  m.handshakeTime = o.game.handshakeTime;
  m.maxPlies = o.game.maxPlies;
  m.sprt = o.sprt;
  m.openingCount = o.openings.size();
  if (!o.openings.empty()) m.openingDigest = openings_digest(o.openings);
  m.openingOrder = o.openingOrder;
  m.seeded = o.seedUsed;
  // An unused seed leaves the field at its default.
  if (o.seedUsed) m.seed = o.seed;
  return m;
}

bool parse_referee_options(int argc, const char* const* argv, RefereeOptions& o,
                           std::string& error) {
  // Clears whatever the caller's options held, so nothing from an earlier parse survives. It has
  // to come before define, which reads the defaults and binds CLI11 to the fields of o and raw;
  // both must stay in place until the parse is done.
  o = RefereeOptions();
  RawWords raw;
  CLI::App app;
  define(app, o, raw);
  // The calls for help and version are exceptions derived from ParseError in CLI11, so they are
  // caught ahead of it; the other way round --help would be reported as an error. Both return true
  // without running finish, so the caller must look at help and version before using any other
  // field.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    o.help = true;
    return true;
  } catch (const CLI::CallForVersion&) {
    o.version = true;
    return true;
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  return finish(o, raw, app, error);
}

std::string referee_usage() {
  // Builds the same definitions over throwaway options, so the usage text is made from the very
  // options that parse_referee_options accepts. Nothing is parsed here.
  RefereeOptions o;
  RawWords raw;
  CLI::App app;
  define(app, o, raw);
  return app.help();
}
