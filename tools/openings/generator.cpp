// Balanced openings: random lines, their positions, the strong search's scores, the file.
#include "tools/openings/generator.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "breakthrough/BreakthroughEval.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "tools/support/cli.h"
#include "tools/support/output.h"
#include "utils/files.h"

// Makes random opening lines, has the strong search score their end positions, and writes the
// balanced ones with a commented account of the run; it can also score and check an existing
// openings file. In generation one seeded generator draws the lines in sequence, cheap tests drop
// some of them, worker threads score the rest, and a pass in line order settles each fate. The
// check replays the lines of a file instead and reports broken rules beside the scores. Both paths
// share the position keys, the scoring, parallel_for and the score summaries. Candidate carries a
// line, its fate and its scores between the steps.
PositionKey position_key(const BreakthroughPosition& p) {
  return {p.occupied(1), p.occupied(2), p.toMove()};
}

// The bitboards of both seats are joined, so one test covers either side, whoever is to move.
bool has_runner(const BreakthroughPosition& p) {
  return (breakthrough_runners(p, 0) | breakthrough_runners(p, 1)) != 0;
}

// The space goes before every move but the first, so an empty line gives an empty text.
std::string line_text(const std::vector<uint16_t>& moves) {
  std::string text;
  for (const uint16_t m : moves) {
    if (!text.empty()) text += ' ';
    text += move_text(breakthrough_code::from(m), breakthrough_code::to(m));
  }
  return text;
}

// A default OpeningLine stands at the opening, and end is advanced together with moves so that the
// two agree. The number of draws taken from rng depends on the line, so lines must be made one
// after another for a seed to give the same run.
OpeningLine random_line(mt_random& rng, int plies) {
  OpeningLine line;
  BreakthroughSearchGame::Move moves[BreakthroughSearchGame::kMaxMoves];
  for (int i = 0; i < plies; i++) {
    const int n = line.end.moves(moves);
    // No legal moves means the game is over; leaving here also keeps n - 1 from wrapping below
    // zero in the draw.
    if (n == 0) break;
    const uint16_t m = moves[rng.ranged_long(0, static_cast<uint32_t>(n - 1))];
    line.end.apply(m);
    line.moves.push_back(m);
  }
  return line;
}

// Each word is matched against the legal moves by its two squares, and the move applied is the
// generated one, not one built from the text. The assert holds only for lines the parser has
// accepted, so call this after read_openings or parse_opening.
OpeningLine replay_line(const std::vector<std::string>& moves) {
  OpeningLine line;
  BreakthroughSearchGame::Move legal[BreakthroughSearchGame::kMaxMoves];
  for (const std::string& word : moves) {
    int from = -1, to = -1;
    parse_move_text(word, from, to);
    const int n = line.end.moves(legal);
    const BreakthroughSearchGame::Move* found =
        std::find_if(legal, legal + n, [&](BreakthroughSearchGame::Move m) {
          return breakthrough_code::from(m) == from && breakthrough_code::to(m) == to;
        });
    assert(found != legal + n);
    line.end.apply(*found);
    line.moves.push_back(*found);
  }
  return line;
}

// Builds a new search for every call, so calls on different lines can run at once and no score
// depends on which line came before.
double first_mover_score(const OpeningLine& line, uint64_t nodes, uint32_t seed) {
  SearchOptions strong;
  strong.strong = true;
  strong.nodesSet = true;
  strong.nodes = nodes;
  mcts::Settings settings = solver_settings(strong);
  // One thread and no reused tree keep the result a function of line, budget and seed; parallelism
  // comes from scoring several lines at once.
  settings.threads = 1;
  settings.reuse = false;
  // The tree's size is fixed, not the machine's share, so that scores are the same everywhere.
  settings.maxNodes = mcts::Settings().maxNodes;
  StrongSearch search(settings, search_knowledge(strong), seed);
  const auto result = search.run(line.end, MoveDeadline());
  // The value belongs to the side to move at the end of the line, and a proven result replaces the
  // estimate. The return turns it to seat 0: a value of 0.3 with seat 1 to move gives 0.7, and a
  // proven win for seat 1 gives 0.0.
  double mover = result.value;
  if (result.proof == mcts::kWin) mover = 1.0;
  if (result.proof == mcts::kLoss) mover = 0.0;
  return line.end.toMove() == 0 ? mover : 1.0 - mover;
}

