// The sparring engine.
#include "tools/baseline/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "breakthrough/Client.h"
#include "breakthrough/MatchProtocol.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "tools/support/cli.h"
#include "utils/lines.h"

double peaked_greedy_chance(double value, double peak, double width) {
  return std::max(0.0, 1.0 - std::fabs(value - peak) / width);
}

bool BaselineChooser::choose(BreakthroughGameState& state, int& from, int& to) {
  if (state.Done()) return false;
  // Drawn only by the peaked policy, so that the other two play as they always did for a seed.
  const bool greedy = policy_ == BaselinePolicy::kGreedy ||
                      (policy_ == BaselinePolicy::kPeaked &&
                       std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < greedyChance_);
  const int p = state.turn;
  std::vector<std::pair<int, int>> all, captures, wins;
  _Move* list = state.getMoves();
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    const BreakthroughMove* bm = static_cast<const BreakthroughMove*>(m);
    if (bm->from == bm->to) continue;  // the placeholder of a side without moves
    all.emplace_back(bm->from, bm->to);
    if (BreakthroughGameState::isFarRow(p, bm->to) ||
        (bm->capture && state.pieceCount[1 - p] == 1)) {
      wins.emplace_back(bm->from, bm->to);
    } else if (bm->capture) {
      captures.emplace_back(bm->from, bm->to);
    }
  }
  state.freeMove(list);
  const std::vector<std::pair<int, int>>* pool = &all;
  if (greedy) {
    if (!wins.empty()) {
      pool = &wins;
    } else if (!captures.empty()) {
      pool = &captures;
    }
  }
  if (pool->empty()) return false;
  std::uniform_int_distribution<size_t> pick(0, pool->size() - 1);
  const std::pair<int, int> chosen = (*pool)[pick(rng_)];
  from = chosen.first;
  to = chosen.second;
  return true;
}

namespace {

// The client's line reading, without the trailing white space; false at the end of input.
bool read_line(FILE* in, FILE* err, std::string& line) {
  if (!read_server_line(in, err, line)) return false;
  line = trim_right(line);
  return true;
}

void send(FILE* out, const std::string& line) {
  fputs(line.c_str(), out);
  fputc('\n', out);
  fflush(out);
}

void report(FILE* err, const std::string& text) {
  fputs(text.c_str(), err);
  fflush(err);
}

}  // namespace

