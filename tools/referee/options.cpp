// Command-line parsing for the referee.
#include "tools/referee/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/referee/protocol.h"

std::string EngineSpec::display() const {
  std::string s;
  for (size_t i = 0; i < argv.size(); i++) {
    if (i > 0) s += ' ';
    const std::string& w = argv[i];
    bool plain = !w.empty();
    for (char c : w) {
      if (!(isalnum(static_cast<unsigned char>(c)) ||
            std::string("-_./=:,+@%{}").find(c) != std::string::npos)) {
        plain = false;
      }
    }
    if (plain) {
      s += w;
    } else {
      s += '\'';
      for (char c : w) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
      s += '\'';
    }
  }
  return s;
}

namespace {

bool parseInt(const std::string& text, int low, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > 1000000000L) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v) || v <= 0.0 || v > 1e6) return false;
  out = v;
  return true;
}

bool parseReal(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool isOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

}  // namespace

bool parse_referee_options(int argc, const char* const* argv, RefereeOptions& o,
                           std::string& error) {
  o = RefereeOptions();
  int engineCount = 0;
  bool gamesGiven = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      o.help = true;
      return true;
    }
  }
  size_t i = 0;
  auto value = [&](const std::string& option, std::string& out) {
    if (i + 1 >= args.size() || isOption(args[i + 1])) {
      error = option + " needs a value";
      return false;
    }
    out = args[++i];
    return true;
  };
  for (; i < args.size(); i++) {
    const std::string& a = args[i];
    std::string v;
    if (a == "--engine") {
      if (engineCount == 2) {
        error = "--engine is given more than twice: a match has two engines";
        return false;
      }
      EngineSpec& e = o.engines[engineCount++];
      bool hasName = false, hasCmd = false;
      while (i + 1 < args.size() && !isOption(args[i + 1])) {
        const std::string& kv = args[++i];
        const size_t eq = kv.find('=');
        const std::string key = eq == std::string::npos ? kv : kv.substr(0, eq);
        const std::string val = eq == std::string::npos ? "" : kv.substr(eq + 1);
        if (eq == std::string::npos) {
          error = "--engine takes name=NAME and cmd=COMMAND, not '" + kv + "'";
          return false;
        }
        if (key == "name") {
          e.name = val;
          hasName = true;
        } else if (key == "cmd") {
          e.command = val;
          hasCmd = true;
        } else {
          error = "--engine: unknown setting '" + key + "' (name= and cmd= are known)";
          return false;
        }
      }
      if (!hasName || !hasCmd) {
        error = "--engine needs both name=NAME and cmd=COMMAND";
        return false;
      }
      if (!usable_name(e.name)) {
        error = "engine name '" + e.name +
                "' cannot be used: names are one word without spaces or control characters";
        return false;
      }
    } else if (a == "--games") {
      if (!value(a, v)) return false;
      if (!parseInt(v, 1, o.games)) {
        error = "--games needs a whole number of at least 1, not '" + v + "'";
        return false;
      }
      gamesGiven = true;
    } else if (a == "--concurrency") {
      if (!value(a, v)) return false;
      if (!parseInt(v, 1, o.concurrency) || o.concurrency > 256) {
        error = "--concurrency needs a whole number from 1 to 256, not '" + v + "'";
        return false;
      }
    } else if (a == "--move-time" || a == "--handshake-time" || a == "--grace") {
      if (!value(a, v)) return false;
      double& target = a == "--move-time"        ? o.moveTime
                       : a == "--handshake-time" ? o.handshakeTime
                                                 : o.grace;
      if (!parseSeconds(v, target)) {
        error = a + " needs a positive number of seconds, not '" + v + "'";
        return false;
      }
    } else if (a == "--results") {
      if (!value(a, o.resultsFile)) return false;
      o.resultsGiven = true;
    } else if (a == "--stderr-dir") {
      if (!value(a, o.stderrDir)) return false;
    } else if (a == "--stderr-limit") {
      if (!value(a, v)) return false;
      int limit;
      if (!parseInt(v, 0, limit)) {
        error = "--stderr-limit needs a number of bytes from 0 to 1000000000, not '" + v + "'";
        return false;
      }
      o.stderrLimit = limit;
    } else if (a == "--rating-interval") {
      if (!value(a, v)) return false;
      if (!parseInt(v, 0, o.ratingInterval)) {
        error = "--rating-interval needs a whole number of at least 0, not '" + v + "'";
        return false;
      }
    } else if (a == "--resume") {
      if (!value(a, o.resumeFile)) return false;
    } else if (a == "--max-plies") {
      if (!value(a, v)) return false;
      if (!parseInt(v, 1, o.maxPlies)) {
        error = "--max-plies needs a whole number of at least 1, not '" + v + "'";
        return false;
      }
    } else if (a == "--shard") {
      if (!value(a, v)) return false;
      const size_t slash = v.find('/');
      if (slash == std::string::npos || !parseInt(v.substr(0, slash), 1, o.shard) ||
          !parseInt(v.substr(slash + 1), 1, o.shardCount) || o.shard > o.shardCount) {
        error = "--shard needs K/N with 1 <= K <= N, not '" + v + "'";
        return false;
      }
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--sprt") {
      o.sprt.enabled = true;
      while (i + 1 < args.size() && !isOption(args[i + 1])) {
        const std::string& kv = args[++i];
        const size_t eq = kv.find('=');
        const std::string key = eq == std::string::npos ? kv : kv.substr(0, eq);
        double x;
        if (eq == std::string::npos || !parseReal(kv.substr(eq + 1), x)) {
          error = "--sprt takes elo0=X elo1=X alpha=X beta=X, not '" + kv + "'";
          return false;
        }
        if (key == "elo0") {
          o.sprt.elo0 = x;
        } else if (key == "elo1") {
          o.sprt.elo1 = x;
        } else if (key == "alpha") {
          o.sprt.alpha = x;
        } else if (key == "beta") {
          o.sprt.beta = x;
        } else {
          error = "--sprt: unknown setting '" + key + "'";
          return false;
        }
      }
      if (!(o.sprt.alpha > 0 && o.sprt.alpha < 0.5 && o.sprt.beta > 0 && o.sprt.beta < 0.5)) {
        error = "--sprt: alpha and beta must lie strictly between 0 and 0.5";
        return false;
      }
      if (!(o.sprt.elo1 > o.sprt.elo0) || std::fabs(o.sprt.elo0) > 2000 ||
          std::fabs(o.sprt.elo1) > 2000) {
        error = "--sprt: elo1 must be greater than elo0 (both within +-2000)";
        return false;
      }
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
  }
  if (engineCount != 2) {
    error = "two engines are needed (--engine name=NAME cmd=COMMAND, twice)";
    return false;
  }
  if (o.engines[0].name == o.engines[1].name) {
    error = "both engines are called '" + o.engines[0].name + "': give them distinct names";
    return false;
  }
  if (!gamesGiven) {
    error = "--games is needed";
    return false;
  }
  if (o.show && o.concurrency != 1) {
    error = "--show draws one game at a time: it needs --concurrency 1";
    return false;
  }
  if (o.sprt.enabled && o.shardCount > 1) {
    error = "--sprt cannot stop a sharded match: a shard sees only its own games";
    return false;
  }
  if (!o.resumeFile.empty() && !o.resultsGiven) {
    o.resultsFile = o.resumeFile;
  } else if (!o.resultsGiven && o.shardCount > 1) {
    o.resultsFile =
        "results-" + std::to_string(o.shard) + "-of-" + std::to_string(o.shardCount) + ".jsonl";
  }
  for (EngineSpec& e : o.engines) {
    std::vector<std::string> words;
    std::string why;
    if (!split_command(e.command, words, why)) {
      error = "engine " + e.name + ": cannot split the command '" + e.command + "': " + why;
      return false;
    }
    if (words.empty()) {
      error = "engine " + e.name + ": the command is empty";
      return false;
    }
    e.argv = substitute_name(words, e.name);
    if (!resolve_program(e.argv[0], e.path, why)) {
      error = "engine " + e.name + ": cannot start the command '" + e.command + "': " + why;
      return false;
    }
  }
  return true;
}

