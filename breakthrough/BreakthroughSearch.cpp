// The options after the player's name, the engine they ask for, and the solver search on
// Breakthrough.
#include "breakthrough/BreakthroughSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

#include "algorithms/algorithmStates.h"
#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Opening.h"
#include "utils/escape.h"
#include "utils/files.h"
#include "utils/memory.h"
#include "utils/parse_number.h"

namespace {

// The strong search's trees, spares included, take at most this fraction of the machine's
// memory: two engines of a match, each with its trees, leave the machine half its memory.
constexpr uint64_t kMemoryShare = 4;
// The size of one node with Breakthrough's move type. The usage text multiplies it by the largest
// node count to state a tree's size, so a change to the node's fields shows up there without
// further edits.
constexpr uint64_t kNodeBytes = sizeof(mcts::Node<BreakthroughSearchGame::Move>);

// A whole number in [low, high] for option, or the reason in why.
bool whole(const char* text, const char* option, unsigned long long low, unsigned long long high,
           const char* unit, unsigned long long& v, std::string& why) {
  // The callers that keep v hand in a local and copy it into the options only after true, so a
  // refused number leaves the stored option as it was.
  if (parse_number(text, low, high, v)) return true;
  // unit lands between "number" and "from" and must bring its own trailing space. With the empty
  // unit, option --threads and the range 1 to 64, the text reads "--threads takes a whole number
  // from 1 to 64".
  why = std::string(option) + " takes a whole number " + unit + "from " + std::to_string(low) +
        " to " + std::to_string(high);
  return false;
}

// A number in [0, high] for option, or the reason in why.
bool real(const char* text, const char* option, double high, double& v, std::string& why) {
  // Parsed into a local, so that v, which callers bind straight to a field of the options, changes
  // only when the number is accepted.
  double number = 0.0;
  if (parse_real(text, 0.0, high, number)) {
    v = number;
    return true;
  }
  std::ostringstream out;
  out << option << " takes a number from 0 to " << high;
  why = out.str();
  return false;
}

// A stream drops trailing zeros, which std::to_string would print: 0.5 appears in the help as
// "0.5", not "0.500000".
std::string shown(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Whole milliseconds from low to a day for option: "1.5s" is 1500, "0.5ms" is refused. The
// number is digits, with a point only before "s": no sign, no exponent, as every whole number of
// the client.
bool duration_ms(const char* text, const char* option, int low, int& v, std::string& why) {
  // digits is the length of the leading run of digits and points; what follows must be exactly a
  // unit or nothing. "1.5s" gives 3 and leaves "s", which passes. "1.5" and "0.5ms" fail because a
  // point is allowed only with "s", ".5s" fails on its first character, and an empty text fails
  // because the run is empty.
  const size_t digits = strspn(text, "0123456789.");
  const bool plain = digits > 0 && text[0] != '.' &&
                     (strcmp(text + digits, "s") == 0 ||
                      (memchr(text, '.', digits) == nullptr &&
                       (text[digits] == '\0' || strcmp(text + digits, "ms") == 0)));
  double ms = 0.0;
  if (plain && parse_duration(text, TimeUnit::kMilliseconds, low, 86400000.0, ms)) {
    // The number must lie within a billionth of its own size of a whole millisecond. "1.0005s" is
    // 1000.5 ms, half a millisecond from its rounding, and is refused. "0.0001s" rounds to 0,
    // where the tolerance is 0 as well, so only an exact zero passes there.
    const double whole_ms = std::round(ms);
    // A product such as 0.07 s * 1000 may miss its whole number by a rounding.
    if (std::fabs(ms - whole_ms) <= 1e-9 * whole_ms) {
      // The upper bound of 86400000 fits an int, so the cast cannot overflow.
      v = static_cast<int>(whole_ms);
      return true;
    }
  }
  why = std::string(option) + " takes a whole number of milliseconds from " + std::to_string(low) +
        " to 86400000 (a bare number counts milliseconds; 75ms, 2s and 1.5s name their unit)";
  return false;
}

// The lower bound is 1 because a moveTimeMs of 0 stands for no move time: the engine and the
// option checks test for a value above 0. The field can be passed directly, since duration_ms
// writes it only on success.
bool store_move_time(const char* text, SearchOptions& o, std::string& why) {
  return duration_ms(text, "--move-time", 1, o.moveTimeMs, why);
}

bool store_game_time(const char* text, SearchOptions& o, std::string& why) {
  int ms = 0;
  if (!duration_ms(text, "--game-time", 1, ms, why)) return false;
  o.clock.gameTimeMs = ms;
  return true;
}

// The option's name is noted here and judged later by check_search_options, once every argument
// has been read, so --increment may come before --game-time. Only the first clock-only option is
// kept, and the error names that one. Zero is allowed, unlike for the game time.
bool store_increment(const char* text, SearchOptions& o, std::string& why) {
  if (o.clockOnlyGiven == nullptr) o.clockOnlyGiven = "--increment";
  int ms = 0;
  if (!duration_ms(text, "--increment", 0, ms, why)) return false;
  o.clock.incrementMs = ms;
  return true;
}

bool store_moves_to_go(const char* text, SearchOptions& o, std::string& why) {
  if (o.clockOnlyGiven == nullptr) o.clockOnlyGiven = "--moves-to-go";
  unsigned long long v = 0;
  if (!whole(text, "--moves-to-go", 1, 1000, "", v, why)) return false;
  o.clock.movesToGo = static_cast<int>(v);
  return true;
}

// nodesSet records that the user gave a number, which the value alone cannot tell when it equals
// the default.
bool store_nodes(const char* text, SearchOptions& o, std::string& why) {
  unsigned long long v = 0;
  if (!whole(text, "--nodes", 1, 1000000000000ULL, "", v, why)) return false;
  o.nodesSet = true;
  o.nodes = v;
  return true;
}

// A flag has no value: parse_search_options passes null as the text, so the store functions of
// flags must not read it.
bool store_strong(const char*, SearchOptions& o, std::string&) {
  o.strong = true;
  return true;
}

bool store_threads(const char* text, SearchOptions& o, std::string& why) {
  unsigned long long v = 0;
  if (!whole(text, "--threads", 1, 64, "", v, why)) return false;
  o.threads = static_cast<int>(v);
  return true;
}

bool store_root_parallel(const char*, SearchOptions& o, std::string&) {
  o.rootParallel = true;
  return true;
}

// Each use adds one bit to the mask, so "--without eval --without policy" leaves out both parts.
// The word must match exactly, and one use takes one word. A new part needs a row here, a bit, its
// place in the two messages that list the words, and a reader such as solver_settings or
// search_knowledge.
bool store_without(const char* text, SearchOptions& o, std::string& why) {
  static const struct {
    const char* word;
    unsigned bit;
  } kParts[] = {{"solver", kWithoutSolver}, {"eval", kWithoutEval},   {"minimax", kWithoutMinimax},
                {"reuse", kWithoutReuse},   {"guard", kWithoutGuard}, {"priors", kWithoutPriors},
                {"policy", kWithoutPolicy}, {"value", kWithoutValue}};
  for (const auto& part : kParts) {
    if (strcmp(text, part.word) == 0) {
      o.without |= part.bit;
      return true;
    }
  }
  why = "--without takes solver, eval, minimax, reuse, guard, priors, policy or value";
  return false;
}

bool store_playout_plies(const char* text, SearchOptions& o, std::string& why) {
  unsigned long long v = 0;
  if (!whole(text, "--playout-plies", 0, 1000, "", v, why)) return false;
  o.playoutPlies = static_cast<int>(v);
  return true;
}

bool store_minimax_weight(const char* text, SearchOptions& o, std::string& why) {
  return real(text, "--minimax-weight", 1.0, o.minimaxWeight, why);
}

bool store_exploration(const char* text, SearchOptions& o, std::string& why) {
  return real(text, "--exploration", 100.0, o.exploration, why);
}

bool store_prior_weight(const char* text, SearchOptions& o, std::string& why) {
  return real(text, "--prior-weight", 100.0, o.priorWeight, why);
}

// The file is read while the options are parsed, so a bad one is refused before an engine is
// built. The options then share ownership of the weights with the knowledge objects made from
// them, and the path is kept for check_run_files to compare with the output files.
bool store_weights(const char* text, SearchOptions& o, std::string& why) {
  auto w = std::make_shared<model::Weights>();
  std::string reason;
  if (!model::Weights::load(text, *w, reason)) {
    why = "--weights: " + reason;
    return false;
  }
  o.weights = std::move(w);
  o.weightsPath = text;
  return true;
}

bool store_opening(const char* text, SearchOptions& o, std::string& why) {
  std::string reason;
  if (parse_opening(split_commas(text), o.opening, reason)) return true;
  why = "--opening '" + escape_bytes(text) + "': " + reason;
  return false;
}

bool store_record(const char* text, SearchOptions& o, std::string& why) {
  // An empty recordPath means that no records were asked for, as check_run_files reads it, so an
  // empty name is refused instead of silently turning the option off.
  if (text[0] == '\0') {
    why = "--record needs a file name";
    return false;
  }
  o.recordPath = text;
  return true;
}

bool store_seed(const char* text, SearchOptions& o, std::string& why) {
  unsigned long long v = 0;
  if (!whole(text, "--seed", 0, UINT64_MAX, "", v, why)) return false;
  o.seedSet = true;
  o.seed = v;
  return true;
}

}  // namespace

// The name is noted before the value is stored, and only the first strong-only option is kept for
// the error message. Whether --strong was given is not asked here, because it may still follow on
// the command line.
bool SearchOption::read(const char* text, SearchOptions& options, std::string& why) const {
  if (strongOnly && options.strongOnlyGiven == nullptr) options.strongOnlyGiven = name;
  return store(text, options, why);
}

// The one list that both the parser and the usage text walk, so an option added here is accepted
// and documented together. It is built on the first call and then shared. The defaults in the help
// come from a default SearchOptions and so follow any change to its fields.
const std::vector<SearchOption>& search_option_table() {
  static const SearchOptions d;
  static const std::vector<SearchOption> table = {
      {"--move-time", "MS",
       "search until MS after the move was asked for: a bare number counts milliseconds, or 75ms, "
       "1.5s (alone: no node limit)",
       false, false, store_move_time},
      {"--nodes", "N", "moves applied per search (default " + std::to_string(d.nodes) + ")", false,
       false, store_nodes},
      {"--strong", "", "the solver search with evaluation and the other strengths", false, false,
       store_strong},
      {"--threads", "N", "search with N threads (1 to 64); needs --strong", true, false,
       store_threads},
      {"--root-parallel", "", "one tree per thread, not one tree shared by the threads of --strong",
       true, false, store_root_parallel},
      {"--without", "PART",
       "leave out a part of --strong: solver, eval, minimax, reuse, guard, priors, policy or "
       "value",
       true, false, store_without},
      {"--playout-plies", "N",
       "playout moves of --strong before the evaluation (default " +
           std::to_string(d.playoutPlies) + ")",
       true, false, store_playout_plies},
      {"--minimax-weight", "W",
       "weight of --strong's minimax value, 0 to 1 (default " + shown(d.minimaxWeight) + ")", true,
       false, store_minimax_weight},
      {"--exploration", "C",
       "UCB exploration of --strong on outcomes in [0, 1] (default " + shown(d.exploration) + ")",
       true, false, store_exploration},
      {"--prior-weight", "W",
       "weight of the move model's priors in --strong's selection (default " +
           shown(d.priorWeight) + ")",
       true, false, store_prior_weight},
      {"--weights", "FILE", "the trained models of --strong from FILE (default: compiled in)", true,
       false, store_weights},
      {"--opening", "MOVES", "play the opening f2e3,c7d6,... for my side while the game follows it",
       false, true, store_opening},
      {"--record", "FILE",
       "append the position, root visits and result of each search of --strong to FILE once the "
       "game is over",
       true, true, store_record},
      {"--seed", "N", "seed of the playouts and of --strong (0 to 2^64-1; default: fixed)", false,
       true, store_seed},
      {"--game-time", "MS",
       "keep a game clock of MS and give each move a share of it: a bare number counts "
       "milliseconds, or 2s (alone: no node limit; not with --move-time)",
       false, true, store_game_time},
      {"--increment", "MS",
       "add MS to the clock after each of my moves (default 0); needs --game-time", false, true,
       store_increment},
      {"--moves-to-go", "N",
       "add the game time again after every N of my moves (1 to 1000); needs --game-time", false,
       true, store_moves_to_go},
  };
  return table;
}

std::string search_options_usage() {
  // Two spaces at least between an option and its help, and a blank line between the blocks:
  // man pages are made from this text by help2man, which reads that layout.
  const std::vector<SearchOption>& table = search_option_table();
  // The width of the widest "name value" pair, to which the padding below adds the indent of two
  // and a gap of two. "--minimax-weight W" has 18 characters, so every left column is filled to 22
  // and the help texts line up after it.
  size_t width = 0;
  for (const SearchOption& o : table) width = std::max(width, strlen(o.name) + 1 + strlen(o.value));
  std::string text = "options after the name:\n";
  for (const SearchOption& o : table) {
    std::string left = std::string("  ") + o.name + (o.isFlag() ? "" : " ") + o.value;
    left.resize(width + 4, ' ');
    text += left + o.help + "\n";
  }
  const mcts::Settings d;
  // Widening to 64 bits before the product keeps a large node count from wrapping. The product is
  // taken first, then the shift by 20 divides by 1048576 and rounds down to whole MiB.
  const uint64_t treeMiB = uint64_t{d.maxNodes} * kNodeBytes >> 20;
  text +=
      "\nMemory: --strong keeps one tree, with --root-parallel one per thread, that grows as\n"
      "it searches, up to " +
      std::to_string(d.maxNodes) + " nodes (" + std::to_string(treeMiB) +
      " MiB); moving the subtree it keeps to the next move,\nor pruning a full tree to "
      "its most visited part, takes as much again for a while.\nFewer nodes a tree when "
      "all trees, twice over, would pass 1/" +
      std::to_string(kMemoryShare) + " of physical memory.\n";
  return text;
}

// Reads from argv[first] and stops at the first error, when options may already hold the arguments
// before it. Names must match in full. An option that takes a value consumes the next argument
// whatever it looks like, so "--record --strong" names a file called "--strong".
bool parse_search_options(int argc, char** argv, int first, SearchOptions& options,
                          std::string& why) {
  const std::vector<SearchOption>& table = search_option_table();
  for (int i = first; i < argc; i++) {
    const auto o = std::find_if(table.begin(), table.end(), [&](const SearchOption& e) {
      return strcmp(e.name, argv[i]) == 0;
    });
    if (o == table.end()) {
      why = "unknown option '" + escape_bytes(argv[i]) + "'";
      return false;
    }
    const char* value = nullptr;
    if (!o->isFlag()) {
      if (i + 1 >= argc) {
        why = std::string(o->name) + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!o->read(value, options, why)) return false;
  }
  // Rules between options are checked only after the last argument, which makes their order free:
  // "--threads 4 --strong" is as good as the reverse.
  return check_search_options(options, why);
}

bool check_search_options(const SearchOptions& options, std::string& why) {
  if (options.strongOnlyGiven != nullptr && !options.strong) {
    why = std::string(options.strongOnlyGiven) + " needs --strong";
    return false;
  }
  if (options.clockOnlyGiven != nullptr && !options.clock.set()) {
    why = std::string(options.clockOnlyGiven) + " needs --game-time";
    return false;
  }
  if (options.clock.set() && options.moveTimeMs > 0) {
    why = "--game-time and --move-time both bound the time of a move: give one of them";
    return false;
  }
  return true;
}

bool check_run_files(const SearchOptions& options, const std::vector<std::string>& logs,
                     std::string& why) {
  // An empty path means the option was not given, and its comparisons are skipped. The records are
  // compared with the weights first, then both with each log, since output going to the weights
  // file would spoil the input.
  const std::string weights = options.weightsPath, records = options.recordPath;
  // Always returns false, so that a caller can report the clash and refuse in one statement.
  const auto clash = [&why](const char* option, const std::string& path, const std::string& other) {
    why = std::string(option) + ": '" + escape_bytes(path) + "' is also " + other +
          ": give it another name";
    return false;
  };
  if (!weights.empty() && !records.empty() && same_file(records, false, weights, true)) {
    return clash("--record", records, "the input --weights '" + escape_bytes(weights) + "'");
  }
  for (const std::string& log : logs) {
    const std::string named = "the log '" + escape_bytes(log) + "' of the working directory";
    if (!weights.empty() && same_file(weights, true, log, false)) {
      return clash("--weights", weights, named);
    }
    if (!records.empty() && same_file(records, false, log, false)) {
      return clash("--record", records, named);
    }
  }
  return true;
}

// Turns the mask of left-out parts into the solver's own settings. The guard, policy and value
// bits are not read here: search_knowledge handles those, so the two functions must be given the
// same options to describe one engine.
mcts::Settings solver_settings(const SearchOptions& options) {
  mcts::Settings s;
  s.exploration = options.exploration;
  s.solver = (options.without & kWithoutSolver) == 0;
  // Zero playout moves is a setting the user can ask for, so leaving out the evaluation takes -1,
  // a value outside the option's range of 0 to 1000.
  s.playoutPlies = (options.without & kWithoutEval) == 0 ? options.playoutPlies : -1;
  s.minimaxWeight = (options.without & kWithoutMinimax) == 0 ? options.minimaxWeight : 0.0;
  s.priorWeight = (options.without & kWithoutPriors) == 0 ? options.priorWeight : 0.0;
  s.reuse = (options.without & kWithoutReuse) == 0;
  s.threads = options.threads;
  s.rootParallel = options.rootParallel;
  s.moveBudget = options.nodeLimit();
  // The default node count is the ceiling, lowered when a quarter of physical memory cannot hold
  // the trees. Threads sharing a tree count as one: 8 threads need room for 1 tree, or for 8 with
  // --root-parallel. That is why threads and rootParallel are set before this line.
  s.maxNodes = mcts::nodes_within<BreakthroughSearchGame::Move>(
      physical_memory() / kMemoryShare, s.rootParallel ? s.threads : 1, s.maxNodes);
  return s;
}

// The weights are passed on even when the value and policy parts are off, as the priors use them
// too. Leaving out the priors is done by the zero priorWeight in solver_settings, not here.
BreakthroughKnowledge search_knowledge(const SearchOptions& options) {
  BreakthroughKnowledge::Parts parts;
  parts.guardThreats = (options.without & kWithoutGuard) == 0;
  parts.value = (options.without & kWithoutValue) == 0;
  parts.policy = (options.without & kWithoutPolicy) == 0;
  // The compiled-in weights live as long as the program: the pointer owns nothing.
  std::shared_ptr<const model::Weights> weights =
      options.weights != nullptr ? options.weights
                                 : std::shared_ptr<const model::Weights>(
                                       &model::Weights::shipped(), [](const model::Weights*) {});
  return BreakthroughKnowledge(std::move(weights), parts);
}

// A moveTimeMs of 0 sets no deadline here. The name is put together from the settings: the solver
// with 4 threads on one tree, 8 playout moves, minimax weight 0.5, exploration 1 and a move time
// of 2000 ms is "MCTS-solver_T-4_P-8_A-0.5_C-1_ms-2000", with "_N-" and the budget added when
// there is one.
BreakthroughSolverSearch::BreakthroughSolverSearch(const mcts::Settings& settings, int moveTimeMs,
                                                   const SearchClock::time_point* asked,
                                                   const BreakthroughKnowledge& knowledge,
                                                   uint32_t seed)
    : search_(settings, knowledge, seed) {
  if (moveTimeMs > 0) setSearchMoveTime(std::chrono::milliseconds(moveTimeMs), asked);
  std::ostringstream out;
  out << "MCTS" << (settings.solver ? "-solver" : "") << "_T-" << settings.threads
      << (settings.rootParallel ? "-root" : "") << "_P-" << settings.playoutPlies << "_A-"
      << settings.minimaxWeight << "_C-" << settings.exploration;
  if (moveTimeMs > 0) out << "_ms-" << moveTimeMs;
  if (settings.moveBudget > 0) out << "_N-" << settings.moveBudget;
  name_ = out.str();
}

// share is the time the move should aim for and cap the most it may take. The deadline is set from
// the larger of the two, so the target that runSearch derives never falls after it, even when cap
// is below share.
void BreakthroughSolverSearch::pace(std::chrono::milliseconds share, std::chrono::milliseconds cap,
                                    const SearchClock::time_point* asked) {
  paced_ = true;
  paceShare_ = share;
  setSearchMoveTime(std::max(cap, share), asked);
}

StrongSearch::Result BreakthroughSolverSearch::runSearch(GameState* state) {
  // state must really be a BreakthroughGameState, as the cast below does not check. The search
  // works on its own position built from it.
  resetCounters(state);
  const BreakthroughSearchGame position(*static_cast<BreakthroughGameState*>(state));
  if (paced_) {
    // The target keeps the move time's reserve for the reply, as the deadline does.
    pacer_.aim(moveDeadline.end() - (moveTime - paceShare_), moveDeadline.end());
  }
  const auto result = search_.run(position, moveDeadline, paced_ ? &pacer_ : nullptr);
  // Only a search that found a move has a value worth handing to the pacer.
  if (paced_ && result.found) pacer_.finished(result.value);
  nodesExpanded = search_.stats().applied;
  iterationSearchLimit = static_cast<int32_t>(search_.stats().iterations);
  return result;
}

// Returns a newly allocated result holding a clone of the chosen move, or null when the search
// found none or the game's list has no match. The search speaks in move codes and the game in
// linked move objects, so the code is looked up by its source and destination, which settle the
// move.
returnValue* BreakthroughSolverSearch::Play(GameState* state, Player* player) {
  searchPlayer = player;
  const auto result = runSearch(state);
  BreakthroughGameState& game = *static_cast<BreakthroughGameState*>(state);
  _Move* chosen = nullptr;
  if (result.found) {
    _Move* list = game.getMoves();
    for (_Move* m = list; m != nullptr; m = m->nextMove) {
      const BreakthroughMove* b = static_cast<const BreakthroughMove*>(m);
      if (b->from == breakthrough_code::from(result.move) &&
          b->to == breakthrough_code::to(result.move)) {
        // Cloned because the whole list is freed after the loop, and the result must outlive it.
        chosen = b->clone(state);
        break;
      }
    }
    game.freeMove(list);
  }
  logNodes();
  if (keepRecords_ && result.found) {
    SearchRecord r;
    r.position = game;
    r.chosen = result.move;
    r.value = result.value;
    // Visits are held at 0 or more before the cast to unsigned, where -1 would turn into
    // 4294967295.
    for (const auto& c : search_.rootChildren())
      r.visits.emplace_back(c.move, static_cast<uint32_t>(std::max(c.visits, 0)));
    records_.push_back(std::move(r));
  }
  if (chosen == nullptr) return nullptr;
  return new minimaxval(result.value, chosen);
}

// Without --strong only the node limit, the move time and the moment of asking reach the client's
// search. The strong engine gets its settings, knowledge and seed from three functions that read
// the same options.
std::unique_ptr<Algorithm> make_engine(const SearchOptions& options,
                                       const SearchClock::time_point* asked) {
  if (!options.strong) {
    SearchSettings settings;
    settings.nodeLimit = options.nodeLimit();
    settings.moveTimeMs = options.moveTimeMs;
    settings.asked = asked;
    return make_client_search(settings);
  }
  return std::make_unique<BreakthroughSolverSearch>(solver_settings(options), options.moveTimeMs,
                                                    asked, search_knowledge(options),
                                                    strong_seed(options));
}

uint32_t strong_seed(const SearchOptions& options) {
  if (!options.seedSet) return static_cast<uint32_t>(SearchClock::now().time_since_epoch().count());
  // Folds 64 bits into 32 by XOR, so that the upper half counts too: 4294967298, which is 2^32 +
  // 2, gives 1 ^ 2 = 3. A seed below 2^32 stays as it is, and different 64-bit seeds can meet in
  // the same result.
  return static_cast<uint32_t>(options.seed ^ (options.seed >> 32));
}