// These words fill the fate column of the table. The switch has no default, so a compiler can warn
// when a new fate lacks a name.
const char* fate_name(LineFate fate) {
  switch (fate) {
    case LineFate::kKept:
      return "kept";
    case LineFate::kDuplicate:
      return "duplicate";
    case LineFate::kDecided:
      return "decided";
    case LineFate::kRunner:
      return "runner";
    case LineFate::kUnbalanced:
      return "unbalanced";
    case LineFate::kUnbalancedOnCheck:
      return "unbalanced-on-check";
  }
  return "?";
}

namespace {

// Calls work(i) for every i below n, from threads threads taking the next i in turn.
void parallel_for(size_t n, int threads, const std::function<void(size_t)>& work) {
  // fetch_add hands each index to exactly one thread, whatever the order in which they finish.
  // Work items must therefore not depend on each other or write to shared data.
  std::atomic<size_t> next{0};
  const auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) work(i);
  };
  // The calling thread works too, so one fewer is started, and no more than there are items: 8
  // threads for 3 items start 2. With n at 0 extra is -1, nothing is started and the loop ends at
  // once.
  const int extra = std::min<int>(threads, static_cast<int>(n)) - 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < extra; t++) pool.emplace_back(loop);
  loop();
  // The threads refer to next, loop and work on this stack, so they are joined before returning.
  for (std::thread& t : pool) t.join();
}

// A NaN fails both comparisons and so counts as outside.
bool within(double score, const OpeningsOptions& o) {
  return score >= o.minScore && score <= o.maxScore;
}

// The score, and the second search's when the first lies within the bounds.
void score_candidate(Candidate& c, const OpeningsOptions& o) {
  // checkScore stays -1 when the first score is out of bounds, which saves the longer search on a
  // line that is lost anyway.
  c.score = first_mover_score(c.line, o.nodes, o.seed);
  if (within(c.score, o) && o.checkNodes > 0) {
    c.checkScore = first_mover_score(c.line, o.checkNodes, o.seed);
  }
}

}  // namespace

OpeningsRun generate_openings(const OpeningsOptions& options, FILE* progress) {
  mt_random rng;
  rng.srand(options.seed);
  // Keys of the positions sent to the search. A position stays here even if it later proves
  // unbalanced, so another line reaching it is a duplicate and is not searched again.
  std::set<PositionKey> seen;
  OpeningsRun run;
  const uint64_t limit = options.candidateLimit();
  const size_t threads = static_cast<size_t>(std::max(options.threads, 1));
  uint64_t made = 0;
  int reported = 0;
  while (run.kept < options.count && made < limit) {
    // Lines are searched a batch at a time and judged in order, so the batch's size changes
    // only the searches spent past the last opening kept.
    const size_t wanted = 2 * static_cast<size_t>(options.count - run.kept);
    const size_t batch = std::max(threads, std::min(16 * threads, wanted));
    const size_t first = run.candidates.size();
    // Indices rather than pointers, because push_back may move the candidates while the batch is
    // still growing.
    std::vector<size_t> searched;
    while (searched.size() < batch && made < limit) {
      // The length is drawn before the moves, from the same generator. Swapping the two, or adding
      // a draw elsewhere, changes every run made with a given seed.
      const int plies = static_cast<int>(rng.ranged_long(static_cast<uint32_t>(options.minPlies),
                                                         static_cast<uint32_t>(options.maxPlies)));
      Candidate c;
      c.line = random_line(rng, plies);
      made++;
      const BreakthroughPosition& end = c.line.end.core();
      // The order decides which fate is reported, and only a line that is undecided and has no
      // runner enters its key into seen. end refers into c, so these tests come before c is moved
      // into the list.
      if (c.line.end.winner() >= 0) {
        c.fate = LineFate::kDecided;
      } else if (has_runner(end)) {
        c.fate = LineFate::kRunner;
      } else if (!seen.insert(position_key(end)).second) {
        c.fate = LineFate::kDuplicate;
      } else {
        searched.push_back(run.candidates.size());
      }
      run.candidates.push_back(std::move(c));
    }
    // The list keeps its size while the threads run, and each writes only to its own candidate, so
    // no lock is needed.
    parallel_for(searched.size(), options.threads,
                 [&](size_t i) { score_candidate(run.candidates[searched[i]], options); });
    // Judging follows the order in which the lines were made, not the order in which searches
    // ended, so the thread count cannot alter which lines are kept.
    for (size_t i = first; i < run.candidates.size(); i++) {
      Candidate& c = run.candidates[i];
      // A negative score marks a line that was not searched; its fate was set when it was made.
      if (c.score < 0.0) continue;
      if (!within(c.score, options)) {
        c.fate = LineFate::kUnbalanced;
      } else if (options.checkNodes > 0 && !within(c.checkScore, options)) {
        c.fate = LineFate::kUnbalancedOnCheck;
      } else if (++run.kept == options.count) {
        run.candidates.resize(i + 1);
        break;
      }
    }
    // Reports come after 25 or more new openings and at the end of the run; between them a batch
    // passes silently.
    if (progress != nullptr &&
        (run.kept - reported >= 25 || run.kept == options.count || made >= limit)) {
      fprintf(progress, "bt-openings: %zu lines made, %d kept\n", run.candidates.size(), run.kept);
      fflush(progress);
      reported = run.kept;
    }
  }
  return run;
}

