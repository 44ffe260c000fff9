// bt-time-study: what longer searches of --strong change, over a fixed set of positions. For
// each configuration (option words as the client takes them after the name) and each time, one
// fresh one-thread search per position; the choices are compared with the configuration's own
// longest search and with a reference move (a long search, cached in a file), next to the
// searches' sizes and how full their node stores ended. With --reuse the positions' games are
// played on with kept subtrees instead, and the kept root is set against fresh searches.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "utils/parse_number.h"

namespace {

using Search = StrongSearch;
using Move = BreakthroughSearchGame::Move;
using Child = mcts::RootChild<Move>;

const char* kUsage =
    "usage: bt-time-study --positions FILE [options]\n"
    "  --positions FILE         one position a line, as moves from the start (openings' form)\n"
    "  --times MS,MS,...        move times of the searches (default 75,300,1200)\n"
    "  --config WORDS           a configuration: the client's options after the name, without\n"
    "                           --strong, plus --max-nodes N for the node store; repeatable\n"
    "                           (default: one configuration, the strong client's)\n"
    "  --reference FILE         cache of the reference moves: read, and completed when a\n"
    "                           position is missing (default: no reference)\n"
    "  --reference-ms MS        time of a reference search (default 4800)\n"
    "  --reference-config WORDS configuration of the reference (default --max-nodes 67108864)\n"
    "  --reuse                  play each position's game on with kept subtrees instead\n"
    "  --reuse-plies N          plies played on from each position with --reuse (default 8)\n"
    "  --jobs N                 searches at once, one thread each (1 to 16; default 4)\n"
    "  --seed N                 seed of the searches (default 1)\n";

// Marked noreturn, so callers need no path after it; whole and make_config rely on this to go on
// only with valid values. The exit status is 2 for every refusal.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bt-time-study: %s\n", why.c_str());
  std::exit(2);
}

// A null text is refused like a malformed number, so a caller can pass nullptr when the value is
// absent. The message names both bounds, whichever check failed.
unsigned long long whole(const char* text, const char* option, unsigned long long low,
                         unsigned long long high) {
  unsigned long long v = 0;
  if (text == nullptr || !parse_number(text, low, high, v)) {
    fail(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
         std::to_string(high));
  }
  return v;
}

// All that is needed to start a search. The worker threads share these objects and only read them;
// a function that needs other settings copies them first.
struct Config {
  std::string label;
  mcts::Settings settings;
  BreakthroughKnowledge knowledge;
};

// words: the client's options without --strong, and --max-nodes N.
Config make_config(const std::string& words) {
  std::vector<std::string> w;
  std::istringstream in(words);
  for (std::string s; in >> s;) w.push_back(s);
  uint32_t maxNodes = 0;
  std::vector<std::string> client = {"bt-time-study", "--strong"};
  for (size_t i = 0; i < w.size(); i++) {
    if (w[i] == "--max-nodes") {
      maxNodes = static_cast<uint32_t>(
          whole(i + 1 < w.size() ? w[i + 1].c_str() : nullptr, "--max-nodes", 1, 1u << 30));
      i++;
    } else if (w[i] == "--threads" || w[i] == "--root-parallel" || w[i] == "--strong") {
      fail("configuration '" + words + "': searches have one thread and are always --strong");
    } else {
      client.push_back(w[i]);
    }
  }
  // These pointers lead into the strings of client, so client must be complete before this loop
  // and stay unchanged until the parse is over; a later push_back could move the strings.
  std::vector<char*> argv;
  for (std::string& s : client) argv.push_back(s.data());
  SearchOptions o;
  std::string why;
  if (!parse_search_options(static_cast<int>(argv.size()), argv.data(), 1, o, why)) {
    fail("configuration '" + words + "': " + why);
  }
  Config c;
  c.label = words.empty() ? "default" : words;
  c.settings = solver_settings(o);
  // Without a node option in the words no move budget applies, and the deadline alone ends a
  // search. A budget left in place could stop the long searches early and make different times
  // look alike.
  if (!o.nodesSet) c.settings.moveBudget = 0;
  // Zero means that --max-nodes was not given, as whole accepts no value below 1; the solver's own
  // store size then stands.
  if (maxNodes > 0) c.settings.maxNodes = maxNodes;
  c.knowledge = search_knowledge(o);
  return c;
}

struct Position {
  std::string text;  // the moves, joined by spaces
  BreakthroughSearchGame game;
};