int baseline_main(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err) {
  std::string ownName;
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                            std::chrono::system_clock::now().time_since_epoch().count());
  CLI::App app;
  setup_app(app, "bt-baseline");
  app.description(
      "A sparring engine: announces NAME, plays the seat the BEGIN line gives it with "
      "uniformly random legal moves, or greedy ones (a winning move, else a capture, else any "
      "move), or with --policy peaked greedy ones with the chance max(0, 1 - |value - peak| / "
      "width) and random ones otherwise.\nExit status: 0 after FINAL, 1 when BEGIN does not name "
      "it, 2 for a bad command "
      "line, 3 when its input ends first, 5 when its side has no move.");
  app.add_option("NAME", ownName, "the name to announce (one word)")->required();
  std::string policyName = "random";
  app.add_option("--policy", policyName, "random (the default), greedy or peaked")
      ->type_name("POLICY")
      ->check(CLI::IsMember({"random", "greedy", "peaked"}));
  double value = 0.0, peak = 0.0, width = 1.0;
  app.add_option("--value", value, "peaked: the setting played with (default 0)")
      ->type_name("X")
      ->check(real_range(-1e9, 1e9));
  app.add_option("--peak", peak, "peaked: the setting of the strongest play (default 0)")
      ->type_name("X")
      ->check(real_range(-1e9, 1e9));
  app.add_option("--width", width,
                 "peaked: the distance from the peak at which play is all random (default 1)")
      ->type_name("X")
      ->check(real_range(0.0, 1e9));
  app.add_option("--seed", seed, "seed of its generator (default: from the clock)")
      ->type_name("N")
      ->check(whole_range(0, UINT64_MAX));
  std::string openingText;
  app.add_option("--opening", openingText,
                 "moves like f2e3,c7d6 from the start: while the game follows them it plays "
                 "their next move for its side")
      ->type_name("MOVES");
  const int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;
  std::vector<std::string> opening;
  if (!openingText.empty()) {
    std::string why;
    if (!parse_opening(split_commas(openingText), opening, why)) {
      fprintf(err, "bt-baseline: --opening: %s\n", why.c_str());
      fprintf(err, "Run bt-baseline --help for the options.\n");
      return 2;
    }
  }
  OpeningTrack track(opening);
  // The width divides: 0 is in its range but no width.
  if (!(width > 0.0)) {
    fprintf(err, "bt-baseline: --width takes a number above 0\n");
    fprintf(err, "Run bt-baseline --help for the options.\n");
    return 2;
  }
  const BaselinePolicy policy = policyName == "greedy"   ? BaselinePolicy::kGreedy
                                : policyName == "peaked" ? BaselinePolicy::kPeaked
                                                         : BaselinePolicy::kRandom;
  // The client's rule: a name it could never be recognised by in a BEGIN line is refused.
  const char* problem = name_problem(ownName.c_str());
  if (problem[0] != '\0') {
    fprintf(err, "bt-baseline: cannot play under that name: %s.\n", problem);
    return kExitBadName;
  }

  // Peaked engines of different values draw apart, as two engines with seeds of their own
  // would: otherwise two settings of one seed make the same random moves wherever both play
  // at random, and their games tell little apart.
  if (policy == BaselinePolicy::kPeaked) seed ^= std::hash<double>()(value) * 0x9e3779b97f4a7c15ULL;
  BaselineChooser chooser(policy, seed, peaked_greedy_chance(value, peak, width));
  BreakthroughGameState state;
  setup_opening(state);
  send(out, "#name " + ownName);

  std::string line;
  BeginLine begin;
  while (begin.kind == BeginLine::kOther) {
    if (!read_line(in, err, line)) {
      report(err, input_ended_report("the BEGIN line"));
      return kExitInputClosed;
    }
    begin = classify_begin_line(line, ownName);
  }
  if (begin.kind == BeginLine::kNotNamed) {
    report(err, not_named_report(line, ownName));
    send(out, "#quit");
    return 1;
  }
  const int mySeat = begin.seat;

  for (;;) {
    if (state.turn == mySeat && !state.Done()) {
      int from, to;
      // The opening's move is always legal: the game has followed the line, legal throughout.
      if (!track.next(from, to) && !chooser.choose(state, from, to)) {
        report(err, "No move to play.\n");
        return kExitNoMove;
      }
      BreakthroughMove* m = state.findLegalMove(from, to);
      state.ApplyMove(m);
      state.freeMove(m);
      track.played(from, to);
      const std::string text = format_move_line(from, to);
      send(out, text);
      if (!read_line(in, err, line)) {
        report(err, input_ended_report("the echo of my move"));
        return kExitInputClosed;
      }
      // The result may come in place of the echo, when the opponent loses during my turn.
      if (!is_final_line(line)) {
        report(err, echo_report(text, line));
        continue;
      }
    } else if (!read_line(in, err, line)) {
      report(err, input_ended_report("the opponent's move"));
      return kExitInputClosed;
    }
    if (is_final_line(line)) {
      report(err, final_report(line, ownName, begin.opponent));
      return 0;
    }
    if (!line.empty() && line[0] == '#') continue;
    int from, to;
    if (state.turn != mySeat && parse_move_line(line, from, to)) {
      BreakthroughMove* m = state.findLegalMove(from, to);
      if (m == nullptr) {
        fprintf(err, "The opponent's move '%s' is not legal here; ignored.\n", line.c_str());
        continue;
      }
      state.ApplyMove(m);
      state.freeMove(m);
      track.played(from, to);
      continue;
    }
    report(err, unknown_command_report(line));
  }
}
