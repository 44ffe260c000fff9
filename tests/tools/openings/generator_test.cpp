// The openings generator: position keys and transpositions, replaying checked lines, runners, the
// first mover's score on lopsided and decided positions, the scores' summary, and small runs
// whose openings are replayed by the framework's rules.
#include "tools/openings/generator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= text.size();) {
    const size_t space = text.find(' ', at);
    out.push_back(text.substr(at, space == std::string::npos ? space : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return out;
}

// The line of moves checked by the rules and replayed.
OpeningLine parsed(const std::string& text) {
  std::vector<std::string> moves;
  std::string why;
  EXPECT_TRUE(parse_opening(words(text), moves, why)) << text << ": " << why;
  return replay_line(moves);
}

// The board and the side to move after the moves, as the framework's rules play them: each
// square's owner (0 empty, 1 seat 0, 2 seat 1) and the turn. Empty when a move is refused.
std::string replayed(const std::string& text) {
  BreakthroughGameState state;
  setup_opening(state);
  std::string bad;
  if (!apply_move_texts(state, words(text), bad)) return "";
  std::string board;
  for (int sq = 0; sq < 64; sq++) board += static_cast<char>('0' + state.at(sq));
  return board + (state.Done() ? " over" : "") + " turn " + std::to_string(state.toMove());
}

TEST(Openings, TranspositionsShareAKeyAndOtherPositionsDoNot) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      // The same moves of each seat in another order.
      {"f2e3 c7d6 d2d3 d6d5", "d2d3 c7d6 f2e3 d6d5", true},
      {"a2a3 h7h6 b2b3 g7g6", "b2b3 g7g6 a2a3 h7h6", true},
      // Other pieces on the same squares: d3 and e3 from d2 and e2, crossed or straight.
      {"d2e3 a7a6 e2d3", "d2d3 a7a6 e2e3", true},
      {"f2e3 c7d6", "d2e3 c7d6", false},
      {"f2e3 c7d6 d2d3", "f2e3 c7d6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const OpeningLine a = parsed(c.a), b = parsed(c.b);
    EXPECT_EQ(position_key(a.end.core()) == position_key(b.end.core()), c.same);
    EXPECT_EQ(replayed(c.a) == replayed(c.b), c.same);
    // The order is strict: equal keys are neither below the other.
    const PositionKey ka = position_key(a.end.core()), kb = position_key(b.end.core());
    EXPECT_EQ(!(ka < kb) && !(kb < ka), c.same);
  }
}

TEST(Openings, CheckedLinesReplayToTheirMovesAndEnd) {
  // How lines are split and refused is read_openings' (tests/breakthrough/Opening_test.cpp).
  const char* const cases[] = {
      "f2e3 c7d6 e3e4 d6d5 e4d5",  // ends on a capture
      "f2e3",
      "F2E3 c7D6",  // written back in lower case
      "d2e3 a7a6 e2d3",
      "b2b3 a7a6 b3b4 a6a5 b4a5 b7b6 a5b6",  // a piece that captured captures again
      "a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6 a6b7 h4h3",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const OpeningLine line = parsed(text);
    EXPECT_EQ(line_text(line.moves), lower);
    EXPECT_EQ(line.moves.size(), words(text).size());
    // The end is the framework's board with the same side to move.
    const BreakthroughPosition& end = line.end.core();
    std::string board;
    for (int sq = 0; sq < 64; sq++) board += static_cast<char>('0' + end.at(sq));
    EXPECT_EQ(board + " turn " + std::to_string(end.toMove()), replayed(lower));
  }
  // The capture is kept as one.
  const OpeningLine capture = parsed("f2e3 c7d6 e3e4 d6d5 e4d5");
  EXPECT_TRUE(breakthrough_code::capture(capture.moves.back()));
  EXPECT_EQ(capture.end.core().count(1), 15);
}

// Seat 0 walks the a-pawn up and takes on b7 (a piece one step from the far row); seat 1 the
// same on the h-file from the other side.
const char* const kSeat0Runner = "a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6 a6b7";
const char* const kSeat1Runner = "a2a3 h7h6 b2b3 h6h5 c2c3 h5h4 d2d3 h4h3 e2e3 h3g2";