std::string text_of(Move m) {
  return move_text(breakthrough_code::from(m), breakthrough_code::to(m));
}

// Positions keep the order of the file, and their index later enters the seeds, so reordering the
// file changes the searches. One illegal move ends the program before a search has started.
std::vector<Position> read_positions(const std::string& name) {
  std::ifstream in(name);
  if (!in) fail("cannot read " + name);
  std::vector<FileOpening> lines;
  int line = 0;
  std::string why;
  if (!read_openings(in, lines, line, why)) fail(openings_error(name, line, why));
  std::vector<Position> out;
  for (const FileOpening& l : lines) {
    BreakthroughGameState s;
    setup_opening(s);
    std::string bad;
    if (!apply_move_texts(s, l.moves, bad)) {
      fail(name + ":" + std::to_string(l.lineNumber) + ": " + bad);
    }
    Position p{"", BreakthroughSearchGame(s)};
    // Joined by single spaces, as in "d2d3 e7e6". The reference cache finds a position by this
    // exact text, so another way of joining would orphan the lines already stored.
    for (const std::string& m : l.moves) p.text += (p.text.empty() ? "" : " ") + m;
    out.push_back(p);
  }
  return out;
}

// What one search found.
struct Outcome {
  std::string move;       // the search's choice
  std::string bestValue;  // the root child of the highest mean, as summary picks it
  double value = 0.0;     // the choice's mean outcome for the side to move
  uint64_t iterations = 0, applied = 0;
  uint32_t nodes = 0;
  bool full = false;
  bool reused = false;
  // Held by value, since the search they come from is gone when fresh returns, while value_gap and
  // visits_of read them later.
  std::vector<Child> children;
};

// Reads the statistics and root children the search holds at this moment, so it must be called
// before the same search runs again.
Outcome summary(const Search& s, const Search::Result& r) {
  Outcome o;
  o.move = r.found ? text_of(r.move) : "-";
  o.value = r.value;
  o.iterations = s.stats().iterations;
  o.applied = s.stats().applied;
  o.nodes = s.stats().nodes;
  o.full = s.stats().prunes > 0;  // the store filled and was pruned
  o.reused = s.stats().reused;
  o.children = s.rootChildren();
  // Among the children of a tenth of the most visits at least: the means of fewer are noise.
  int32_t most = 1;
  // The threshold is relative: with 1000 visits at the top, a child of 100 counts and one of 99
  // does not. Starting from 1 also shuts out children without visits, since 0 is below 1.
  for (const auto& c : o.children) most = std::max(most, c.visits);
  const Child* best = nullptr;
  for (const auto& c : o.children) {
    // A proven win ends the scan, as no mean can be better than it. Proven losses are passed over
    // below; if no child is left, the search's own choice stands in.
    if (c.proof == mcts::kWin) {
      best = &c;
      break;
    }
    // Widened to 64 bits, because ten times a large visit count would overflow 32.
    if (10 * static_cast<int64_t>(c.visits) < most || c.proof == mcts::kLoss) continue;
    if (best == nullptr || c.value > best->value) best = &c;
  }
  o.bestValue = best != nullptr ? text_of(best->move) : o.move;
  return o;
}

// The clock is read here, so the deadline has to be made right before the run it limits.
// reuse_study asks for 0 ms to look at a kept root before giving it real time.
MoveDeadline deadline_in(int ms) {
  return MoveDeadline(SearchClock::now(), std::chrono::milliseconds(ms),
                      std::chrono::microseconds(ms > 0 ? 2000 : 0));
}

// A search without a kept subtree, of ms (0: of the move budget budget).
Outcome fresh(const Config& c, BreakthroughSearchGame g, int ms, uint32_t seed,
              uint64_t budget = 0) {
  // A copy, because the configuration is shared between threads. With a budget above 0 the
  // deadline is left at its default and ms is ignored; otherwise ms sets the limit.
  mcts::Settings s = c.settings;
  s.reuse = false;
  if (budget > 0) s.moveBudget = budget;
  Search search(s, c.knowledge, seed);
  const auto r = search.run(g, budget > 0 ? MoveDeadline() : deadline_in(ms));
  return summary(search, r);
}

// Runs task(0..n-1) on jobs threads.
void parallel(size_t n, int jobs, const std::function<void(size_t)>& task) {
  // Each worker claims the next index with fetch_add, so every index is run exactly once and
  // started in ascending order, which time_study uses to put long searches first. Tasks run at the
  // same time and must write to separate elements or take a lock. The joins come before the
  // return, so what the task refers to stays alive.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int j = 0; j < jobs; j++) {
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < n;) task(i);
    });
  }
  for (auto& t : pool) t.join();
}

