// Merging results files: the union of shards is one match's games, each once; files of other
// matches, games recorded twice and records that do not fit are refused with the places
// named; missing games come as ranges; the summary is the one a single run prints.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/merge.h"

namespace {

// The reference identity that the tests build on. The SPRT settings keep their defaults, which the
// refusal messages below show as off. The values set here are repeated in those expected messages
// ("not 2 s", "not 10 s", "not 1000"), so a change here has to be made there too.
MatchIdentity theMatch() {
  MatchIdentity m;
  m.names[0] = "A";
  m.names[1] = "B";
  m.commands[0] = "./a {name}";
  m.commands[1] = "./b {name} --seed 3";
  m.moveTime = 2;
  m.handshakeTime = 10;
  m.maxPlies = 1000;
  return m;
}

// Game g of the match, won by engine `winner` (0: A, 1: B; -1: no result), A first when odd.
GameRecord game(int g, int winner, int matchGames = 8, Termination t = Termination::kFarRow) {
  // `winner` comes in as an engine index but is stored as a seat: 0 for the side that moved first,
  // 1 for the other. For game(4, 1), B moves first (first = 1), so the stored winner is 0; for
  // game(7, 1), A moves first and the stored winner is 1.
  GameRecord r;
  r.match = theMatch();
  r.matchGames = matchGames;
  r.game = g;
  const int first = g % 2 == 1 ? 0 : 1;
  r.names[0] = r.match.names[first];
  r.names[1] = r.match.names[1 - first];
  r.winner = winner < 0 ? -1 : (winner == first ? 0 : 1);
  // A game without a winner gets kPlyLimit whatever `t` says, so `t` matters only for decided
  // games.
  r.termination = winner < 0 ? Termination::kPlyLimit : t;
  // Distinct moves per game, so that no game repeats another.
  r.moves = {"MOVE a 2 TO a 3", "MOVE " + std::string(1, static_cast<char>('a' + g % 8)) +
                                    " 7 TO " + std::string(1, static_cast<char>('a' + g % 8)) +
                                    " " + std::to_string(6 - g / 8 % 3)};
  // The second move depends on g % 8 and g / 8 % 3, so the texts stay distinct for 24 games in a
  // row: game 1 has b 7 to b 6, game 9 has b 7 to b 5, and game 25 would repeat game 1.
  return r;
}

std::string writeFile(const std::string& dir, const std::string& name,
                      const std::vector<GameRecord>& records, const std::string& extra = "") {
  // Each record takes one line, so the k-th record sits on line k, and the tests count on that
  // when they expect places such as "second.jsonl:2". `extra` follows the last newline and so
  // starts a line of its own. The stream closes on return, before the caller can hand the path to
  // merge_results.
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  for (const GameRecord& r : records) out << record_to_json(r) << "\n";
  out << extra;
  return path;
}

// Compares whole lines, so a summary line with any extra text or different spacing does not match.
bool has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

TEST(RefereeMerge, ShardsMergeIntoTheWholeMatch) {
  const std::string dir = makeTempDir();
  // 8 games in 3 shards: (1, 2) (7, 8) | (3, 4) | (5, 6). A wins every game but 4 and 7;
  // game 6 has no result; B loses game 5 on time.
  const std::string s1 = writeFile(dir, "s1", {game(1, 0), game(2, 0), game(7, 1), game(8, 0)});
  // The games are out of order within this shard, and the files are passed out of order below, so
  // the ascending check on merged.records shows that the merge sorts by game number.
  const std::string s2 = writeFile(dir, "s2", {game(4, 1), game(3, 0)});
  const std::string s3 = writeFile(dir, "s3", {game(5, 0, 8, Termination::kTime), game(6, -1)});
  MergedResults merged;
  std::string error;
  ASSERT_TRUE(merge_results({s3, s1, s2}, merged, error)) << error;
  EXPECT_EQ(merged.games, 8);
  // An ASSERT, because the loop after it indexes eight records.
  ASSERT_EQ(merged.records.size(), 8u);
  for (int k = 0; k < 8; k++) EXPECT_EQ(merged.records[k].game, k + 1);
  EXPECT_TRUE(missing_games(merged).empty());

  const std::vector<std::string> lines = summary_lines(merged);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Summary:");
  // By hand: A wins 1, 2, 3, 5, 8; B wins 4, 7. A moves first in 1, 3, 5, 7.
  EXPECT_TRUE(has(lines, "Score of A vs B: 5 - 2  [0.714] 7")) << lines[1];
  // Without game 6, A moving first wins 1, 3, 5 and loses 7 (3 - 1); moving second it wins 2 and 8
  // and loses 4 (2 - 1).
  EXPECT_TRUE(has(lines,
                  "A: 5 wins, 2 losses; moving first 3 - 1, moving second 2 - 1; losses by "
                  "forfeit: none"));
  // The mirror image of A's line: B moving first wins 4 and loses 2 and 8, and moving second wins
  // 7 and loses 1, 3, 5. Game 5 is the one lost on time.
  EXPECT_TRUE(has(lines,
                  "B: 2 wins, 5 losses; moving first 1 - 2, moving second 1 - 3; losses by "
                  "forfeit: time 1"));
  // Game 6 counts as finished although it has no result, which is why this says 8 while the score
  // line covers 7.
  EXPECT_TRUE(has(lines, "Games finished: 8, without result: 1"));
  EXPECT_TRUE(
      has(lines, "Duplicate games (same moves as an earlier game with the same colours): 0"));

  // The same games in one file, in another order, give the same summary.
  const std::string one = writeFile(dir, "one",
                                    {game(8, 0), game(3, 0), game(6, -1), game(1, 0), game(4, 1),
                                     game(7, 1), game(2, 0), game(5, 0, 8, Termination::kTime)});
  MergedResults single;
  ASSERT_TRUE(merge_results({one}, single, error)) << error;
  EXPECT_EQ(summary_lines(single), lines);
}

TEST(RefereeMerge, DuplicateGamesCountAcrossShards) {
  // Games 1 and 3 (A first) repeat each other's moves: one duplicate, whichever file holds
  // which.
  const std::string dir = makeTempDir();
  GameRecord g3 = game(3, 0);
  // Only the moves are copied; the game number stays 3, so this is a repeated game and not one
  // recorded twice, and the merge accepts it.
  g3.moves = game(1, 0).moves;
  MergedResults merged;
  std::string error;
  ASSERT_TRUE(merge_results(
      {writeFile(dir, "a", {game(1, 0), game(2, 1)}), writeFile(dir, "b", {g3, game(4, 1)})},
      merged, error))
      << error;
  EXPECT_TRUE(has(summary_lines(merged),
                  "Duplicate games (same moves as an earlier game with the same colours): 1"));
}

TEST(RefereeMerge, FilesOfOtherMatchesAreRefused) {
  // Each case changes one aspect of game 3's record and gives the end of the message expected for
  // it.
  const struct {
    std::function<void(GameRecord&)> change;
    const char* message;
  } cases[] = {
      {[](GameRecord& r) { r.match.moveTime = 5; }, "the move time is 5 s, not 2 s"},
      {[](GameRecord& r) { r.match.handshakeTime = 3; }, "the handshake time is 3 s, not 10 s"},
      {[](GameRecord& r) { r.match.maxPlies = 200; }, "the ply cap is 200, not 1000"},
      {[](GameRecord& r) { r.match.commands[1] = "./b {name} --seed 4"; },
       "the command of B is './b {name} --seed 4', not './b {name} --seed 3'"},
      {[](GameRecord& r) { r.match.sprt.enabled = true; },
       "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05, not off"},
      {[](GameRecord& r) {
         // Game 3 is odd, so B sits in seat 1 of the record as well as at index 1 of the match;
         // both are renamed to keep the record consistent with its own match.
         r.match.names[1] = r.names[1] = "C";
         r.winner = -1;
       },
       "the engines are A and C, not A and B"},
  };
  for (const auto& c : cases) {
    const std::string dir = makeTempDir();
    GameRecord other = game(3, 0);
    c.change(other);
    const std::string first = writeFile(dir, "first.jsonl", {game(1, 0), game(2, 1)});
    const std::string second = writeFile(dir, "second.jsonl", {game(4, 1), other});
    MergedResults merged;
    std::string error;
    EXPECT_FALSE(merge_results({first, second}, merged, error));
    EXPECT_NE(error.find(dir + "/second.jsonl:2: game 3 belongs to another match than " + dir +
                         "/first.jsonl:1: " + c.message),
              std::string::npos)
        << error;
    EXPECT_TRUE(merged.records.empty());
  }
}

TEST(RefereeMerge, RecordsThatDoNotFitTheMatch) {
  const std::string dir = makeTempDir();
  GameRecord swapped = game(2, 1);
  std::swap(swapped.names[0], swapped.names[1]);  // A first in an even game
  MergedResults merged;
  std::string error;
  EXPECT_FALSE(merge_results({writeFile(dir, "r", {game(1, 0), swapped})}, merged, error));
  EXPECT_NE(error.find("r:2: game 2 has A moving first against B; in this match B moves first "
                       "against A"),
            std::string::npos)
      << error;

  // The extra text is an unfinished JSON object without a newline, as in a file cut off in
  // mid-write; the good record before it does not save the merge.
  EXPECT_FALSE(merge_results({writeFile(dir, "cut", {game(1, 0)}, "{\"game\":2,")}, merged, error));
  EXPECT_NE(error.find(dir + "/cut:2: not a game record"), std::string::npos) << error;
  EXPECT_FALSE(merge_results({dir + "/absent"}, merged, error));
  EXPECT_NE(error.find("cannot read '" + dir + "/absent'"), std::string::npos) << error;
  // A blank line is not reported as a bad record; the merge fails only because no records were
  // found.
  EXPECT_FALSE(merge_results({writeFile(dir, "empty", {}, "\n")}, merged, error));
  EXPECT_EQ(error, "no game records in the files given");
  EXPECT_FALSE(merge_results({}, merged, error));
}

TEST(RefereeMerge, GamesRecordedTwiceAreNamed) {
  const std::string dir = makeTempDir();
  const std::string a = writeFile(dir, "a", {game(1, 0), game(2, 1), game(5, 0), game(6, 0)});
  // Games 2, 5 and 6 are in both files with different winners. The error joins 5 and 6 into a
  // range, while the detail lines give each place by file and line.
  const std::string b = writeFile(dir, "b", {game(3, 0), game(5, 1), game(2, 0), game(6, 1)});
  MergedResults merged;
  std::string error;
  EXPECT_FALSE(merge_results({a, b}, merged, error));
  EXPECT_NE(error.find("3 games are recorded more than once: 2, 5-6"), std::string::npos) << error;
  EXPECT_NE(error.find("\ngame 2 in " + a + ":2, " + b + ":3"), std::string::npos) << error;
  EXPECT_NE(error.find("\ngame 6 in " + a + ":4, " + b + ":4"), std::string::npos) << error;
  // The same file twice.
  EXPECT_FALSE(merge_results({a, a}, merged, error));
  // A path given twice is read twice, so all four of its games count as duplicates.
  EXPECT_NE(error.find("4 games are recorded more than once: 1-2, 5-6"), std::string::npos)
      << error;
}

TEST(RefereeMerge, MissingGamesAsRanges) {
  const std::string dir = makeTempDir();
  MergedResults merged;
  std::string error;
  // A shard run with 12 games beside one with 8: the match has 12.
  ASSERT_TRUE(merge_results({writeFile(dir, "a", {game(1, 0), game(2, 1), game(9, 0, 12)}),
                             writeFile(dir, "b", {game(5, 0)})},
                            merged, error))
      << error;
  EXPECT_EQ(merged.games, 12);
  // Games 1, 2, 5 and 9 are present out of 12, which leaves these three gaps, the last running to
  // the end of the match.
  const std::vector<std::pair<int, int>> expected = {{3, 4}, {6, 8}, {10, 12}};
  EXPECT_EQ(missing_games(merged), expected);
  EXPECT_EQ(format_game_ranges(expected), "3-4, 6-8, 10-12");
  // The limit counts ranges, not games: two are printed and the third is only counted.
  EXPECT_EQ(format_game_ranges(expected, 2), "3-4, 6-8, and 1 more ranges");
  EXPECT_EQ(format_game_ranges({{7, 7}}), "7");

  // `merged` is reused on purpose: the total returns to 8 and the earlier records are gone,
  // otherwise the gaps would differ from 1-7.
  ASSERT_TRUE(merge_results({writeFile(dir, "c", {game(8, 0)})}, merged, error)) << error;
  EXPECT_EQ(missing_games(merged), (std::vector<std::pair<int, int>>{{1, 7}}));
}

TEST(RefereeMerge, SprtDecisionExcusesTheGamesNeverPlayed) {
  const std::string dir = makeTempDir();
  // With elo1 = 200 the upper bound ln(0.95 / 0.05) = 2.944 is crossed by eight straight wins:
  // each adds ln(s1 / s0) = ln(0.7597 / 0.5) = 0.418, and 8 * 0.418 = 3.35.
  std::vector<GameRecord> records;
  for (int g = 1; g <= 8; g++) {
    GameRecord r = game(g, 0, 100);
    // The fields in order: enabled, elo0, elo1, alpha, beta. Each record carries the same
    // settings, since a differing SPRT would make it another match.
    r.match.sprt = {true, 0, 200, 0.05, 0.05};
    records.push_back(r);
  }
  MergedResults merged;
  std::string error;
  ASSERT_TRUE(merge_results({writeFile(dir, "sprt", records)}, merged, error)) << error;
  EXPECT_TRUE(sprt_decided(merged));
  // A decided SPRT does not shorten the list: missing_games still reports 9-100, and sprt_decided
  // is the separate answer that tells whether those games were needed.
  EXPECT_EQ(missing_games(merged), (std::vector<std::pair<int, int>>{{9, 100}}));
  // 7 * 0.418 = 2.93 stays just under the bound of 2.944, so the eighth win is the one that
  // decides.
  records.pop_back();  // seven wins: 2.93, not yet
  ASSERT_TRUE(merge_results({writeFile(dir, "seven", records)}, merged, error)) << error;
  EXPECT_FALSE(sprt_decided(merged));
  // With the SPRT off there is nothing to decide, so the answer is false.
  ASSERT_TRUE(merge_results({writeFile(dir, "plain", {game(1, 0)})}, merged, error)) << error;
  EXPECT_FALSE(sprt_decided(merged));
}

}  // namespace