ScoreSummary summarize_scores(const std::vector<double>& scores, double low, double high,
                              double width) {
  ScoreSummary s;
  // Whatever the bounds (NaN, an empty range, a width of 0), at least one bucket and a bounded
  // number of them.
  constexpr double kMostBuckets = 10000;
  // Adding 0.5 before the cut rounds to the nearest whole number, so that a quotient a hair below
  // 10 still gives 10: bounds 0.4 and 0.6 with width 0.02 make 10.5, hence 10 buckets. The cap is
  // applied before the conversion to int, which could not hold an infinite quotient.
  const double wanted = (high - low) / width + 0.5;
  const int n = wanted >= 1.0 ? static_cast<int>(std::min(wanted, kMostBuckets)) : 1;
  s.buckets.assign(static_cast<size_t>(n), 0);
  double sum = 0.0;
  for (const double v : scores) {
    // Scores outside the bounds count in the mean as well, so it describes the whole list and not
    // just the buckets.
    sum += v;
    s.count++;
    // A NaN lies within no bounds: it counts below them.
    if (!(v >= low)) {
      s.below++;
    } else if (v > high) {
      s.above++;
    } else {
      // A score on a bucket's lower edge belongs to it, though (0.5 - 0.4) / 0.1 is below 1 in
      // floating point; the top bucket holds high itself. The index is clamped before it is
      // made a whole number, so that no bounds can put it outside the buckets.
      const double k = std::floor((v - low) / width + 1e-9);
      // With low 0.4, width 0.02 and 10 buckets, 0.5 goes to index 5, while 0.6 gives k = 10 and
      // is held at 9. A NaN k fails the comparison and goes to 0.
      const int at = k >= 0.0 ? static_cast<int>(std::min(k, static_cast<double>(n - 1))) : 0;
      s.buckets[static_cast<size_t>(at)]++;
    }
  }
  s.mean = s.count > 0 ? sum / s.count : 0.0;
  return s;
}

// low and width must be those given to summarize_scores, as the summary holds only counts and the
// edges are computed again from them.
std::string summary_text(const ScoreSummary& s, double low, double width) {
  char buffer[64];
  std::string text;
  if (s.below > 0) {
    snprintf(buffer, sizeof buffer, "below %.2f %d, ", low, s.below);
    text += buffer;
  }
  for (size_t i = 0; i < s.buckets.size(); i++) {
    const double a = low + width * static_cast<double>(i);
    snprintf(buffer, sizeof buffer, "%.2f-%.2f %d, ", a, a + width, s.buckets[i]);
    text += buffer;
  }
  if (s.above > 0) {
    snprintf(buffer, sizeof buffer, "above %.2f %d, ",
             low + width * static_cast<double>(s.buckets.size()), s.above);
    text += buffer;
  }
  // Every part ends in a comma and a space, so the last two characters are cut before the mean is
  // added.
  if (!text.empty()) text.resize(text.size() - 2);
  snprintf(buffer, sizeof buffer, "; mean %.3f", s.mean);
  return text + buffer;
}