MatchIdentity match_identity(const RefereeOptions& o) {
  MatchIdentity m;
  for (int e = 0; e < 2; e++) {
    m.names[e] = o.engines[e].name;
    m.commands[e] = o.engines[e].command;
  }
  m.moveTime = o.moveTime;
  m.handshakeTime = o.handshakeTime;
  m.maxPlies = o.maxPlies;
  m.sprt = o.sprt;
  return m;
}

std::string referee_usage() {
  return R"(Usage: bt-referee --engine name=NAME cmd=COMMAND --engine name=NAME cmd=COMMAND
                  --games N [options]

Runs a match of Breakthrough games between two engines that speak the line protocol
("#name", BEGIN BREAKTHROUGH, MOVE f r TO f r, FINAL w BEATS l) on standard input and
output. Each game starts both engines afresh, each in its own process group.

Engines:
  --engine name=NAME cmd=COMMAND
        Given twice. NAME is the display name (one word; the two must differ). COMMAND
        is split into words like a shell splits plain words, 'single' and "double"
        quotes (no shell runs, nothing is expanded); every {name} in it becomes NAME.
        The program must exist and be executable before any game starts.
        Example: --engine name=A cmd="build/release/vodovorev {name}"

Match:
  --games N             number of games (required). Colours alternate in pairs: the
                        first engine moves first in odd games, the second in even ones.
  --concurrency N       games played at once (default 1). The two games of a pair may
                        run at the same time.
  --move-time S         wall-clock seconds an engine has for each move, from sending
                        BEGIN or the opponent's move to its reply (default 60)
  --handshake-time S    seconds to wait for each engine's "#name" line (default 10)
  --grace S             seconds an engine gets after SIGTERM before SIGKILL, and to exit
                        by itself after FINAL (default 2)
  --max-plies N         a game still going after N plies ends with no result (default
                        1000; no Breakthrough game can be that long)
  --shard K/N           play only shard K of N of the match's games: pairs of games are
                        dealt to the shards in turn (with N = 4, shard 1 has games 1, 2,
                        9, 10, 17, 18, ...), so the N shards together play exactly the
                        games of the whole match. Each shard writes its own results
                        (default results-K-of-N.jsonl); bt-report merges them.
  --sprt elo0=E0 elo1=E1 alpha=A beta=B
                        sequential probability ratio test on the first engine's score
                        (defaults 0, 10, 0.05, 0.05). Once a bound is crossed no new pair
                        of games starts; games already started, and the partner game of
                        every started pair, are played out. Not with --shard.

Output:
  --results FILE        one JSON line per finished game, appended and flushed after each
                        game (default results.jsonl; with --resume, that file)
  --resume FILE         counts the finished games in FILE toward the score and the
                        schedule, and plays the games still missing. FILE must hold
                        games of the same match (engines in the same order, the same
                        commands, move time, handshake time, ply cap and SPRT; --games
                        may grow) and, with --shard, of the same shard.
  --stderr-dir DIR      directory for each engine's standard error, one file per game
                        and engine: DIR/game-0003-NAME.stderr (default referee-logs)
  --stderr-limit B      bytes of each engine's standard error kept per game (default
                        4194304, 4 MiB); a marker line shows where the rest was cut
  --rating-interval N   print the Elo line every N finished games (default 10; 0: only at
                        the end)
  --show                draw the board of the game live (needs --concurrency 1 and an
                        ANSI terminal)
  --help                this text

Protocol and adjudication:
  An engine's first line must be "#name NAME" (a single word); two engines announcing
  the same name cannot be told apart, and the match is refused. The mover's MOVE line is
  checked with the library's rules, echoed to the mover and relayed to the opponent; a
  winning move is followed by "FINAL winner BEATS loser" to both. A game is lost by the
  engine that sends a malformed or illegal move, moves out of turn, does not answer in
  time, exits or closes its output, or sends "#quit". Other lines starting with '#' are
  ignored, but their time counts: an engine that writes nothing else loses on time.
  After each game the engines get FINAL and up to --grace seconds to exit, then SIGTERM,
  then SIGKILL to their process groups.

  SIGINT or SIGTERM ends every engine at once, discards the games in progress (they are
  not recorded, so --resume plays them again), prints the partial summary and exits.

Exit status: 0 when the match completed (whatever the score), 1 when the match was
refused during play (both engines announced the same name), 2 for bad options or a
setup that fails before any game starts (an unwritable results file or log directory
among them), 3 when a record, a log or the output could not be written during the
match (the match stops; the game concerned is not recorded), 130 or 143 after SIGINT or
SIGTERM.
)";
}
