// The games in PGN: tag values quoted, the time control, an entry of a hand-made record, and
// the files of real matches read back by a reader of this test against their results files,
// resumed, merged from shards by bt-report, and stopped when an entry cannot be written.
#include "tools/referee/pgn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"

namespace {

const std::string kFake =
    std::string(BT_SOURCE_DIR) + "/tests/tools/referee/fake_engines/fake_engine.sh";

std::string baseline(const std::string& args) {
  return "cmd=" + binPath("bt-baseline") + " {name} " + args;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<GameRecord> readRecords(const std::string& path) {
  std::vector<GameRecord> records;
  std::istringstream lines(readFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    GameRecord r;
    std::string error;
    EXPECT_TRUE(record_from_json(line, r, error)) << error << "\n" << line;
    records.push_back(r);
  }
  return records;
}

struct PgnGame {
  std::map<std::string, std::string> tags;
  std::vector<std::string> tagOrder;
  std::vector<std::string> moves;
  std::string result;
};

// A tag line [Name "value"], its value unquoted; false when it is none.
bool readTag(const std::string& line, std::string& name, std::string& value) {
  const size_t space = line.find(' ');
  if (line.size() < 5 || line.front() != '[' || line.back() != ']' || space == std::string::npos ||
      line[space + 1] != '"' || line[line.size() - 2] != '"') {
    return false;
  }
  name = line.substr(1, space - 1);
  value.clear();
  for (size_t k = space + 2; k < line.size() - 2; k++) {
    if (line[k] == '"') return false;  // a quote not escaped ends the value early
    if (line[k] == '\\') {
      if (++k >= line.size() - 2 || (line[k] != '\\' && line[k] != '"')) return false;
    }
    value += line[k];
  }
  return true;
}

// Entries of tag lines, a blank line, movetext lines (numbers, moves, the result last) and a
// blank line; the move numbers must count the moves. False with the first fault.
bool readPgn(const std::string& text, std::vector<PgnGame>& games, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    const std::string where = "line " + std::to_string(number) + ": ";
    PgnGame game;
    std::string name, value;
    for (; !line.empty(); number++) {
      if (!readTag(line, name, value)) return error = where + "not a tag: " + line, false;
      game.tags[name] = value;
      game.tagOrder.push_back(name);
      if (!std::getline(in, line)) return error = where + "no movetext", false;
    }
    if (game.tags.empty()) return error = where + "a blank line without an entry", false;
    std::vector<std::string> tokens;
    while (std::getline(in, line) && !line.empty()) {
      number++;
      if (line.size() > 79) return error = where + "a line over 79 characters", false;
      std::istringstream words(line);
      for (std::string word; words >> word;) tokens.push_back(word);
    }
    number++;
    if (tokens.empty()) return error = where + "no result", false;
    game.result = tokens.back();
    tokens.pop_back();
    bool numbered = false;  // the token before was the number of the next move
    for (const std::string& t : tokens) {
      const std::string expected = std::to_string(game.moves.size() / 2 + 1) + ".";
      if (!t.empty() && t.back() == '.') {
        if (t != expected || game.moves.size() % 2 != 0 || numbered) {
          return error = where + "move number " + t + " out of place", false;
        }
        numbered = true;
        continue;
      }
      // A move of the first player follows its number.
      if (game.moves.size() % 2 == 0 && !numbered) {
        return error = where + "move " + t + " without its number", false;
      }
      numbered = false;
      game.moves.push_back(t);
    }
    if (numbered) return error = where + "a move number without its move", false;
    games.push_back(game);
  }
  return true;
}

// "MOVE a 2 TO a 3" as "a2a3".
std::string squares(const std::string& line) {
  std::istringstream in(line);
  std::string move, file1, rank1, to, file2, rank2;
  in >> move >> file1 >> rank1 >> to >> file2 >> rank2;
  return file1 + rank1 + file2 + rank2;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Each entry is its record: the tags and the moves.
void expectSameGames(const std::vector<PgnGame>& games, const std::vector<GameRecord>& records,
                     const std::string& timeControl) {
  ASSERT_EQ(games.size(), records.size());
  const std::vector<std::string> roster = {"Event", "Site",   "Date",        "Round",      "White",
                                           "Black", "Result", "TimeControl", "Termination"};
  for (size_t k = 0; k < games.size(); k++) {
    const PgnGame& g = games[k];
    const GameRecord& r = records[k];
    SCOPED_TRACE("game " + std::to_string(r.game));
    const std::vector<std::string> first(
        g.tagOrder.begin(), g.tagOrder.begin() + std::min(g.tagOrder.size(), size_t{9}));
    EXPECT_EQ(first, roster);
    std::map<std::string, std::string> tags = g.tags;
    EXPECT_EQ(tags["Event"], r.match.names[0] + " vs " + r.match.names[1]);
    EXPECT_EQ(tags["Site"], "?");
    // The referee records when each game started ("2027-01-03T06:30:00Z"): its day.
    ASSERT_TRUE(r.run.known);
    const std::string& t = r.run.started;
    EXPECT_EQ(tags["Date"], t.substr(0, 4) + "." + t.substr(5, 2) + "." + t.substr(8, 2));
    EXPECT_EQ(tags["Round"], std::to_string(r.game));
    EXPECT_EQ(tags["White"], r.names[0]);
    EXPECT_EQ(tags["Black"], r.names[1]);
    EXPECT_EQ(tags["Result"], r.result());
    EXPECT_EQ(g.result, r.result());
    EXPECT_EQ(tags["TimeControl"], timeControl);
    EXPECT_EQ(tags["Termination"], termination_code(r.termination));
    if (r.opening.empty()) {
      EXPECT_EQ(g.tags.count("Opening"), 0u);
    } else {
      EXPECT_EQ(tags["Opening"], joined(r.opening));
    }
    std::vector<std::string> moves;
    for (const std::string& m : r.moves) moves.push_back(squares(m));
    EXPECT_EQ(g.moves, moves);
  }
}

std::vector<PgnGame> readPgnFile(const std::string& path) {
  std::vector<PgnGame> games;
  std::string error;
  EXPECT_TRUE(readPgn(readFile(path), games, error)) << error << "\n" << readFile(path);
  return games;
}

ProgramRun referee(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"--stderr-dir", dir + "/logs", "--grace", "0.5"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram("bt-referee", argv, dir, 120.0);
}

TEST(RefereePgn, TagValuesAreQuotedAsPgnQuotesThem) {
  const struct {
    std::string value, quoted;
  } cases[] = {
      {"Plain", "Plain"},   {"Q\"uote", "Q\\\"uote"}, {"back\\slash", "back\\\\slash"},
      {"\\\"", "\\\\\\\""}, {"\"\"", "\\\"\\\""},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pgn_quote(c.value), c.quoted) << c.value;
}

TEST(RefereePgn, MoveTimeIsOneMoveAPeriod) {
  const struct {
    double seconds;
    const char* control;
  } cases[] = {{60, "1/60"},   {1, "1/1"},       {0.5, "1/0.5"},
               {0.1, "1/0.1"}, {2.25, "1/2.25"}, {1e6, "1/1000000"}};
  for (const auto& c : cases) EXPECT_EQ(pgn_time_control(c.seconds), c.control) << c.seconds;
}

// A game with a clock has its control as TimeControl, in seconds: BASE+INC, MOVES/BASE+INC.
TEST(RefereePgn, ClockIsTheTimeControl) {
  const struct {
    ClockSettings clock;
    const char* control;
  } cases[] = {
      {{true, 10, 0.1, 0}, "10+0.1"},     {{true, 5, 0, 40}, "40/5+0"},
      {{true, 0.3, 0.05, 0}, "0.3+0.05"}, {{true, 1e6, 1e6, 1}, "1/1000000+1000000"},
      {{false, 0, 0, 0}, "1/2.5"},
  };
  for (const auto& c : cases) {
    GameRecord r;
    r.game = 1;
    r.match.names = {"A", "B"};
    r.match.moveTime = c.clock.enabled ? 0 : 2.5;
    r.match.clock = c.clock;
    r.names[0] = "A";
    r.names[1] = "B";
    EXPECT_NE(pgn_entry(r).find(std::string("\n[TimeControl \"") + c.control + "\"]\n"),
              std::string::npos)
        << pgn_entry(r);
  }
}

// Date is the day the game started where its record says, and PGN's unknown where it does not
// (the records of referees before the runs were kept).
TEST(RefereePgn, DateIsTheDayTheGameStarted) {
  const struct {
    bool known;
    const char* started;
    const char* date;
  } cases[] = {
      {true, "2027-01-03T06:30:00Z", "2027.01.03"},
      {true, "1999-12-31T23:59:59Z", "1999.12.31"},
      {true, "2028-02-29T00:00:00Z", "2028.02.29"},
      {false, "", "????.??.??"},
  };
  for (const auto& c : cases) {
    GameRecord r;
    r.game = 1;
    r.match.names = {"A", "B"};
    r.names[0] = "A";
    r.names[1] = "B";
    r.run.known = c.known;
    r.run.started = c.started;
    EXPECT_EQ(pgn_date(r), c.date) << c.started;
    EXPECT_NE(pgn_entry(r).find(std::string("\n[Date \"") + c.date + "\"]\n"), std::string::npos)
        << pgn_entry(r);
  }
}

TEST(RefereePgn, EntryOfAHandMadeRecord) {
  GameRecord r;
  r.game = 7;
  r.match.names = {"Alpha", "Be\"ta"};
  r.match.moveTime = 2.5;
  r.names[0] = "Be\"ta";
  r.names[1] = "Alpha";
  r.opening = {"f2e3", "c7d6"};
  r.moves = {"MOVE f 2 TO e 3", "MOVE c 7 TO d 6", "MOVE a 2 TO a 3"};
  r.winner = 0;
  r.termination = Termination::kTime;
  EXPECT_EQ(pgn_entry(r),
            "[Event \"Alpha vs Be\\\"ta\"]\n"
            "[Site \"?\"]\n"
            "[Date \"????.??.??\"]\n"
            "[Round \"7\"]\n"
            "[White \"Be\\\"ta\"]\n"
            "[Black \"Alpha\"]\n"
            "[Result \"1-0\"]\n"
            "[TimeControl \"1/2.5\"]\n"
            "[Termination \"time\"]\n"
            "[Opening \"f2e3 c7d6\"]\n"
            "\n"
            "1. f2e3 c7d6 2. a2a3 1-0\n"
            "\n");
  // Without an opening there is no Opening tag; a game without a result ends in "*".
  r.opening.clear();
  r.moves.clear();
  r.winner = -1;
  r.termination = Termination::kAborted;
  const std::string entry = pgn_entry(r);
  EXPECT_EQ(entry.find("Opening"), std::string::npos) << entry;
  EXPECT_NE(entry.find("[Result \"*\"]\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.substr(entry.size() - 7), "\"]\n\n*\n\n") << entry;
}

// Matches of two games each: an opening with a name to quote, a forfeit of a fake engine,
// and a ply cap.
TEST(RefereePgn, MatchesReadBackAsTheirRecords) {
  const std::string quoted = "Q\"uo\\te";
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::string control;
  } cases[] = {
      {"openings",
       {"--openings", "openings.txt", "--move-time", "2", "--engine", "name=" + quoted,
        baseline("--policy greedy --seed 5 --opening {opening}"), "--engine", "name=R",
        baseline("--policy random --seed 6 --opening {opening}")},
       "1/2"},
      {"forfeit",
       {"--move-time", "0.5", "--engine", "name=Base", baseline("--policy greedy --seed 7"),
        "--engine", "name=Fake", "cmd=/bin/sh " + kFake + " illegal {name}"},
       "1/0.5"},
      {"ply cap",
       {"--max-plies", "5", "--engine", "name=G", baseline("--policy random --seed 3"), "--engine",
        "name=R", baseline("--policy random --seed 4")},
       "1/60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = makeTempDir();
    writeFile(dir + "/openings.txt", "b2b3 g7g6 a2a3\n");
    std::vector<std::string> args = {"--games",       "2",        "--results",
                                     "results.jsonl", "--pgnout", "games.pgn"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = referee(dir, args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<GameRecord> records = readRecords(dir + "/results.jsonl");
    ASSERT_EQ(records.size(), 2u);
    expectSameGames(readPgnFile(dir + "/games.pgn"), records, c.control);
    const std::string text = readFile(dir + "/games.pgn");
    if (c.what == "openings") {
      EXPECT_EQ(records[0].opening, (Opening{"b2b3", "g7g6", "a2a3"}));
      EXPECT_NE(text.find("[White \"Q\\\"uo\\\\te\"]\n"), std::string::npos) << text;
      EXPECT_NE(text.find("[Black \"Q\\\"uo\\\\te\"]\n"), std::string::npos) << text;
    } else if (c.what == "forfeit") {
      EXPECT_NE(text.find("[Termination \"illegal_move\"]"), std::string::npos) << text;
    } else {
      EXPECT_EQ(records[0].termination, Termination::kPlyLimit);
      EXPECT_NE(text.find("[Result \"*\"]"), std::string::npos) << text;
    }
  }
}

// A PGN that lost an entry, holds one twice and a torn one (a crash, a copy gone wrong) is
// written anew from the games resumed: each game once, as the results file has them.
TEST(RefereePgn, ResumedMatchLeavesEachGameOnce) {
  const std::string dir = makeTempDir();
  const std::vector<std::string> engines = {
      "--engine",      "name=G",   baseline("--policy greedy --seed 1"),
      "--engine",      "name=R",   baseline("--policy random --seed 2"),
      "--move-time",   "5",        "--results",
      "results.jsonl", "--pgnout", "games.pgn"};
  std::vector<std::string> first = engines;
  first.insert(first.end(), {"--games", "2"});
  const ProgramRun r1 = referee(dir, first);
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  const std::string played = readFile(dir + "/games.pgn");
  const size_t second = played.find("[Event", 1);
  ASSERT_NE(second, std::string::npos) << played;
  writeFile(dir + "/games.pgn", played.substr(second) + played.substr(second) + "[Event \"G");

  std::vector<std::string> more = engines;
  more.insert(more.end(), {"--games", "4", "--resume", "results.jsonl"});
  const ProgramRun r2 = referee(dir, more);
  ASSERT_EQ(r2.status, 0) << r2.out << r2.err;
  const std::vector<GameRecord> records = readRecords(dir + "/results.jsonl");
  ASSERT_EQ(records.size(), 4u);
  expectSameGames(readPgnFile(dir + "/games.pgn"), records, "1/5");
  // The games already played are written as they were.
  EXPECT_EQ(readFile(dir + "/games.pgn").substr(0, played.size()), played);
}

// bt-report writes the games of shards merged, by game number, as the shards' referees did.
TEST(RefereePgn, ReportMergesTheShardsPgn) {
  const std::string dir = makeTempDir();
  std::map<std::string, std::string> entries;  // by round, from the shards' files
  for (const char* shard : {"1/2", "2/2"}) {
    const std::string name = std::string("shard-") + shard[0];
    const ProgramRun run =
        referee(dir, {"--games", "4", "--shard", shard, "--results", name + ".jsonl", "--pgnout",
                      name + ".pgn", "--engine", "name=G", baseline("--policy greedy --seed 1"),
                      "--engine", "name=R", baseline("--policy random --seed 2")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string text = readFile(dir + "/" + name + ".pgn");
    for (size_t at = 0; at < text.size();) {
      size_t next = text.find("\n\n[Event", at);
      next = next == std::string::npos ? text.size() : next + 2;
      const std::string entry = text.substr(at, next - at);
      const size_t round = entry.find("[Round \"");
      ASSERT_NE(round, std::string::npos) << entry;
      entries[entry.substr(round + 8, entry.find('"', round + 8) - round - 8)] = entry;
      at = next;
    }
  }
  ASSERT_EQ(entries.size(), 4u);
  const ProgramRun report =
      runProgram("bt-report", {"shard-2.jsonl", "shard-1.jsonl", "--pgnout", "all.pgn"}, dir, 60.0);
  ASSERT_EQ(report.status, 0) << report.out << report.err;
  EXPECT_EQ(readFile(dir + "/all.pgn"), entries["1"] + entries["2"] + entries["3"] + entries["4"]);
  std::vector<GameRecord> records = readRecords(dir + "/shard-1.jsonl");
  for (const GameRecord& r : readRecords(dir + "/shard-2.jsonl")) records.push_back(r);
  expectSameGames(readPgnFile(dir + "/all.pgn"), records, "1/60");
}

// A full disk (a device made for the test) takes no entry: the match stops as it does for a
// record it cannot write.
TEST(RefereePgn, EntryThatCannotBeWrittenStopsTheMatch) {
  const std::string dir = makeTempDir();
  const std::string full = dir + "/full";
  if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod needs root";
  const ProgramRun run =
      referee(dir, {"--games", "4", "--results", "results.jsonl", "--pgnout", "full", "--engine",
                    "name=G", baseline("--policy greedy --seed 1"), "--engine", "name=R",
                    baseline("--policy random --seed 2")});
  EXPECT_EQ(run.status, 3) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot write game 1 to the PGN file"), std::string::npos) << run.err;
  // The game whose record was written counts; none starts after it.
  EXPECT_EQ(readRecords(dir + "/results.jsonl").size(), 1u);
}

}  // namespace
