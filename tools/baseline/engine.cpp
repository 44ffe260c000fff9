// The sparring engine.
#include "tools/baseline/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "breakthrough/match/MatchLoop.h"
#include "breakthrough/match/MatchPlayer.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "tools/support/cli.h"

// Plays one seat of a match over text streams, from announcing a name to the FINAL line.
// baseline_main checks the command line, sends its name, waits for the BEGIN line that gives its
// seat, then sends its own moves and reads the opponent's, applying both to its own board. Its
// moves come from the opening while that lasts, then from BaselineChooser, which draws from the
// legal moves with its own generator. Board and opening track must stay in step, so a move applied
// to one is also reported to the other.
double peaked_greedy_chance(double value, double peak, double width) {
  // With value 1.5, peak 1 and width 2 the chance is 1 - 0.5 / 2 = 0.75; from a distance of 2 on,
  // max holds it at 0.
  return std::max(0.0, 1.0 - std::fabs(value - peak) / width);
}

bool BaselineChooser::choose(const BreakthroughPosition& position, int& from, int& to) {
  const int p = position.toMove();
  if (position.decided() || (p != 0 && p != 1)) return false;
  // Drawn only by the peaked policy, so that the other two play as they always did for a seed.
  const bool greedy = policy_ == BaselinePolicy::kGreedy ||
                      (policy_ == BaselinePolicy::kPeaked &&
                       std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < greedyChance_);
  std::vector<std::pair<int, int>> all, captures, wins;
  position.forEachMove(p, [&](int, int f, int t, bool capture) {
    all.emplace_back(f, t);
    if (BreakthroughPosition::isFarRow(p, t) || (capture && position.count(1 - p) == 1)) {
      wins.emplace_back(f, t);
    } else if (capture) {
      captures.emplace_back(f, t);
    }
    return false;
  });
  // The framework's move list, last generated first, is the order a seed has always drawn in.
  for (auto* group : {&all, &captures, &wins}) std::reverse(group->begin(), group->end());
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

struct BaselineOptions {
  std::string name;
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                            std::chrono::system_clock::now().time_since_epoch().count());
  std::string policy = "random";
  double value = 0.0, peak = 0.0, width = 1.0;
  std::string opening;
};

void add_options(CLI::App& app, BaselineOptions& o) {
  setup_app(app, "bt-baseline");
  app.description(
      "A sparring engine: announces NAME, plays the seat the BEGIN line gives it with "
      "uniformly random legal moves, or greedy ones (a winning move, else a capture, else any "
      "move), or with --policy peaked greedy ones with the chance max(0, 1 - |value - peak| / "
      "width) and random ones otherwise.\nExit status: 0 after FINAL, 1 when BEGIN does not name "
      "it, 2 for a bad command line, 3 when its input ends first, 4 when a line cannot be "
      "written, 5 when its side has no move.");
  app.add_option("NAME", o.name, "the name to announce (one word)")->required();
  app.add_option("--policy", o.policy, "random (the default), greedy or peaked")
      ->type_name("POLICY")
      ->check(CLI::IsMember({"random", "greedy", "peaked"}));
  app.add_option("--value", o.value, "peaked: the setting played with (default 0)")
      ->type_name("X")
      ->check(real_range(-1e9, 1e9));
  app.add_option("--peak", o.peak, "peaked: the setting of the strongest play (default 0)")
      ->type_name("X")
      ->check(real_range(-1e9, 1e9));
  app.add_option("--width", o.width,
                 "peaked: the distance from the peak at which play is all random (default 1)")
      ->type_name("X")
      ->check(real_range(0.0, 1e9));
  app.add_option("--seed", o.seed, "seed of its generator (default: from the clock)")
      ->type_name("N")
      ->check(whole_range(0, UINT64_MAX));
  app.add_option("--opening", o.opening,
                 "moves like f2e3,c7d6 from the start: while the game follows them it plays "
                 "their next move for its side")
      ->type_name("MOVES");
}

// What the parser cannot check: the opening's moves (into opening), a width above 0 and a
// name the client would take. -1 to go on, else the status after the message.
int check_options(const BaselineOptions& o, std::vector<std::string>& opening, FILE* err) {
  if (!o.opening.empty()) {
    std::string why;
    if (!parse_opening(split_commas(o.opening), opening, why)) {
      fprintf(err, "bt-baseline: --opening: %s\n", why.c_str());
      fprintf(err, "Run bt-baseline --help for the options.\n");
      return 2;
    }
  }
  // The width divides: 0 is in its range but no width.
  if (!(o.width > 0.0)) {
    fprintf(err, "bt-baseline: --width takes a number above 0\n");
    fprintf(err, "Run bt-baseline --help for the options.\n");
    return 2;
  }
  // The client's rule: a name it could never be recognised by in a BEGIN line is refused.
  const char* problem = name_problem(o.name.c_str());
  if (problem[0] != '\0') {
    fprintf(err, "bt-baseline: cannot play under that name: %s.\n", problem);
    return kExitBadName;
  }
  return -1;
}

// The engine's side of the match loop: its board, its opening and its chooser.
class BaselineSide : public MatchSide {
 public:
  BaselineSide(BaselineChooser& chooser, std::vector<std::string> opening, FILE* err)
      : chooser_(chooser), track_(std::move(opening)), err_(err) {
    position_.setOpening();
  }
  void begin(int, const std::string&) override { track_.restart(); }
  bool decided() const override { return position_.decided(); }
  bool move(std::string& line) override {
    int from, to;
    if (!opening_move(track_, position_, from, to) && !chooser_.choose(position_, from, to)) {
      fputs("No move to play.\n", err_);
      fflush(err_);
      return false;
    }
    position_.playLegal(from, to);
    track_.played(from, to);
    line = format_move_line(from, to);
    return true;
  }
  bool relayed(int from, int to) override {
    if (!position_.playLegal(from, to)) return false;
    track_.played(from, to);
    return true;
  }
  void pass() override {
    position_.passTurn();
    track_.leave();
  }

 private:
  BaselineChooser& chooser_;
  OpeningTrack track_;
  BreakthroughPosition position_;
  FILE* err_;
};

}  // namespace

int baseline_main(int argc, const char* const* argv, FILE* in, FILE* out, FILE* err) {
  BaselineOptions o;
  CLI::App app;
  add_options(app, o);
  int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;
  std::vector<std::string> opening;
  status = check_options(o, opening, err);
  if (status >= 0) return status;
  const BaselinePolicy policy = o.policy == "greedy"   ? BaselinePolicy::kGreedy
                                : o.policy == "peaked" ? BaselinePolicy::kPeaked
                                                       : BaselinePolicy::kRandom;
  // Peaked engines of different values draw apart, as two engines with seeds of their own
  // would: otherwise two settings of one seed make the same random moves wherever both play
  // at random, and their games tell little apart.
  uint64_t seed = o.seed;
  if (policy == BaselinePolicy::kPeaked)
    seed ^= std::hash<double>()(o.value) * 0x9e3779b97f4a7c15ULL;
  BaselineChooser chooser(policy, seed, peaked_greedy_chance(o.value, o.peak, o.width));
  BaselineSide side(chooser, std::move(opening), err);
  return MatchLoop(in, out, err, side, o.name).run();
}
