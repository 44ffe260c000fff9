// bt-game-bench: the client's search at every position of one recorded game, the side to move
// searching, in one fresh process: time per search, peak resident memory and heap allocations.
// Prints figures only. The yardstick (bench/compare.sh names it) runs before the game and after
// every tenth search, so that its median sees the machine as the searches do.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "algorithms/UCT.h"
#include "breakthrough/Breakthrough.h"
#include "breakthrough/ClientSearch.h"
#include "breakthrough/rules/Notation.h"
#include "utils/simd.h"

// Every allocation through operator new is counted, so that a search's own can be told.
static unsigned long long gAllocations = 0;

void* operator new(std::size_t size) {
  gAllocations++;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations++;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A whole client-versus-client game through the referee (85 plies, won on the far row by the
// side that moved first), in the tools' notation.
const std::vector<std::string> kGame = {
    "g2f3", "a7b6", "b2c3", "f7f6", "a2b3", "d7c6", "d2e3", "h7h6", "b3a4", "b7a6", "c2b3",
    "h8h7", "h2h3", "b8a7", "e2d3", "h6g5", "g1h2", "e7e6", "h2g3", "h7g6", "h1h2", "b6a5",
    "a4b5", "a6b5", "c1c2", "b5b4", "b1b2", "f6f5", "f1g2", "g7f6", "c3b4", "a5b4", "c2c3",
    "c7d6", "c3b4", "g6h5", "b4a5", "d8c7", "e1e2", "g8f7", "b2c3", "c6c5", "a1b2", "f7g6",
    "b3c4", "d6e5", "d1d2", "f8e7", "e3d4", "c5d4", "c4c5", "f5f4", "g3f4", "h5h4", "f4g5",
    "f6g5", "c3b4", "e5f4", "c5c6", "e7d6", "a5a6", "d6c5", "b4a5", "d4c3", "b2c3", "c5d4",
    "c3d4", "e6e5", "c6b7", "a8b7", "d4e5", "f4g3", "f2g3", "e8e7", "g3h4", "g5g4", "e5e6",
    "g4f3", "e2f3", "b7c6", "e6f7", "g6f5", "h3g4", "f5f4", "f7g8"};

// The warm repetitions of the first search, of which the median is taken.
constexpr int kWarmRuns = 3;

struct Search {
  int from = -1, to = -1;
  uint64_t nodes = 0;
  int iterations = 0;
  double seconds = 0.0;
  unsigned long long allocations = 0;
};

class GameBench {
 public:
  // Made ready as the client makes its search ready before it announces its name; budget is
  // the node limit of every search, the client's by default.
  explicit GameBench(unsigned long budget = kClientNodeLimit)
      : client(make_client_search(budgetSettings(budget))), search(*client) {
    search.Prepare();
    seat_client_players(state, &search);
    state.Reset(0);
  }

  // The player to move chooses its move, with the C library's generator seeded by seed.
  Search run(unsigned seed) {
    srandom(seed);
    const unsigned long long allocationsBefore = gAllocations;
    const auto start = std::chrono::steady_clock::now();
    _Move* move = state.getNextPlayer()->Play();
    const auto end = std::chrono::steady_clock::now();
    Search s;
    s.allocations = gAllocations - allocationsBefore;
    s.seconds = std::chrono::duration<double>(end - start).count();
    s.nodes = search.nodesExpanded;
    s.iterations = search.iterationSearchLimit;
    if (move != nullptr) {
      s.from = static_cast<BreakthroughMove*>(move)->from;
      s.to = static_cast<BreakthroughMove*>(move)->to;
    }
    state.freeMove(move);
    return s;
  }

  bool play(const std::string& text) {
    std::string bad;
    return apply_move_texts(state, {text}, bad);
  }

  static SearchSettings budgetSettings(unsigned long budget) {
    SearchSettings settings;
    settings.nodeLimit = budget;
    return settings;
  }

  BreakthroughGameState state;
  const std::unique_ptr<UCT> client;
  UCT& search;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long peakResidentKb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs the yardstick for as many moves as one client search and adds the seconds it reports to
// times.
bool timeYardstick(const char* program, std::vector<double>& times) {
  const std::string command = std::string("'") + program + "' " + std::to_string(kClientNodeLimit);
  FILE* out = popen(command.c_str(), "r");
  char line[256] = {};
  const bool read = out != nullptr && fgets(line, sizeof line, out) != nullptr;
  if (out != nullptr) pclose(out);
  // "1000033 applied moves in 13391 games, 0.0259 s, 38.7 M moves/s"
  const char* games = strstr(line, "games, ");
  if (!read || games == nullptr) {
    fprintf(stderr, "bt-game-bench: no time from the yardstick %s\n", program);
    return false;
  }
  times.push_back(atof(games + strlen("games, ")));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double yardstick = 0.0;
  char* yardstickProgram = nullptr;
  bool quiet = false;
  bool firstOnly = false;  // the first search, cold and warm, alone
  int only = -1;           // search at this ply alone, for profiles
  unsigned long budget = kClientNodeLimit;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--yardstick") == 0 && i + 1 < argc) {
      yardstick = atof(argv[++i]);
    } else if (strcmp(argv[i], "--yardstick-program") == 0 && i + 1 < argc) {
      // The searches run in a scratch directory: the path must not be relative.
      yardstickProgram = realpath(argv[++i], nullptr);
      if (yardstickProgram == nullptr) {
        fprintf(stderr, "bt-game-bench: no yardstick at %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--ply") == 0 && i + 1 < argc) {
      only = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--budget") == 0 && i + 1 < argc) {
      char* end = nullptr;
      budget = strtoul(argv[++i], &end, 10);
      if (*end != '\0' || budget == 0) {
        fprintf(stderr, "bt-game-bench: --budget takes a positive number of applied moves\n");
        return 2;
      }
    } else if (strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (strcmp(argv[i], "--first-search") == 0) {
      firstOnly = true;
    } else if (strcmp(argv[i], "--simd") == 0 && i + 1 < argc) {
      const std::string level = argv[++i];
      const bool known = level == "scalar" || level == "sse2" || level == "avx2";
      if (!known || !useSimd(level == "scalar" ? Simd::kScalar
                             : level == "sse2" ? Simd::kSse2
                                               : Simd::kAvx2)) {
        fprintf(stderr, "bt-game-bench: no %s level here\n", level.c_str());
        return 2;
      }
    } else {
      fprintf(stderr,
              "usage: bt-game-bench [--yardstick SECONDS | --yardstick-program PATH] [--quiet]\n"
              "                     [--simd scalar|sse2|avx2] "
              "[--ply K | --first-search] [--budget MOVES]\n"
              "  SECONDS: the yardstick's time for %lu moves, to print ratios\n"
              "  PATH: the yardstick, run between the searches for that time\n"
              "  --simd: the SIMD level of the bulk loops (default: the widest here)\n"
              "  --ply K: search at ply K alone and print its line only (for profiles)\n"
              "  --first-search: the process's first search, cold, then warm; one line\n"
              "  --budget MOVES: applied moves per search (default %lu)\n",
              kClientNodeLimit, kClientNodeLimit);
      return 2;
    }
  }
  // Searches append to nodes.out in the working directory: run them in a scratch directory.
  char dir[] = "/tmp/bt-game-bench-XXXXXX";
  const bool scratch = mkdtemp(dir) != nullptr && chdir(dir) == 0;

  GameBench bench(budget);
  const mt_random openingRng = bench.state.rng;
  // The first search again, warm: the same position and generators. Whether each gave what
  // the cold one gave.
  std::vector<double> warm;
  auto runWarm = [&](const Search& cold) {
    bool same = true;
    for (int r = 0; r < kWarmRuns; r++) {
      bench.state.Reset(0);
      bench.state.rng = openingRng;
      const Search s = bench.run(1);
      warm.push_back(s.seconds);
      same = same && s.nodes == cold.nodes && s.from == cold.from && s.to == cold.to;
    }
    if (scratch) {
      unlink("nodes.out");
      rmdir(dir);
    }
    return same;
  };
  auto printFirst = [&](const Search& cold, bool same) {
    printf("  first search cold          %8.4f s, warm median %.4f s, cold/warm %.2f%s\n",
           cold.seconds, median(warm), cold.seconds / median(warm),
           same ? "" : " (the warm search differed!)");
  };
  if (firstOnly) {
    const Search cold = bench.run(1);
    printFirst(cold, runWarm(cold));
    return 0;
  }
  std::vector<Search> plies;
  std::vector<double> yardstickTimes;
  for (size_t ply = 0; ply < kGame.size(); ply++) {
    if (only >= 0 && static_cast<size_t>(only) != ply) {
      bench.play(kGame[ply]);
      continue;
    }
    if (yardstickProgram != nullptr && ply % 10 == 0) {
      if (!timeYardstick(yardstickProgram, yardstickTimes)) return 2;
    }
    const Search s = bench.run(static_cast<unsigned>(ply + 1));
    plies.push_back(s);
    if (!quiet) {
      printf(
          "ply %2zu  seat %zu  %2d -> %2d  iterations %6d  nodes %7llu  %8.4f s  allocations "
          "%llu\n",
          ply, ply % 2, s.from, s.to, s.iterations, static_cast<unsigned long long>(s.nodes),
          s.seconds, s.allocations);
    }
    if (!bench.play(kGame[ply])) {
      fprintf(stderr, "bt-game-bench: the recorded move %s is illegal at ply %zu\n",
              kGame[ply].c_str(), ply);
      return 1;
    }
  }
  if (only >= 0) {
    if (!plies.empty()) {
      // The budget sweep's line: cost per applied move and the process's peak.
      const Search& s = plies.front();
      printf(
          "ply %d budget %lu: %.4f s, %.1f ns per applied move, peak resident %.1f MB, "
          "%.5f allocations per iteration\n",
          only, budget, s.seconds, s.seconds * 1e9 / static_cast<double>(s.nodes),
          static_cast<double>(peakResidentKb()) / 1024.0,
          static_cast<double>(s.allocations) / std::max(1, s.iterations));
    }
    if (scratch) {
      unlink("nodes.out");
      rmdir(dir);
    }
    return 0;
  }
  const long peakKb = peakResidentKb();
  if (yardstickProgram != nullptr) {
    if (!timeYardstick(yardstickProgram, yardstickTimes)) return 2;
    yardstick = median(yardstickTimes);
  }

  const bool sameSearch = runWarm(plies[0]);

  // Late game: the last quarter of the positions, where playouts are short and trees big.
  const size_t lateFrom = plies.size() - plies.size() / 4;
  double sum = 0, maxSeconds = 0, lateSum = 0, lateMax = 0;
  unsigned long long laterAllocations = 0, laterIterations = 0;
  for (size_t i = 0; i < plies.size(); i++) {
    sum += plies[i].seconds;
    maxSeconds = std::max(maxSeconds, plies[i].seconds);
    if (i >= lateFrom) {
      lateSum += plies[i].seconds;
      lateMax = std::max(lateMax, plies[i].seconds);
    }
    if (i > 0) {
      laterAllocations += plies[i].allocations;
      laterIterations += static_cast<unsigned long long>(plies[i].iterations);
    }
  }
  const double mean = sum / static_cast<double>(plies.size());
  const double lateMean = lateSum / static_cast<double>(plies.size() - lateFrom);
  auto ratio = [&](double seconds) {
    static char text[32];
    if (yardstick > 0) {
      snprintf(text, sizeof text, "  ratio %.2f", seconds / yardstick);
    } else {
      text[0] = '\0';
    }
    return text;
  };

  printf("whole game: %zu searches of %lu moves\n", plies.size(), kClientNodeLimit);
  if (!yardstickTimes.empty()) {
    printf("  yardstick median           %8.4f s over %zu runs between the searches\n", yardstick,
           yardstickTimes.size());
  }
  printf("  mean per search            %8.4f s%s\n", mean, ratio(mean));
  printf("  max per search             %8.4f s%s\n", maxSeconds, ratio(maxSeconds));
  printf("  late game (plies %zu-%zu) mean %8.4f s%s\n", lateFrom, plies.size() - 1, lateMean,
         ratio(lateMean));
  printf("  late game max              %8.4f s%s\n", lateMax, ratio(lateMax));
  printFirst(plies[0], sameSearch);
  printf("  peak resident memory       %8.1f MB\n", static_cast<double>(peakKb) / 1024.0);
  printf("  allocations, first search  %llu (%.3f per iteration)\n", plies[0].allocations,
         static_cast<double>(plies[0].allocations) / plies[0].iterations);
  printf("  allocations, later searches %.1f per search (%.5f per iteration)\n",
         static_cast<double>(laterAllocations) / static_cast<double>(plies.size() - 1),
         static_cast<double>(laterAllocations) / static_cast<double>(laterIterations));
  free(yardstickProgram);
  return 0;
}