// Takes a copy, so the caller's order is untouched. For 4, 1, 3, 2 the sorted middle pair is 2 and
// 3, giving 2.5; an empty list gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Rounded to whole percents: 1 of 3 gives "33%". With n of 0 it gives "0%" instead of dividing by
// zero.
std::string percent(size_t k, size_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%.0f%%", n > 0 ? 100.0 * static_cast<double>(k) / n : 0.0);
  return b;
}

// The order given is kept and repeated times are not merged. time_study measures the rows against
// the last entry, and each row's value change against the entry before it.
std::vector<int> parse_times(const char* text) {
  std::vector<int> out;
  for (const std::string& w : split_commas(text)) {
    out.push_back(static_cast<int>(whole(w.c_str(), "--times", 1, 3600000)));
  }
  return out;
}

// The reference move of each position: read from the cache, the missing ones searched and
// appended. A cache line: the reference's key, a tab, the position, a tab, the move, the value.
std::vector<std::string> references(const std::vector<Position>& positions, const std::string& file,
                                    const std::string& words, int ms, int jobs, uint32_t seed) {
  // Time and words together, for example "ms=4800 --max-nodes 67108864", so one file can hold
  // references of several configurations. The seed is not part of it: a stored move serves runs
  // with any seed.
  const std::string key = "ms=" + std::to_string(ms) + " " + (words.empty() ? "default" : words);
  std::map<std::string, std::string> known;
  {
    // A file that does not exist yet simply yields no lines. The enclosing block closes the reader
    // before the same file is opened for appending.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
      // Lines of another key or with too few fields are skipped, and of two lines for one position
      // the later wins. The fields after the move are not read back.
      if (f.size() >= 3 && f[0] == key) known[f[1]] = f[2];
    }
  }
  std::vector<std::string> out(positions.size());
  std::vector<size_t> missing;
  for (size_t i = 0; i < positions.size(); i++) {
    const auto k = known.find(positions[i].text);
    if (k != known.end()) {
      out[i] = k->second;
    } else {
      missing.push_back(i);
    }
  }
  // With everything cached the reference configuration is not even parsed, and the file is not
  // opened for writing.
  if (missing.empty()) return out;
  std::fprintf(stderr, "bt-time-study: %zu reference searches of %d ms\n", missing.size(), ms);
  const Config c = make_config(words);
  std::mutex lock;
  // Opened before the searches, so that an unwritable path is reported before any time is spent on
  // them.
  std::ofstream append(file, std::ios::app);
  if (!append) fail("cannot write " + file);
  parallel(missing.size(), jobs, [&](size_t j) {
    const size_t i = missing[j];
    // Seeded by the index in the whole list, not among the missing ones, so a position's seed does
    // not depend on how much was cached already.
    const Outcome o = fresh(c, positions[i].game, ms, seed + 977u * static_cast<uint32_t>(i));
    // Taken only after the search, so searches overlap while lines are written one at a time. The
    // flush after each line keeps finished references if the run is interrupted.
    std::lock_guard<std::mutex> hold(lock);
    out[i] = o.move;
    char v[32];
    std::snprintf(v, sizeof v, "%.4f", o.value);
    append << key << '\t' << positions[i].text << '\t' << o.move << '\t' << v << '\t'
           << o.iterations << '\t' << o.nodes << '\n';
    append.flush();
  });
  return out;
}