TEST(Openings, RunnersOfEitherSeatAreSeen) {
  struct Case {
    const char* text;
    bool runner;
  };
  const Case cases[] = {
      {"a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6", false},  // a6: two steps away
      {kSeat0Runner, true},
      {"a2a3 h7h6 b2b3 h6h5 c2c3 h5h4 d2d3 h4h3 e2e3", false},
      {kSeat1Runner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_runner(parsed(c.text).end.core()), c.runner);
  }
}

TEST(Openings, TheScoreIsTheFirstMoversWhoeverIsToMove) {
  struct Case {
    const char* text;
    double low, high;  // where seat 0's score must lie
  };
  const Case cases[] = {
      // Seat 1 walks a piece into a capture and loses it for nothing, with either side to move
      // (the search gives seat 0 about 0.65 and 0.7).
      {"e2e3 d7d6 h2h3 d6d5 h3h4 d5d4 e3d4", 0.55, 1.0},
      {"e2e3 d7d6 h2h3 d6d5 h3h4 d5d4 e3d4 a7a6", 0.55, 1.0},
      // Seat 0 does the same (about 0.35 and 0.33).
      {"a2a3 e7e6 d2d3 a7a6 d3d4 a6a5 d4d5 e6d5", 0.0, 0.45},
      {"a2a3 e7e6 d2d3 a7a6 d3d4 a6a5 d4d5 e6d5 h2h3", 0.0, 0.45},
      // Seat 0 to move with a step onto the far row (b7 takes a8): proven, whatever the budget.
      {"a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6 a6b7 h4h3", 1.0, 1.0},
      // Seat 1 to move with g2 taking f1 or h1.
      {"a2a3 h7h6 b2b3 h6h5 c2c3 h5h4 d2d3 h4h3 e2e3 h3g2 a3a4", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const OpeningLine line = parsed(c.text);
    ASSERT_LT(line.end.winner(), 0);
    const double score = first_mover_score(line, /*nodes=*/100000, /*seed=*/1);
    EXPECT_GE(score, c.low);
    EXPECT_LE(score, c.high);
    // Deterministic for a line, a budget and a seed.
    EXPECT_EQ(first_mover_score(line, 100000, 1), score);
  }
}

TEST(Openings, SummaryCountsEachScoreOnce) {
  // Buckets of 0.1 over [0.4, 0.6]: 0.4 opens the first, 0.5 the second, 0.6 closes it.
  const ScoreSummary s =
      summarize_scores({0.39, 0.4, 0.45, 0.5, 0.55, 0.6, 0.61, 0.7}, 0.4, 0.6, 0.1);
  ASSERT_EQ(s.buckets.size(), 2u);
  EXPECT_EQ(s.buckets[0], 2);
  EXPECT_EQ(s.buckets[1], 3);
  EXPECT_EQ(s.below, 1);
  EXPECT_EQ(s.above, 2);
  EXPECT_EQ(s.count, 8);
  EXPECT_DOUBLE_EQ(s.mean, 4.2 / 8);
  EXPECT_EQ(summary_text(s, 0.4, 0.1),
            "below 0.40 1, 0.40-0.50 2, 0.50-0.60 3, above 0.60 2; mean 0.525");
  const ScoreSummary none = summarize_scores({}, 0.4, 0.6, 0.02);
  EXPECT_EQ(none.buckets.size(), 10u);
  EXPECT_EQ(none.count, 0);
}

TEST(Openings, SummaryKeepsEveryScoreInsideItsCountsWhateverTheBounds) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* what;
    std::vector<double> scores;
    double low, high, width;
    size_t buckets;
    int below, above;
    std::vector<int> counts;  // of the buckets that hold a score: {index, count, ...}
  };
  const Case cases[] = {
      {"a NaN score", {nan, 0.5}, 0.4, 0.6, 0.1, 2, 1, 0, {1, 1}},
      {"infinite scores", {-inf, inf, 0.4}, 0.4, 0.6, 0.1, 2, 1, 1, {0, 1}},
      {"extreme scores", {-1e308, 1e308}, 0.4, 0.6, 0.02, 10, 1, 1, {}},
      // NaN bounds: nothing lies within them; one bucket.
      {"a NaN low", {0.5}, nan, 0.6, 0.1, 1, 1, 0, {}},
      {"a NaN high", {0.5}, 0.4, nan, 0.1, 1, 0, 0, {0, 1}},
      {"a NaN width", {0.5}, 0.4, 0.6, nan, 1, 0, 0, {0, 1}},
      // Bounds that make no range or an endless one.
      {"an empty range", {0.45, 0.5}, 0.45, 0.45, 0.02, 1, 0, 1, {0, 1}},
      {"low above high", {0.5}, 0.6, 0.4, 0.02, 1, 1, 0, {}},
      {"a width of 0", {0.5}, 0.4, 0.6, 0.0, 10000, 0, 0, {9999, 1}},
      {"a negative width", {0.5}, 0.4, 0.6, -0.1, 1, 0, 0, {0, 1}},
      {"an infinite range", {0.5}, -inf, inf, 0.1, 10000, 0, 0, {9999, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScoreSummary s = summarize_scores(c.scores, c.low, c.high, c.width);
    ASSERT_EQ(s.buckets.size(), c.buckets);
    EXPECT_EQ(s.below, c.below);
    EXPECT_EQ(s.above, c.above);
    std::vector<int> counts;
    for (size_t i = 0; i < s.buckets.size(); i++) {
      if (s.buckets[i] > 0) counts.insert(counts.end(), {static_cast<int>(i), s.buckets[i]});
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(s.count, static_cast<int>(c.scores.size()));
  }
}

OpeningsOptions tinyOptions() {
  OpeningsOptions o;
  o.count = 8;
  o.minPlies = 4;
  o.maxPlies = 6;
  o.nodes = 20000;
  o.checkNodes = 40000;
  o.minScore = 0.45;
  o.maxScore = 0.55;
  o.seed = 7;
  return o;
}

TEST(Openings, ARunKeepsBalancedLinesToNewPositions) {
  const OpeningsOptions o = tinyOptions();
  const OpeningsRun run = generate_openings(o, nullptr);
  ASSERT_EQ(run.kept, o.count);
  ASSERT_FALSE(run.candidates.empty());
  EXPECT_EQ(run.candidates.back().fate, LineFate::kKept);  // the run ends at the last kept
  std::set<std::string> positions;
  int kept = 0, unbalanced = 0;
  for (const Candidate& c : run.candidates) {
    const std::string text = line_text(c.line.moves);
    SCOPED_TRACE(text);
    const std::string position = replayed(text);
    ASSERT_FALSE(position.empty());
    EXPECT_GE(static_cast<int>(c.line.moves.size()), o.minPlies);
    EXPECT_LE(static_cast<int>(c.line.moves.size()), o.maxPlies);
    const bool repeated = !positions.insert(position).second;
    EXPECT_EQ(repeated, c.fate == LineFate::kDuplicate);
    switch (c.fate) {
      case LineFate::kKept:
        kept++;
        EXPECT_GE(c.score, o.minScore);
        EXPECT_LE(c.score, o.maxScore);
        EXPECT_GE(c.checkScore, o.minScore);
        EXPECT_LE(c.checkScore, o.maxScore);
        // The score is the search's on the line alone.
        EXPECT_EQ(first_mover_score(parsed(text), o.nodes, o.seed), c.score);
        break;
      case LineFate::kUnbalanced:
        unbalanced++;
        EXPECT_TRUE(c.score < o.minScore || c.score > o.maxScore) << c.score;
        EXPECT_EQ(c.checkScore, -1.0);
        break;
      case LineFate::kUnbalancedOnCheck:
        unbalanced++;
        EXPECT_TRUE(c.checkScore < o.minScore || c.checkScore > o.maxScore) << c.checkScore;
        break;
      case LineFate::kDuplicate:
        EXPECT_EQ(c.score, -1.0);
        break;
      case LineFate::kDecided:
      case LineFate::kRunner:
        ADD_FAILURE() << "no line of 6 plies ends the game or makes a runner";
    }
  }
  EXPECT_EQ(kept, o.count);
  // Bounds this narrow turn lines away; otherwise the filter is not looked at.
  EXPECT_GT(unbalanced, 0);
}

std::vector<std::string> keptLines(const OpeningsRun& run) {
  std::vector<std::string> out;
  for (const Candidate& c : run.candidates) {
    if (c.fate == LineFate::kKept) out.push_back(line_text(c.line.moves));
  }
  return out;
}

TEST(Openings, RunsDependOnTheSeedAndTheBudgetAloneNotTheThreads) {
  OpeningsOptions o = tinyOptions();
  const std::vector<std::string> one = keptLines(generate_openings(o, nullptr));
  o.threads = 3;
  EXPECT_EQ(keptLines(generate_openings(o, nullptr)), one);
  o.seed = 8;
  EXPECT_NE(keptLines(generate_openings(o, nullptr)), one);
}

TEST(Openings, WithoutASecondSearchTheFirstScoreDecides) {
  OpeningsOptions o = tinyOptions();
  o.checkNodes = 0;
  const OpeningsRun run = generate_openings(o, nullptr);
  ASSERT_EQ(run.kept, o.count);
  for (const Candidate& c : run.candidates) {
    EXPECT_NE(c.fate, LineFate::kUnbalancedOnCheck);
    EXPECT_EQ(c.checkScore, -1.0);
  }
}

TEST(Openings, TheCandidateLimitEndsARunThatKeepsTooFew) {
  OpeningsOptions o = tinyOptions();
  o.minScore = o.maxScore = 0.123456;
  o.candidates = 5;
  const OpeningsRun run = generate_openings(o, nullptr);
  EXPECT_EQ(run.kept, 0);
  EXPECT_EQ(run.candidates.size(), 5u);
  // With one ply from the opening there are only 22 positions to reach.
  o = tinyOptions();
  o.minPlies = o.maxPlies = 1;
  o.minScore = 0.0;
  o.maxScore = 1.0;
  o.count = 30;
  o.candidates = 500;
  const OpeningsRun few = generate_openings(o, nullptr);
  EXPECT_EQ(few.kept, 22);
  ASSERT_EQ(few.candidates.size(), 500u);
  std::set<std::string> positions;
  for (const Candidate& c : few.candidates) {
    const bool repeated = !positions.insert(replayed(line_text(c.line.moves))).second;
    EXPECT_EQ(c.fate, repeated ? LineFate::kDuplicate : LineFate::kKept);
  }
  EXPECT_EQ(positions.size(), 22u);
}

TEST(Openings, TheFileHoldsTheKeptLinesBelowItsHeader) {
  const OpeningsOptions o = tinyOptions();
  const OpeningsRun run = generate_openings(o, nullptr);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  write_openings(out, o, run, "bt-openings --count 8", "2026-01-02 03:04 UTC", 61.54);
  fclose(out);
  const std::string text(buffer, size);
  free(buffer);
  std::istringstream in(text);
  std::vector<FileOpening> openings;
  int bad = 0;
  std::string why;
  ASSERT_TRUE(read_openings(in, openings, bad, why)) << bad << ": " << why;
  std::vector<std::string> lines;
  for (const FileOpening& f : openings) lines.push_back(line_text(replay_line(f.moves).moves));
  EXPECT_EQ(lines, keptLines(run));
  // One space between the moves, none around them.
  for (const std::string& line : lines) {
    EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
  }
  // The header comes first, every line of it a comment, naming the command, date and commit.
  const size_t body = text.find("\n" + lines.front() + "\n");
  ASSERT_NE(body, std::string::npos);
  const std::string header = text.substr(0, body + 1);
  for (size_t at = 0; at < header.size(); at = header.find('\n', at) + 1) {
    EXPECT_EQ(header[at], '#') << header.substr(at, header.find('\n', at) - at);
  }
  EXPECT_NE(header.find("# Made by: bt-openings --count 8\n"), std::string::npos) << header;
  EXPECT_NE(header.find("# On 2026-01-02 03:04 UTC with bt-openings "), std::string::npos);
  EXPECT_NE(header.find(", in 61.5 s."), std::string::npos) << header;
  EXPECT_NE(header.find("(commit "), std::string::npos);
  EXPECT_NE(header.find("kept within [0.45, 0.55]."), std::string::npos) << header;
  // Comment lines are wrapped, but for the command.
  for (size_t at = 0; at < header.size(); at = header.find('\n', at) + 1) {
    EXPECT_LE(header.find('\n', at) - at, 96u) << header.substr(at, header.find('\n', at) - at);
  }
}

}  // namespace