namespace {

// Bucket width for the summaries in the openings file and in the check, used both to count and to
// label.
constexpr double kBucket = 0.02;

// "4 plies 80, 5 plies 81, ..." for the plies of the lines.
std::string plies_text(const std::vector<size_t>& plies) {
  // The map sorts by length, so the text runs from short to long: lengths 5, 4, 4 give "4 plies 2,
  // 5 plies 1".
  std::map<size_t, int> count;
  for (const size_t p : plies) count[p]++;
  std::string text;
  for (const auto& [p, n] : count) {
    text += (text.empty() ? "" : ", ") + std::to_string(p) + " plies " + std::to_string(n);
  }
  return text;
}

}  // namespace

namespace {

// text as '#' lines of at most 96 columns, broken at spaces but those between two digits (so
// that a bucket keeps its count).
void write_comment(FILE* out, const std::string& text) {
  // "# " takes the other 2 of the 96 columns.
  constexpr size_t kWidth = 94;
  // In "0.40-0.42 12, 0.42-0.44 30" only the space after the comma may break. i must be at least
  // 1, which holds because both loops test positions past at.
  const auto breaks = [&](size_t i) {
    return text[i] == ' ' && !(isdigit(text[i - 1]) && i + 1 < text.size() && isdigit(text[i + 1]));
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.size();
    if (end - at > kWidth) {
      end = at + kWidth;
      while (end > at && !breaks(end)) end--;
      // No break fits within the width, so the line runs on to the next one, longer than 96
      // columns, rather than splitting a word.
      if (end == at) {
        end = at + kWidth;
        while (end < text.size() && !breaks(end)) end++;
      }
    }
    fprintf(out, "# %s\n", text.substr(at, end - at).c_str());
    // Steps over the space at the break, so it appears on neither line.
    at = end + 1;
  }
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format. The result is cut at 511 bytes, so longer texts have to be joined
// from several calls, as write_openings does.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

void write_openings(FILE* out, const OpeningsOptions& o, const OpeningsRun& run,
                    const std::string& command, const std::string& date, double seconds) {
  // Indexing the map yields 0 for a fate that did not occur, so the totals below need no test for
  // it.
  std::map<LineFate, int> fates;
  std::vector<double> scores, checks;
  std::vector<size_t> plies;
  for (const Candidate& c : run.candidates) {
    fates[c.fate]++;
    // All fates are counted, but the scores and plies summarized are those of kept lines only.
    if (c.fate != LineFate::kKept) continue;
    scores.push_back(c.score);
    if (o.checkNodes > 0) checks.push_back(c.checkScore);
    plies.push_back(c.line.moves.size());
  }
  write_comment(out,
                "Breakthrough openings, one a line: moves from the opening, seat 0 first, in the "
                "tools' notation. Each reaches a position of its own that the strong search "
                "scores as balanced.");
  // The command stays on one line, to be copied.
  fprintf(out, "# Made by: %s\n", command.c_str());
  // A negative number of seconds leaves the time out, so the text can be the same from run to run
  // but for the date and command.
  write_comment(out, "On " + date + " with " + version_text("bt-openings") +
                         (seconds >= 0.0 ? printed(", in %.1f s.", seconds) : "."));
  std::string how = printed(
      "Lines of %d to %d uniformly random legal moves (seed %u), dropped when the game is "
      "decided, a piece stands one step from its far row, or an earlier line reached the same "
      "position. Scored by the search of vodovorev --strong, one thread, seed %u: the first "
      "mover's expected score after %llu moves applied",
      o.minPlies, o.maxPlies, o.seed, o.seed, static_cast<unsigned long long>(o.nodes));
  if (o.checkNodes > 0) {
    how += printed(", then after %llu in a second search",
                   static_cast<unsigned long long>(o.checkNodes));
  }
  how += printed("; kept within [%.2f, %.2f].", o.minScore, o.maxScore);
  write_comment(out, how);
  write_comment(out,
                printed("Lines made %zu: kept %d, unbalanced %d, unbalanced on the second search "
                        "%d, duplicate positions %d, decided %d, with a runner %d.",
                        run.candidates.size(), run.kept, fates[LineFate::kUnbalanced],
                        fates[LineFate::kUnbalancedOnCheck], fates[LineFate::kDuplicate],
                        fates[LineFate::kDecided], fates[LineFate::kRunner]));
  write_comment(out, "Kept: " + plies_text(plies) + ".");
  write_comment(out, "Scores: " +
                         summary_text(summarize_scores(scores, o.minScore, o.maxScore, kBucket),
                                      o.minScore, kBucket) +
                         ".");
  if (o.checkNodes > 0) {
    write_comment(out, "Second scores: " +
                           summary_text(summarize_scores(checks, o.minScore, o.maxScore, kBucket),
                                        o.minScore, kBucket) +
                           ".");
  }
  // Kept lines come out in the order they were made, each as bare moves.
  for (const Candidate& c : run.candidates) {
    if (c.fate == LineFate::kKept) fprintf(out, "%s\n", line_text(c.line.moves).c_str());
  }
}

void write_table(FILE* out, const OpeningsRun& run) {
  // The -1 of a search that was not run becomes "-"; a real score lies in [0, 1] and gets four
  // decimals.
  const auto shown = [](double v) {
    if (v < 0.0) return std::string("-");
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%.4f", v);
    return std::string(buffer);
  };
  fprintf(out, "index\tplies\tmoves\tfate\tscore\tcheck\n");
  // The index column counts from 1. Every candidate has a row, so the table also shows the lines
  // that the openings file only totals.
  for (size_t i = 0; i < run.candidates.size(); i++) {
    const Candidate& c = run.candidates[i];
    fprintf(out, "%zu\t%zu\t%s\t%s\t%s\t%s\n", i + 1, c.line.moves.size(),
            line_text(c.line.moves).c_str(), fate_name(c.fate), shown(c.score).c_str(),
            shown(c.checkScore).c_str());
  }
}

namespace {

// The text of an openings file, read line by line under the limits of an openings file, so
// that a device or a runaway line is refused at the limit rather than held. False with the
// reason in error.
bool read_openings_text(const std::string& path, std::string& text, std::string& error) {
  InputFile file;
  if (!file.open(path, kOpeningsLimit, error)) return false;
  std::string row;
  // kEnd stops the loop and kError leaves it with the reason already in error. Text gathered
  // before an error remains in text, so the caller must look at the result first.
  for (InputFile::Line got; (got = file.next_line(row, error)) != InputFile::Line::kEnd;) {
    if (got == InputFile::Line::kError) return false;
    text += row;
    text += '\n';
  }
  return true;
}

// The rules of a generated line that each opening breaks, each "; " and the rule; firstAt
// gets the line that first reached each position.
std::vector<std::string> broken_rules(const std::vector<FileOpening>& openings,
                                      const std::vector<Candidate>& scored,
                                      const OpeningsOptions& o,
                                      std::map<PositionKey, int>& firstAt) {
  std::vector<std::string> problems(openings.size());
  for (size_t i = 0; i < openings.size(); i++) {
    const OpeningLine& line = scored[i].line;
    const int plies = static_cast<int>(line.moves.size());
    std::string& p = problems[i];
    if (plies < o.minPlies || plies > o.maxPlies) {
      p += "; " + std::to_string(plies) + " plies, outside " + std::to_string(o.minPlies) + "-" +
           std::to_string(o.maxPlies);
    }
    // emplace leaves an existing entry alone, so a third line with the same position also names
    // the first one. Every opening is entered, even one with another fault, which makes the size
    // of firstAt the number of distinct positions.
    const auto [at, added] = firstAt.emplace(position_key(line.end.core()), openings[i].lineNumber);
    if (!added) p += "; the position of line " + std::to_string(at->second);
    if (has_runner(line.end.core())) p += "; a piece one step from its far row";
  }
  return problems;
}

// One line per opening with its scores and broken rules, then the totals; the number of
// openings that break a rule.
int print_check(FILE* out, const std::vector<FileOpening>& openings,
                const std::vector<Candidate>& scored, const std::vector<std::string>& problems,
                size_t distinct, const OpeningsOptions& o) {
  // openings, scored and problems run in parallel: index i is the same opening in all three.
  std::vector<double> scores, checks;
  std::vector<size_t> plies;
  int broken = 0;
  for (size_t i = 0; i < openings.size(); i++) {
    const Candidate& c = scored[i];
    fprintf(out, "line %d: %s  score %.3f", openings[i].lineNumber, line_text(c.line.moves).c_str(),
            c.score);
    scores.push_back(c.score);
    // Openings without a second search are left out of checks, so the -1 mark does not pull the
    // mean down.
    if (c.checkScore >= 0.0) {
      fprintf(out, "  second %.3f", c.checkScore);
      checks.push_back(c.checkScore);
    }
    plies.push_back(c.line.moves.size());
    // A score outside the bounds is not a broken rule; it shows only in the below and above counts
    // of the distribution. substr(2) drops the "; " that starts every problem text.
    if (!problems[i].empty()) {
      broken++;
      fprintf(out, "  BAD: %s", problems[i].substr(2).c_str());
    }
    fprintf(out, "\n");
  }
  fprintf(out, "openings %zu, distinct positions %zu, breaking the rules %d\n", openings.size(),
          distinct, broken);
  fprintf(out, "plies: %s\n", plies_text(plies).c_str());
  const auto distribution = [&](const std::vector<double>& values) {
    return summary_text(summarize_scores(values, o.minScore, o.maxScore, kBucket), o.minScore,
                        kBucket);
  };
  fprintf(out, "scores of the first mover after %llu moves: %s\n",
          static_cast<unsigned long long>(o.nodes), distribution(scores).c_str());
  if (o.checkNodes > 0) {
    fprintf(out, "scores of the first mover after %llu moves: %s\n",
            static_cast<unsigned long long>(o.checkNodes), distribution(checks).c_str());
  }
  fflush(out);
  return broken;
}

}  // namespace

int check_openings(const std::string& path, const OpeningsOptions& o, FILE* out, FILE* err) {
  std::string text, error;
  if (!read_openings_text(path, text, error)) {
    fprintf(err, "bt-openings: cannot read the openings file %s\n", error.c_str());
    return 2;
  }
  std::istringstream in(text);
  std::vector<FileOpening> openings;
  int bad = 0;
  std::string why;
  // Parsing stops the check before any search, with the number of the offending line in bad. The
  // path and the reason are escaped since both can hold bytes from outside.
  if (!read_openings(in, openings, bad, why)) {
    fprintf(err, "bt-openings: %s\n",
            openings_error(escape_bytes(path), bad, escape_bytes(why)).c_str());
    return 1;
  }
  std::vector<Candidate> scored(openings.size());
  // The lines are replayed first because broken_rules reads their end positions and the searches
  // start from them.
  for (size_t i = 0; i < openings.size(); i++) scored[i].line = replay_line(openings[i].moves);
  std::map<PositionKey, int> firstAt;
  const std::vector<std::string> problems = broken_rules(openings, scored, o, firstAt);
  // The reader refused lines that end the game, so every opening is scored.
  parallel_for(openings.size(), o.threads, [&](size_t i) {
    Candidate& c = scored[i];
    c.score = first_mover_score(c.line, o.nodes, o.seed);
    // Unlike score_candidate, the second search runs whatever the first score was, so both
    // distributions cover every opening of the file.
    if (o.checkNodes > 0) c.checkScore = first_mover_score(c.line, o.checkNodes, o.seed);
  });
  // Any broken rule gives status 1, the same as a line that is no opening.
  return print_check(out, openings, scored, problems, firstAt.size(), o) == 0 ? 0 : 1;
}
