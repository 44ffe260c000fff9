// The sparring engine.
#include "tools/baseline/engine.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "breakthrough/Client.h"
#include "breakthrough/Notation.h"
#include "tools/cli.h"
#include "utils/lines.h"

bool BaselineChooser::choose(BreakthroughGameState& state, int& from, int& to) {
  if (state.Done()) return false;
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
  if (policy_ == BaselinePolicy::kGreedy) {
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
      "move).\nExit status: 0 after FINAL, 1 when BEGIN does not name it, 2 for a bad command "
      "line, 3 when its input ends first.");
  app.add_option("NAME", ownName, "the name to announce (one word)")->required();
  std::string policyName = "random";
  app.add_option("--policy", policyName, "random (the default) or greedy")
      ->type_name("POLICY")
      ->check(CLI::IsMember({"random", "greedy"}));
  app.add_option("--seed", seed, "seed of its generator (default: from the clock)")->type_name("N");
  const int status = parse_command_line(app, argc, argv, out, err);
  if (status >= 0) return status;
  const BaselinePolicy policy =
      policyName == "greedy" ? BaselinePolicy::kGreedy : BaselinePolicy::kRandom;
  // The client's rule: a name it could never be recognised by in a BEGIN line is refused.
  const char* problem = name_problem(ownName.c_str());
  if (problem[0] != '\0') {
    fprintf(err, "bt-baseline: cannot play under that name: %s.\n", problem);
    return 2;
  }

  BaselineChooser chooser(policy, seed);
  BreakthroughGameState state;
  setup_opening(state);
  send(out, "#name " + ownName);

  std::string line, opponent;
  int mySeat = -1;
  while (mySeat < 0) {
    if (!read_line(in, err, line)) {
      fputs("Input ended while waiting for the BEGIN line.\n", err);
      return 3;
    }
    const std::vector<std::string> w = split_words(line);
    if (w.size() != 4 || w[0] != "BEGIN" || w[1] != "BREAKTHROUGH") continue;
    if (w[2] == ownName) {
      mySeat = 0;
      opponent = w[3];
    } else if (w[3] == ownName) {
      mySeat = 1;
      opponent = w[2];
    } else {
      fprintf(err, "Did not find '%s', my name, in the BEGIN BREAKTHROUGH command.\n",
              ownName.c_str());
      fflush(err);
      send(out, "#quit");
      return 1;
    }
  }

  for (;;) {
    if (state.turn == mySeat && !state.Done()) {
      int from, to;
      if (!chooser.choose(state, from, to)) {
        fputs("No move to play.\n", err);
        return 3;
      }
      BreakthroughMove* m = state.findLegalMove(from, to);
      state.ApplyMove(m);
      state.freeMove(m);
      const std::string text = format_move_line(from, to);
      send(out, text);
      if (!read_line(in, err, line)) {
        fputs("Input ended while waiting for the echo of my move.\n", err);
        return 3;
      }
      if (line != text) {
        fprintf(err, "Expected echo of '%s'. Received '%s'\n", text.c_str(), line.c_str());
        // A result in place of the echo still ends the game.
        const std::vector<std::string> w = split_words(line);
        if (!(w.size() == 4 && w[0] == "FINAL" && w[2] == "BEATS")) continue;
      } else {
        continue;
      }
    } else if (!read_line(in, err, line)) {
      fputs("Input ended while waiting for the opponent's move.\n", err);
      return 3;
    }
    const std::vector<std::string> w = split_words(line);
    int from, to;
    if (w.size() == 4 && w[0] == "FINAL" && w[2] == "BEATS") {
      if (w[1] == ownName && w[3] == opponent) {
        fprintf(err, "I, %s, have won!\n", ownName.c_str());
      } else if (w[3] == ownName && w[1] == opponent) {
        fprintf(err, "I, %s, have lost.\n", ownName.c_str());
      } else {
        fprintf(err, "Did not find expected players in FINAL command: '%s'\n", line.c_str());
      }
      fflush(err);
      return 0;
    }
    if (!line.empty() && line[0] == '#') continue;
    if (state.turn != mySeat && parse_move_line(line, from, to)) {
      BreakthroughMove* m = state.findLegalMove(from, to);
      if (m == nullptr) {
        fprintf(err, "The opponent's move '%s' is not legal here; ignored.\n", line.c_str());
        continue;
      }
      state.ApplyMove(m);
      state.freeMove(m);
      continue;
    }
    fprintf(err, "Unknown command of '%s' from the server\n", line.c_str());
    fflush(err);
  }
}