void time_study(const std::vector<Position>& positions, const std::vector<Config>& configs,
                const std::vector<int>& times, const std::vector<std::string>& ref, int jobs,
                uint32_t seed) {
  const size_t P = positions.size(), T = times.size();
  // One flat array, indexed (c * T + t) * P + p. With P = 10 and T = 3, index 47 is position 7,
  // time 47 / 10 % 3 = 1 and configuration 47 / 10 / 3 = 1. The sort, the tasks and the table all
  // depend on this layout.
  std::vector<Outcome> out(configs.size() * T * P);
  // The longest searches first, so that the pool does not end on one of them alone.
  std::vector<size_t> order(out.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return times[a / P % T] > times[b / P % T]; });
  parallel(order.size(), jobs, [&](size_t j) {
    // Each task writes only its own cell, so no lock is needed, and the table is read after all
    // threads have joined. The seed varies with position and time but not with the configuration,
    // so configurations are compared on equal seeds.
    const size_t i = order[j], p = i % P, t = i / P % T;
    out[i] = fresh(configs[i / P / T], positions[p].game, times[t],
                   seed + 977u * static_cast<uint32_t>(p) + 31u * static_cast<uint32_t>(t));
  });
  std::printf("%-34s %6s %6s %6s %6s %7s %9s %9s %5s %5s\n", "configuration", "ms", "=last", "=ref",
              "val=ref", "|dV|", "med-iter", "med-nodes", "full", "agree");
  for (size_t c = 0; c < configs.size(); c++) {
    for (size_t t = 0; t < T; t++) {
      size_t last = 0, atRef = 0, valueAtRef = 0, full = 0, agree = 0;
      double dv = 0.0;
      std::vector<double> iters, nodes;
      for (size_t p = 0; p < P; p++) {
        const Outcome& o = out[(c * T + t) * P + p];
        // The same configuration and position at the last time given; in the row of that time it
        // is the outcome itself, so the share there is 100%.
        const Outcome& l = out[(c * T + T - 1) * P + p];
        last += o.move == l.move;
        if (!ref.empty()) {
          atRef += o.move == ref[p];
          valueAtRef += o.bestValue == ref[p];
        }
        // The change of the choice's value from the time before, averaged over the positions. The
        // first row has no predecessor and shows a dash.
        if (t > 0) dv += std::fabs(o.value - out[(c * T + t - 1) * P + p].value);
        iters.push_back(static_cast<double>(o.iterations));
        nodes.push_back(static_cast<double>(o.nodes));
        full += o.full;
        agree += o.move == o.bestValue;
      }
      char dvText[16] = "-";
      if (t > 0) std::snprintf(dvText, sizeof dvText, "%.3f", dv / P);
      std::printf("%-34s %6d %6s %6s %6s %7s %9.0f %9.0f %5s %5s\n",
                  t == 0 ? configs[c].label.substr(0, 34).c_str() : "", times[t],
                  percent(last, P).c_str(), ref.empty() ? "-" : percent(atRef, P).c_str(),
                  ref.empty() ? "-" : percent(valueAtRef, P).c_str(), dvText, median(iters),
                  median(nodes), percent(full, P).c_str(), percent(agree, P).c_str());
    }
  }
}

// The mean |value difference| of the root children of a and b, each move weighted by the fewer
// of its visits in the two, so that a mean of few visits counts little.
double value_gap(const std::vector<Child>& a, const std::vector<Child>& b) {
  // Moves found in only one list are ignored, and with no visited move in common the gap is 0. For
  // example, visits 100 and 40 with values 0.5 and 0.3 add 40 * 0.2 = 8; visits 10 and 10
  // differing by 0.6 add 6; the gap is 14 / 50 = 0.28.
  double sum = 0.0, weight = 0.0;
  for (const auto& y : b) {
    for (const auto& x : a) {
      if (x.move == y.move && x.visits > 0 && y.visits > 0) {
        const double w = std::min(x.visits, y.visits);
        sum += w * std::fabs(x.value - y.value);
        weight += w;
      }
    }
  }
  return weight > 0 ? sum / weight : 0.0;
}

int64_t visits_of(const std::vector<Child>& children) {
  int64_t n = 0;
  for (const auto& c : children) n += c.visits;
  return n;
}

// One check of a kept subtree: its root before the search, the search on it, and fresh searches.
struct ReuseCheck {
  // When false, the kept and small fields keep their defaults, and the totals leave them out.
  bool kept = false;
  double keptShare = 0.0;  // the kept root's visits over those after the search
  // |value differences| from the fresh search f of the root children: of the kept root, of a
  // second fresh search, and of a fresh search of the kept root's size.
  double keptGap = 0.0, noiseGap = 0.0, smallGap = 0.0;
  // Choices equal to the long fresh search's: the kept root's, of the search on it, of the
  // fresh searches; and the two fresh searches alike.
  bool keptAtLong = false, smallAtLong = false, reusedAtLong = false, freshAtLong = false,
       freshAgree = false;
};

void reuse_study(const std::vector<Position>& positions, const std::vector<Config>& configs,
                 const std::vector<int>& times, int plies, int jobs, uint32_t seed) {
  const size_t P = positions.size(), T = times.size();
  // Sized before the threads start; each inner list is then grown by one task alone.
  std::vector<std::vector<ReuseCheck>> out(configs.size() * T * P);
  parallel(out.size(), jobs, [&](size_t i) {
    const size_t p = i % P, t = i / P % T;
    const Config& c = configs[i / P / T];
    const int ms = times[t];
    const uint32_t s0 = seed + 977u * static_cast<uint32_t>(p) + 31u * static_cast<uint32_t>(t);
    mcts::Settings kept = c.settings;
    kept.reuse = true;
    // Two searches play the two sides, each keeping its own tree from one of its turns to its
    // next. Only the first is checked.
    Search mine(kept, c.knowledge, s0), theirs(kept, c.knowledge, s0 + 1);
    BreakthroughSearchGame g = positions[p].game;
    for (int ply = 0; ply < plies && g.winner() < 0; ply++) {
      Search& s = ply % 2 == 0 ? mine : theirs;
      // At ply 0 there is no earlier tree to keep, so checks begin at ply 2. With 8 plies they
      // fall on plies 2, 4 and 6, unless the game ends sooner.
      if (ply >= 2 && ply % 2 == 0) {
        ReuseCheck r;
        // The run without time brings the search to the new position, so that its kept root can be
        // recorded. This must come before the timed run, which adds visits to the same root.
        s.run(g, deadline_in(0));
        r.kept = s.stats().reused;
        const Outcome before = summary(s, Search::Result{});
        const auto res = s.run(g, deadline_in(ms));
        const Outcome after = summary(s, res);
        // Checks are two plies apart, so this base moves by 14 while the offsets run from 2 to 5:
        // no two fresh searches of a game share a seed, nor do they share one with the two
        // players.
        const uint32_t fs = s0 + 7u * static_cast<uint32_t>(ply);
        // Both searches have the same time and differ only in seed, so their disagreement shows
        // the noise against which the kept root is judged. The search of four times the length
        // acts as judge of the choices.
        const Outcome f1 = fresh(c, g, ms, fs + 2), f2 = fresh(c, g, ms, fs + 3);
        const Outcome lng = fresh(c, g, 4 * ms, fs + 4);
        if (r.kept) {
          std::string keptMove;
          int32_t most = -1;
          for (const auto& ch : before.children) {
            if (ch.visits > most) {
              most = ch.visits;
              keptMove = text_of(ch.move);
            }
          }
          // With 300 visits before and 1200 after, the share is 0.25. The floor of 1 guards
          // against a root without visits.
          r.keptShare = static_cast<double>(visits_of(before.children)) /
                        static_cast<double>(std::max<int64_t>(visits_of(after.children), 1));
          r.keptGap = value_gap(before.children, f1.children);
          r.keptAtLong = keptMove == lng.move;
          // As many applied moves per iteration as f1, for as many iterations as the kept root
          // has visits.
          const double perIteration = static_cast<double>(f1.applied) /
                                      static_cast<double>(std::max<uint64_t>(f1.iterations, 1));
          // If f1 applied 60000 moves in 4000 iterations, that is 15 each, and a kept root of 800
          // visits gets a budget of 12000. The budget passed on is at least 1, since 0 would make
          // fresh go by its time of 0 ms.
          const auto budget =
              static_cast<uint64_t>(perIteration * static_cast<double>(visits_of(before.children)));
          const Outcome small = fresh(c, g, 0, fs + 5, std::max<uint64_t>(budget, 1));
          r.smallGap = value_gap(small.children, f1.children);
          r.smallAtLong = small.move == lng.move;
        }
        r.noiseGap = value_gap(f2.children, f1.children);
        r.reusedAtLong = after.move == lng.move;
        r.freshAtLong = f1.move == lng.move;
        r.freshAgree = f1.move == f2.move;
        out[i].push_back(r);
        // The game goes on with the move of the kept search, so the fresh searches do not affect
        // the positions that follow.
        g.apply(res.move);
        continue;
      }
      const auto res = s.run(g, deadline_in(ms));
      g.apply(res.move);
    }
  });
  std::printf("%-34s %6s %6s %6s %6s %8s %8s %8s %7s %7s %7s %7s %6s\n", "configuration", "ms",
              "checks", "kept", "share", "|kept-f|", "|small-f|", "|f'-f|", "kept=L", "small=L",
              "reuse=L", "fresh=L", "f=f'");
  for (size_t c = 0; c < configs.size(); c++) {
    for (size_t t = 0; t < T; t++) {
      size_t n = 0, kept = 0, keptAtLong = 0, smallAtLong = 0, reusedAtLong = 0, freshAtLong = 0,
             freshAgree = 0;
      double share = 0.0, keptGap = 0.0, smallGap = 0.0, noise = 0.0;
      for (size_t p = 0; p < P; p++) {
        for (const ReuseCheck& r : out[(c * T + t) * P + p]) {
          n++;
          noise += r.noiseGap;
          reusedAtLong += r.reusedAtLong;
          freshAtLong += r.freshAtLong;
          freshAgree += r.freshAgree;
          // Figures about the kept root are averaged over the checks that kept one, the others
          // over all checks, so the two groups of columns have different denominators.
          if (!r.kept) continue;
          kept++;
          share += r.keptShare;
          keptGap += r.keptGap;
          smallGap += r.smallGap;
          keptAtLong += r.keptAtLong;
          smallAtLong += r.smallAtLong;
        }
      }
      // At least 1, so that a row without any kept subtree prints zeros instead of dividing by
      // zero.
      const double k = std::max<double>(static_cast<double>(kept), 1.0);
      std::printf("%-34s %6d %6zu %6s %6.3f %8.3f %8.3f %8.3f %7s %7s %7s %7s %6s\n",
                  t == 0 ? configs[c].label.substr(0, 34).c_str() : "", times[t], n,
                  percent(kept, n).c_str(), share / k, keptGap / k, smallGap / k,
                  n ? noise / static_cast<double>(n) : 0.0, percent(keptAtLong, kept).c_str(),
                  percent(smallAtLong, kept).c_str(), percent(reusedAtLong, n).c_str(),
                  percent(freshAtLong, n).c_str(), percent(freshAgree, n).c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string positionsFile, referenceFile, referenceWords = "--max-nodes 67108864";
  std::vector<int> times = {75, 300, 1200};
  std::vector<std::string> configWords;
  int referenceMs = 4800, jobs = 4, plies = 8;
  bool reuse = false;
  uint32_t seed = 1;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Steps over the value only when an option asks for it, so flags such as --reuse leave the
    // next word to be read as an option.
    auto need = [&]() -> const char* {
      if (value == nullptr) fail(a + " needs a value");
      i++;
      return value;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--positions") {
      positionsFile = need();
    } else if (a == "--times") {
      times = parse_times(need());
    } else if (a == "--config") {
      configWords.push_back(need());
    } else if (a == "--reference") {
      referenceFile = need();
    } else if (a == "--reference-ms") {
      referenceMs = static_cast<int>(whole(need(), "--reference-ms", 1, 3600000));
    } else if (a == "--reference-config") {
      referenceWords = need();
    } else if (a == "--reuse") {
      reuse = true;
    } else if (a == "--reuse-plies") {
      // At least 3, because the first check happens at ply 2.
      plies = static_cast<int>(whole(need(), "--reuse-plies", 3, 200));
    } else if (a == "--jobs") {
      jobs = static_cast<int>(whole(need(), "--jobs", 1, 16));
    } else if (a == "--seed") {
      seed = static_cast<uint32_t>(whole(need(), "--seed", 0, UINT32_MAX));
    } else {
      std::fputs(kUsage, stderr);
      fail("unknown option '" + a + "'");
    }
  }
  if (positionsFile.empty()) {
    std::fputs(kUsage, stderr);
    fail("--positions is needed");
  }
  // Empty words stand for the strong client's configuration, which make_config labels "default".
  if (configWords.empty()) configWords.push_back("");
  std::vector<Config> configs;
  // All configurations and positions are checked before the first search, so a mistake in the last
  // one costs no search time.
  for (const std::string& w : configWords) configs.push_back(make_config(w));
  const std::vector<Position> positions = read_positions(positionsFile);
  // Returns before the references are looked up, so the reference options have no effect together
  // with --reuse.
  if (reuse) {
    std::printf("kept subtrees: %zu positions, %d plies on each, one check every second ply\n",
                positions.size(), plies);
    reuse_study(positions, configs, times, plies, jobs, seed);
    return 0;
  }
  // Left empty without a cache file, which time_study takes as the sign to print dashes in the
  // reference columns.
  std::vector<std::string> ref;
  if (!referenceFile.empty()) {
    ref = references(positions, referenceFile, referenceWords, referenceMs, jobs, seed);
  }
  std::printf(
      "%zu positions; reference: %s\n", positions.size(),
      ref.empty() ? "none" : ("ms=" + std::to_string(referenceMs) + " " + referenceWords).c_str());
  time_study(positions, configs, times, ref, jobs, seed);
  return 0;
}
