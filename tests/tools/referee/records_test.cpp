// Game records: the exact record line with its match, text that is not plain ASCII, reading
// records and results files back (and refusing damaged ones, or those of another match or
// shard), and the match tally.
#include "tools/referee/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "support/process.h"
#include "tools/referee/openings.h"
#include "tools/referee/results.h"
#include "tools/referee/tally.h"
#include "tools/support/cli.h"

namespace {

MatchIdentity sampleMatch() {
  MatchIdentity m;
  m.names = {"A", "B"};
  m.commands = {"'./a x' \"q\"", "./b {name}"};
  m.moveTime = 0.1;
  m.handshakeTime = 10;
  m.maxPlies = 1000;
  return m;
}

// line with the first from replaced by to; a from that is not there fails the test.
std::string replacedOnce(std::string line, const std::string& from, const std::string& to) {
  const size_t at = line.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) line.replace(at, from.size(), to);
  return line;
}

GameRecord sampleRecord() {
  GameRecord r;
  r.match = sampleMatch();
  r.matchGames = 16;
  r.game = 3;
  r.names[0] = "B";
  r.names[1] = "A";
  r.announced[0] = "B";
  r.announced[1] = "Alpha";
  r.commands[0] = "./b B";
  r.commands[1] = "'./a x' \"q\"";
  r.moves = {"MOVE a 2 TO a 3", "MOVE a 7 TO a 6"};
  r.moveMs = {12, 3400};
  r.winner = 1;
  r.termination = Termination::kIllegalMove;
  r.detail = "MOVE a 3 TO a \"5\"";
  r.peakRssKb[0] = 41000;
  r.peakRssKb[1] = -1;
  return r;
}

TEST(RefereeRecords, RecordLine) {
  EXPECT_EQ(record_to_json(sampleRecord()),
            "{\"game\":3,\"players\":[{\"seat\":0,\"name\":\"B\",\"announced\":\"B\","
            "\"command\":\"./b B\"},{\"seat\":1,\"name\":\"A\",\"announced\":\"Alpha\","
            "\"command\":\"'./a x' \\\"q\\\"\"}],\"first\":\"B\",\"second\":\"A\","
            "\"moves\":[\"MOVE a 2 TO a 3\",\"MOVE a 7 TO a 6\"],\"move_ms\":[12,3400],"
            "\"plies\":2,\"result\":\"0-1\",\"winner\":\"A\",\"termination\":\"illegal_move\","
            "\"reason\":\"B makes an illegal move: MOVE a 3 TO a \\\"5\\\"\","
            "\"detail\":\"MOVE a 3 TO a \\\"5\\\"\",\"peak_rss_kb\":[41000,-1],"
            "\"match\":{\"engines\":[{\"name\":\"A\",\"command\":\"'./a x' \\\"q\\\"\"},"
            "{\"name\":\"B\",\"command\":\"./b {name}\"}],\"games\":16,\"move_time\":0.1,"
            "\"handshake_time\":10.0,\"max_plies\":1000,\"sprt\":null}}");
  GameRecord none;
  none.game = 1;
  none.names[0] = "A";
  none.names[1] = "B";
  none.termination = Termination::kAborted;
  const std::string line = record_to_json(none);
  EXPECT_NE(line.find("\"result\":\"*\",\"winner\":null"), std::string::npos) << line;
}

TEST(RefereeRecords, RoundTrip) {
  const GameRecord r = sampleRecord();
  GameRecord back;
  std::string error;
  ASSERT_TRUE(record_from_json(record_to_json(r), back, error)) << error;
  EXPECT_EQ(back.game, r.game);
  for (int s = 0; s < 2; s++) {
    EXPECT_EQ(back.names[s], r.names[s]);
    EXPECT_EQ(back.announced[s], r.announced[s]);
    EXPECT_EQ(back.commands[s], r.commands[s]);
  }
  EXPECT_EQ(back.moves, r.moves);
  EXPECT_EQ(back.moveMs, r.moveMs);
  EXPECT_EQ(back.winner, r.winner);
  EXPECT_EQ(back.termination, r.termination);
  EXPECT_EQ(back.detail, r.detail);
  EXPECT_EQ(back.peakRssKb[0], 41000);
  EXPECT_EQ(back.peakRssKb[1], -1);
  EXPECT_EQ(back.reason(), r.reason());
  EXPECT_EQ(match_difference(back.match, r.match), "");
  EXPECT_EQ(back.matchGames, 16);

  // Settings that need every digit come back exactly, and so do the SPRT's.
  GameRecord odd = r;
  odd.match.moveTime = 1.0 / 3.0;
  odd.match.handshakeTime = 2.5e-7;
  odd.match.sprt = {true, -1.5, 7.25, 0.05, 0.1};
  ASSERT_TRUE(record_from_json(record_to_json(odd), back, error)) << error;
  EXPECT_EQ(back.match.moveTime, 1.0 / 3.0);
  EXPECT_EQ(back.match.handshakeTime, 2.5e-7);
  EXPECT_TRUE(back.match.sprt.enabled);
  EXPECT_EQ(back.match.sprt.elo0, -1.5);
  EXPECT_EQ(back.match.sprt.beta, 0.1);
  EXPECT_EQ(match_difference(back.match, odd.match), "");
}

TEST(RefereeRecords, MatchDifferences) {
  const MatchIdentity base = sampleMatch();
  const struct {
    std::function<void(MatchIdentity&)> change;
    const char* difference;
  } cases[] = {
      {[](MatchIdentity& m) { std::swap(m.names[0], m.names[1]); },
       "the engines are B and A, not A and B"},
      {[](MatchIdentity& m) { m.names[1] = "C"; }, "the engines are A and C, not A and B"},
      {[](MatchIdentity& m) { m.commands[1] = "./b2 {name}"; },
       "the command of B is './b2 {name}', not './b {name}'"},
      {[](MatchIdentity& m) { m.moveTime = 5; }, "the move time is 5 s, not 0.1 s"},
      // A clock comes before the move time it replaces.
      {[](MatchIdentity& m) {
         m.clock = {true, 10, 0.1, 0};
         m.moveTime = 0;
       },
       "the time control is 10+0.1, not none"},
      {[](MatchIdentity& m) {
         m.clock = {true, 5, 0, 40};
       },
       "the time control is 40/5+0, not none"},
      {[](MatchIdentity& m) { m.handshakeTime = 2; }, "the handshake time is 2 s, not 10 s"},
      {[](MatchIdentity& m) { m.maxPlies = 50; }, "the ply cap is 50, not 1000"},
      {[](MatchIdentity& m) { m.sprt.enabled = true; },
       "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial, not off"},
      {[](MatchIdentity& m) {
         m.openingCount = 12;
         m.openingDigest = "00000000000000ff";
       },
       "the openings are 12 (digest 00000000000000ff, sequential order), not none"},
      {[](MatchIdentity& m) {
         m.seeded = true;
         m.seed = 18446744073709551615ULL;
       },
       "the seed is 18446744073709551615, not none"},
  };
  EXPECT_EQ(match_difference(base, base), "");
  for (const auto& c : cases) {
    MatchIdentity other = base;
    c.change(other);
    EXPECT_EQ(match_difference(other, base), c.difference);
  }
  // Another file, another order or another seed is another match.
  MatchIdentity with = base;
  with.openingCount = 12;
  with.openingDigest = "00000000000000ff";
  with.seeded = true;
  with.seed = 1;
  const struct {
    std::function<void(MatchIdentity&)> change;
    const char* difference;
  } openingCases[] = {
      {[](MatchIdentity& m) { m.openingDigest = "00000000000000fe"; },
       "the openings are 12 (digest 00000000000000fe, sequential order), not 12 (digest "
       "00000000000000ff, sequential order)"},
      {[](MatchIdentity& m) { m.openingCount = 13; },
       "the openings are 13 (digest 00000000000000ff, sequential order), not 12"},
      {[](MatchIdentity& m) { m.openingOrder = OpeningOrder::kRandom; },
       "the openings are 12 (digest 00000000000000ff, random order), not 12"},
      {[](MatchIdentity& m) { m.seed = 2; }, "the seed is 2, not 1"},
      {[](MatchIdentity& m) { m.seeded = false; }, "the seed is none, not 1"},
  };
  EXPECT_EQ(match_difference(with, with), "");
  for (const auto& c : openingCases) {
    MatchIdentity other = with;
    c.change(other);
    EXPECT_EQ(match_difference(other, with).rfind(c.difference, 0), 0u)
        << match_difference(other, with);
  }
  MatchIdentity a = base, b = base;
  a.sprt = b.sprt = {true, 0, 10, 0.05, 0.05};
  b.sprt.elo1 = 5;
  EXPECT_EQ(match_difference(a, b),
            "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial, not elo0=0 "
            "elo1=5 alpha=0.05 beta=0.05 model=pentanomial");
  b.sprt = a.sprt;
  b.sprt.model = SprtModel::kBinomial;
  EXPECT_EQ(match_difference(a, b),
            "the SPRT is elo0=0 elo1=10 alpha=0.05 beta=0.05 model=pentanomial, not elo0=0 "
            "elo1=10 alpha=0.05 beta=0.05 model=binomial");
}

// A game of a match with openings and a seed: B, second, left the opening f2e3 c7d6 at once.
GameRecord openingRecord() {
  GameRecord r;
  r.match = sampleMatch();
  r.match.commands[0] = "./a {opening}";
  r.match.commands[1] = "./b {name} {opening} --seed {seed}";
  r.match.openingCount = 40;
  r.match.openingDigest = "0123456789abcdef";
  r.match.openingOrder = OpeningOrder::kRandom;
  r.match.seeded = true;
  r.match.seed = 5;
  r.matchGames = 80;
  r.game = 1;
  r.names[0] = r.announced[0] = "A";
  r.names[1] = r.announced[1] = "B";
  r.commands[0] = "./a f2e3,c7d6";
  r.commands[1] = "./b B f2e3,c7d6 --seed " + std::to_string(game_seed(5, 1));
  r.opening = {"f2e3", "c7d6"};
  r.seeded = true;
  r.seed = game_seed(5, 1);
  r.moves = {"MOVE f 2 TO e 3"};
  r.moveMs = {7};
  r.winner = 0;
  r.termination = Termination::kLeftOpening;
  r.detail = "MOVE a 7 TO a 6";
  return r;
}

TEST(RefereeRecords, OpeningAndSeedInTheRecord) {
  const GameRecord r = openingRecord();
  const std::string line = record_to_json(r);
  EXPECT_NE(line.find("\"termination\":\"left_opening\",\"reason\":\"B left the opening: MOVE "
                      "a 7 TO a 6\""),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"peak_rss_kb\":[-1,-1],\"opening\":[\"f2e3\",\"c7d6\"],\"seed\":" +
                      std::to_string(game_seed(5, 1)) + ",\"match\":"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("\"sprt\":null,\"openings\":{\"count\":40,\"digest\":"
                      "\"0123456789abcdef\",\"order\":\"random\"},\"seed\":5}}"),
            std::string::npos)
      << line;
  GameRecord back;
  std::string error;
  ASSERT_TRUE(record_from_json(line, back, error)) << error;
  EXPECT_EQ(back.opening, r.opening);
  EXPECT_TRUE(back.seeded);
  EXPECT_EQ(back.seed, r.seed);
  EXPECT_EQ(back.termination, Termination::kLeftOpening);
  EXPECT_EQ(match_difference(back.match, r.match), "");
  EXPECT_TRUE(check_record(back, error)) << error;
  // The largest seed is a number that reads back whole.
  GameRecord big = r;
  big.seed = 18446744073709551615ULL;
  big.match.seed = 18446744073709551615ULL;
  ASSERT_TRUE(record_from_json(record_to_json(big), back, error)) << error;
  EXPECT_EQ(back.seed, 18446744073709551615ULL);
  EXPECT_EQ(back.match.seed, 18446744073709551615ULL);

  // A record without them, as every record was before openings, means none.
  const std::string old = record_to_json(sampleRecord());
  EXPECT_EQ(old.find("opening"), std::string::npos) << old;
  EXPECT_EQ(old.find("seed"), std::string::npos) << old;
  ASSERT_TRUE(record_from_json(old, back, error)) << error;
  EXPECT_TRUE(back.opening.empty());
  EXPECT_FALSE(back.seeded);
  EXPECT_EQ(back.match.openingCount, 0u);
  EXPECT_FALSE(back.match.seeded);
}

// The facts of the run that played a game of a match with openings.
GameRecord runRecord() {
  GameRecord r = openingRecord();
  r.run.known = true;
  r.run.started = "2027-01-03T06:30:00Z";
  r.run.referee = "0.1.0 (commit abc1234)";
  r.run.concurrency = 4;
  r.run.openingsFile = "dir/\xff o.txt";  // named as given: any bytes
  return r;
}

// The run's facts travel in an object of their own after the match's place in the count, and
// read back byte for byte; a record without them (every record of older referees) reads as a
// game whose run is unknown.
TEST(RefereeRecords, RunFactsInTheRecord) {
  const GameRecord r = runRecord();
  const std::string line = record_to_json(r);
  EXPECT_NE(line.find(",\"run\":{\"started\":\"2027-01-03T06:30:00Z\",\"referee\":\"0.1.0 "
                      "(commit abc1234)\",\"concurrency\":4,\"openings_file\":\"dir/\\\\xff "
                      "o.txt\"},\"match\":{"),
            std::string::npos)
      << line;
  GameRecord back;
  std::string error;
  ASSERT_TRUE(record_from_json(line, back, error)) << error;
  EXPECT_TRUE(back.run.known);
  EXPECT_EQ(back.run.started, r.run.started);
  EXPECT_EQ(back.run.referee, r.run.referee);
  EXPECT_EQ(back.run.concurrency, 4);
  EXPECT_EQ(back.run.openingsFile, "dir/\xff o.txt");
  EXPECT_EQ(back.run.shardCount, 0);
  EXPECT_TRUE(check_record(back, error)) << error;
  // A shard's game says which shard played it.
  GameRecord sharded = r;
  sharded.run.shard = 1;
  sharded.run.shardCount = 3;
  const std::string shardLine = record_to_json(sharded);
  EXPECT_NE(shardLine.find("\"shard\":\"1/3\""), std::string::npos) << shardLine;
  ASSERT_TRUE(record_from_json(shardLine, back, error)) << error;
  EXPECT_EQ(back.run.shard, 1);
  EXPECT_EQ(back.run.shardCount, 3);
  // Without openings there is no file to name.
  GameRecord plain = sampleRecord();
  plain.run = r.run;
  plain.run.openingsFile.clear();
  const std::string plainLine = record_to_json(plain);
  EXPECT_EQ(plainLine.find("openings_file"), std::string::npos) << plainLine;
  ASSERT_TRUE(record_from_json(plainLine, back, error)) << error;
  EXPECT_TRUE(back.run.known);
  EXPECT_EQ(back.run.openingsFile, "");

  for (const GameRecord& old : {sampleRecord(), openingRecord()}) {
    const std::string oldLine = record_to_json(old);
    EXPECT_EQ(oldLine.find("\"run\""), std::string::npos) << oldLine;
    ASSERT_TRUE(record_from_json(oldLine, back, error)) << error;
    EXPECT_FALSE(back.run.known);
    EXPECT_EQ(back.run.started, "");
  }
  // And passes the check as a record of the referee (sampleRecord's times do not fit its match).
  ASSERT_TRUE(record_from_json(record_to_json(openingRecord()), back, error)) << error;
  EXPECT_TRUE(check_record(back, error)) << error;
}

// The facts of this referee's run: the start of the game in the records' one form, taken as
// the game starts, and the run's settings.
TEST(RefereeRecords, RunFactsOfThisReferee) {
  const std::time_t before = std::time(nullptr);
  const RunFacts run = this_run(3, "o.txt");
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(run.known);
  ASSERT_TRUE(is_utc_timestamp(run.started)) << run.started;
  std::tm utc = {};
  ASSERT_NE(strptime(run.started.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc), nullptr);
  const std::time_t started = timegm(&utc);
  EXPECT_LE(before, started);
  EXPECT_LE(started, after);
  EXPECT_EQ(run.concurrency, 3);
  EXPECT_EQ(run.openingsFile, "o.txt");
  // What --version prints, without the program's name.
  EXPECT_EQ("bt-referee " + run.referee, version_text("bt-referee"));
  EXPECT_NE(run.referee.find(" (commit "), std::string::npos) << run.referee;
}

TEST(RefereeRecords, UtcTimestamps) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2027-01-03T06:30:00Z", true},
      {"2028-02-29T23:59:59Z", true},
      {"1970-01-01T00:00:00Z", true},
      {"2027-02-29T00:00:00Z", false},
      {"2027-13-01T00:00:00Z", false},
      {"2027-01-32T00:00:00Z", false},
      {"2027-01-01T24:00:00Z", false},
      {"2027-01-01T00:60:00Z", false},
      {"2027-01-01T00:00:60Z", false},
      {"2027-01-03 06:30:00Z", false},
      {"2027-01-03T06:30:00", false},
      {"2027-01-03T06:30:00+01:00", false},
      {"2027-01-03T06:30:00Zx", false},
      {"2027- 1-03T06:30:00Z", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_utc_timestamp(c.text), c.valid) << c.text;
}

TEST(RefereeRecords, DamagedRunFacts) {
  const std::string good = record_to_json(runRecord());
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return replacedOnce(good, from, to);
  };
  GameRecord plain = sampleRecord();
  plain.run = runRecord().run;
  plain.run.openingsFile.clear();
  const std::string withoutOpenings = record_to_json(plain);
  const std::string started = "\"started\":\"2027-01-03T06:30:00Z\"";
  const struct {
    std::string line;
    const char* message;  // part of the error
  } cases[] = {
      {replaced(started, "\"started\":\"2027-02-30T06:30:00Z\""),
       "'started' is '2027-02-30T06:30:00Z', not a time like"},
      {replaced(started, "\"started\":\"2027-01-03 06:30\""), "not a time like"},
      {replaced(started, "\"started\":1767421800"), "'started' is not a string"},
      {replaced("\"concurrency\":4", "\"concurrency\":0"), "'concurrency' is 0, outside [1, 256]"},
      {replaced("\"concurrency\":4", "\"concurrency\":257"), "'concurrency' is 257"},
      {replaced("\"concurrency\":4", "\"concurrency\":\"4\""), "'concurrency' is not a whole"},
      {replaced("\"referee\":\"0.1.0 (commit abc1234)\"", "\"referee\":\"\""),
       "'referee' is empty"},
      {replaced("\"referee\":\"0.1.0 (commit abc1234)\",", ""), "no field 'referee' in the run"},
      {replaced("\"concurrency\":4", "\"concurrency\":4,\"host\":\"x\""),
       "unknown field 'host' in the run"},
      // Game 1 is of shard 1 of any number.
      {replaced("\"concurrency\":4", "\"concurrency\":4,\"shard\":\"2/3\""),
       "game 1 is not of shard 2/3"},
      {replaced("\"concurrency\":4", "\"concurrency\":4,\"shard\":\"1/1\""),
       "'shard' is '1/1', not K/N"},
      {replaced("\"concurrency\":4", "\"concurrency\":4,\"shard\":\"3/2\""),
       "'shard' is '3/2', not K/N"},
      {replaced("\"concurrency\":4", "\"concurrency\":4,\"shard\":2"), "'shard' is not a string"},
      {replaced("\"openings_file\":\"dir/\\\\xff o.txt\"", "\"openings_file\":\"\""),
       "'openings_file' is empty"},
      {replaced(",\"openings_file\":\"dir/\\\\xff o.txt\"", ""),
       "the run of a match with openings names no file"},
      {replacedOnce(withoutOpenings, "\"concurrency\":4",
                    "\"concurrency\":4,\"openings_file\":\"o\""),
       "names an openings file in a match without"},
      {replacedOnce(
           withoutOpenings,
           "\"run\":{" + started + ",\"referee\":\"0.1.0 (commit abc1234)\",\"concurrency\":4}",
           "\"run\":7"),
       "the run is not an object"},
  };
  for (const auto& c : cases) {
    GameRecord r;
    std::string error;
    EXPECT_FALSE(record_from_json(c.line, r, error)) << c.line;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << "\n  error: " << error;
  }
}

TEST(RefereeRecords, DamagedOpeningsAndSeeds) {
  const std::string good = record_to_json(openingRecord());
  const std::string seed = std::to_string(game_seed(5, 1));
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return replacedOnce(good, from, to);
  };
  const struct {
    std::string line;
    const char* message;  // part of the error
  } cases[] = {
      {replaced("\"opening\":[\"f2e3\",\"c7d6\"]", "\"opening\":[]"), "'opening' holds no move"},
      {replaced("\"opening\":[\"f2e3\",\"c7d6\"]", "\"opening\":\"f2e3\""),
       "'opening' is not a list"},
      {replaced("\"opening\":[\"f2e3\"", "\"opening\":[7"), "'a move of the opening' is not a"},
      {replaced("\"seed\":" + seed, "\"seed\":-1"), "'seed' is not a whole number from 0 to"},
      {replaced("\"seed\":" + seed, "\"seed\":\"" + seed + "\""), "'seed' is not a whole number"},
      {replaced("\"seed\":" + seed, "\"seed\":1.5"), "'seed' is not a whole number"},
      {replaced("\"seed\":5}", "\"seed\":null}"), "'seed' is not a whole number"},
      {replaced("\"count\":40", "\"count\":0"), "'count' is 0, outside [1, "},
      {replaced("\"order\":\"random\"", "\"order\":\"shuffled\""), "unknown opening order"},
      {replaced("\"order\":\"random\"", "\"order\":\"random\",\"file\":\"x\""),
       "unknown field 'file' in the openings"},
      {replaced(",\"digest\":\"0123456789abcdef\"", ""), "no field 'digest' in the openings"},
  };
  for (const auto& c : cases) {
    GameRecord r;
    std::string error;
    EXPECT_FALSE(record_from_json(c.line, r, error)) << c.line;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << "\n  error: " << error;
  }
}

// Games of a match with openings, as the referee ends them, pass the check; records that
// contradict their opening, their seed or their match are refused.
TEST(RefereeRecords, OpeningsAndSeedsChecked) {
  const std::vector<std::string> toFarRow = {
      "MOVE b 2 TO b 3", "MOVE h 7 TO h 6", "MOVE b 3 TO b 4", "MOVE h 6 TO h 5",
      "MOVE b 4 TO b 5", "MOVE h 5 TO h 4", "MOVE b 5 TO b 6", "MOVE h 4 TO h 3",
      "MOVE b 6 TO a 7", "MOVE g 7 TO g 6", "MOVE a 7 TO b 8"};
  const struct {
    std::function<void(GameRecord&)> change;
    const char* fault;  // null: the record passes
  } cases[] = {
      {[](GameRecord&) {}, nullptr},
      // The first mover leaves the line at once, with a winning move or any other.
      {[](GameRecord& r) {
         r.moves.clear();
         r.moveMs.clear();
         r.winner = 1;
         r.detail = "MOVE h 2 TO h 3";
       },
       nullptr},
      // Illegal and malformed moves and time inside the opening keep their own terminations.
      {[](GameRecord& r) {
         r.termination = Termination::kIllegalMove;
         r.detail = "MOVE c 7 TO c 5";
       },
       nullptr},
      {[](GameRecord& r) {
         r.termination = Termination::kTime;
         r.detail = "";
       },
       nullptr},
      // A game that follows its opening to the far row.
      {[&toFarRow](GameRecord& r) {
         r.opening = {"b2b3", "h7h6", "b3b4"};
         r.moves = toFarRow;
         r.moveMs.assign(toFarRow.size(), 1);
         r.termination = Termination::kFarRow;
         r.detail = "";
       },
       nullptr},
      {[](GameRecord& r) { r.detail = "MOVE c 7 TO d 6"; }, "is not a legal move other than"},
      {[](GameRecord& r) { r.detail = "MOVE a 7 TO a 4"; }, "is not a legal move other than"},
      {[](GameRecord& r) { r.winner = 1; }, "the loser by left_opening is not the side to move"},
      {[](GameRecord& r) {
         r.moves = {"MOVE f 2 TO e 3", "MOVE c 7 TO d 6"};
         r.moveMs = {1, 1};
         r.winner = 1;
         r.detail = "MOVE a 2 TO a 3";
       },
       "the game ends by left_opening after the opening is played"},
      {[](GameRecord& r) {
         r.moves = {"MOVE a 2 TO a 3"};
         r.detail = "MOVE c 7 TO d 6";
       },
       "move 1 'MOVE a 2 TO a 3' is not the opening's MOVE f 2 TO e 3"},
      {[](GameRecord& r) {
         r.opening = {"f2e3", "f2e3"};
       },
       "the opening is not one the referee plays: move 2 'f2e3' is not legal there"},
      {[](GameRecord& r) {
         r.opening = {"F2E3", "c7d6"};
       },
       "its moves are not written as f2e3"},
      {[](GameRecord& r) { r.opening.clear(); },
       "the game has no opening in a match with openings"},
      {[](GameRecord& r) { r.seed++; }, "is not game 1's seed of the match"},
      {[](GameRecord& r) { r.seeded = false; },
       "the game has no seed, but a command of its match holds {seed}"},
      {[](GameRecord& r) {
         r.match.commands[1] = "./b {opening}";
         r.match.openingOrder = OpeningOrder::kSequential;
       },
       "the match has a seed that decides nothing"},
      {[](GameRecord& r) { r.match.commands[1] = "./b {opening}"; },
       "the game has a seed, but no command of its match holds {seed}"},
      {[](GameRecord& r) { r.match.seeded = false; },
       "the match has no seed for its {seed} or its random order"},
      {[](GameRecord& r) { r.match.commands[0] = "./a"; },
       "the command of A lacks {opening} in a match with openings"},
      {[](GameRecord& r) { r.match.openingCount = 0; },
       "the command of A holds {opening} in a match without openings"},
      {[](GameRecord& r) { r.match.openingDigest = "0123456789ABCDEF"; },
       "is not 16 hexadecimal digits"},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    GameRecord r = openingRecord();
    cases[k].change(r);
    std::string error;
    if (cases[k].fault == nullptr) {
      EXPECT_TRUE(check_record(r, error)) << k << ": " << error;
    } else {
      EXPECT_FALSE(check_record(r, error)) << k << ": " << cases[k].fault;
      EXPECT_NE(error.find(cases[k].fault), std::string::npos) << k << ": " << error;
    }
  }
}

// Engine lines and commands may hold any bytes; a record stays one line of valid JSON and
// reads back with every byte as it was. A command's text shows valid UTF-8 as it is and any
// other byte b as the character U+00bb; its bytes are then kept beside it, escaped.
TEST(RefereeRecords, TextThatIsNotPlainAscii) {
  const struct {
    std::string in, back;  // back: the command as the record's text shows it
    std::string bytes;     // the JSON of its command_bytes; "" for none
  } cases[] = {
      {"say \"hi\" \\", "say \"hi\" \\", ""},
      {"line\nbreak\r\t", "line\nbreak\r\t", ""},
      {std::string("nul\0x", 5), std::string("nul\0x", 5), ""},
      {"\x1b[H", "\x1b[H", ""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80", ""},  // valid UTF-8
      {"bad\xff", "bad\xc3\xbf", R"(bad\\xff)"},                             // a stray byte
      {"cut\xc3", "cut\xc3\x83", R"(cut\\xc3)"},                             // a truncated sequence
      {"\xc0\xaf", "\xc3\x80\xc2\xaf", R"(\\xc0\\xaf)"},                     // an overlong form
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80", R"(\\xed\\xa0\\x80)"},    // an encoded surrogate
  };
  for (const auto& c : cases) {
    GameRecord r = sampleRecord();
    r.detail = c.in;
    r.announced[1] = c.in;
    r.commands[1] = c.in;
    const std::string line = record_to_json(r);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    GameRecord back;
    std::string error;
    ASSERT_TRUE(record_from_json(line, back, error)) << error << "\n" << line;
    EXPECT_EQ(back.detail, c.in) << line;
    EXPECT_EQ(back.announced[1], c.in) << line;
    EXPECT_EQ(back.commands[1], c.in) << line;
    EXPECT_EQ(line.find("\"command_bytes\"") != std::string::npos, !c.bytes.empty()) << line;
    if (!c.bytes.empty()) {
      EXPECT_NE(line.find("\"command\":\"" + c.back + "\",\"command_bytes\":\"" + c.bytes + "\""),
                std::string::npos)
          << line;
    }
  }
}

TEST(RefereeRecords, EngineBytesRoundTripEscaped) {
  GameRecord r = sampleRecord();
  r.termination = Termination::kMalformedMove;
  r.detail = std::string("MOVE \x1b[2J\xff\xc3 a\\x41 \0", 19);
  r.announced[1] = "N\xe9";  // Latin-1, not UTF-8
  const std::string line = record_to_json(r);
  EXPECT_NE(line.find(R"("detail":"MOVE \\x1b[2J\\xff\\xc3 a\\\\x41 \\x00")"), std::string::npos)
      << line;
  EXPECT_NE(line.find(R"("announced":"N\\xe9")"), std::string::npos) << line;
  GameRecord back;
  std::string error;
  ASSERT_TRUE(record_from_json(line, back, error)) << error;
  EXPECT_EQ(back.detail, r.detail);
  EXPECT_EQ(back.announced[1], r.announced[1]);
  EXPECT_EQ(back.reason(), "B sends a malformed move: MOVE \\x1b[2J\\xff\\xc3 a\\\\x41 \\x00");
}

TEST(RefereeRecords, ReasonsTable) {
  GameRecord r = sampleRecord();
  const struct {
    Termination t;
    int winner;
    const char* reason;
  } cases[] = {
      {Termination::kFarRow, 0, "B reaches the far row"},
      {Termination::kLastCapture, 1, "A captures the last piece"},
      {Termination::kMalformedMove, 0, "A sends a malformed move: MOVE a 3 TO a \"5\""},
      {Termination::kTime, 0, "A loses on time"},
      {Termination::kDisconnect, 1, "B disconnects"},
      {Termination::kQuit, 1, "B quits"},
      {Termination::kNoName, 1, "B does not announce its name"},
      {Termination::kLeftOpening, 1, "B left the opening: MOVE a 3 TO a \"5\""},
      {Termination::kPlyLimit, -1, "game aborted after 2 plies"},
  };
  for (const auto& c : cases) {
    r.termination = c.t;
    r.winner = c.winner;
    EXPECT_EQ(r.reason(), c.reason);
    EXPECT_EQ(r.result(), c.winner == 0 ? "1-0" : c.winner == 1 ? "0-1" : "*");
  }
}

TEST(RefereeRecords, DamagedRecordsTable) {
  const std::string good = record_to_json(sampleRecord());
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return replacedOnce(good, from, to);
  };
  const struct {
    std::string line;
    const char* message;  // part of the error
  } cases[] = {
      {"not json", "parse error"},
      {good.substr(0, good.size() - 1), "parse error"},
      {good.substr(0, good.size() / 2), "parse error"},
      {"[1, 2]", "the record is not an object"},
      {replaced("\"game\":3", "\"game\":0"), "'game' is 0, outside [1, "},
      {replaced("\"game\":3", "\"game\":2.5"), "'game' is not a whole number"},
      {replaced("\"game\":3", "\"game\":\"3\""), "'game' is not a whole number"},
      {replaced("\"game\":3", "\"game\":1e300"), "'game' is not a whole number"},
      {replaced("\"game\":3", "\"game\":1e999"), "number overflow"},
      {replaced("\"game\":3", "\"game\":18446744073709551615"), "'game' is too large"},
      {replaced("\"game\":3", "\"game\":-18446744073709551615"), "'game' is not a whole"},
      {replaced("\"game\":3,", ""), "no field 'game'"},
      {replaced("\"plies\":2", "\"plies\":2,\"colour\":\"red\""), "unknown field 'colour'"},
      {replaced("\"seat\":0,", "\"seat\":0,\"elo\":1,"), "unknown field 'elo' in player 0"},
      {replaced("\"result\":\"0-1\"", "\"result\":\"1/2\""), "unknown result '1/2'"},
      {replaced("\"winner\":\"A\"", "\"winner\":\"B\""), "'winner' does not match"},
      {replaced("\"winner\":\"A\"", "\"winner\":null"), "'winner' does not match"},
      {replaced("illegal_move\",\"reason", "resigned\",\"reason"), "unknown termination"},
      {replaced("{\"seat\":0,", "{\"seat\":1,"), "player 0 is recorded in seat 1"},
      {replaced("\"moves\":[", "\"moves\":[1,"), "'a move' is not a string"},
      {replaced("\"moves\":[\"MOVE a 2 TO a 3\",", "\"moves\":["), "'plies' is 2 but 1 moves"},
      {replaced("\"move_ms\":[12,", "\"move_ms\":[-12,"), "'a move time' is -12"},
      {replaced("\"plies\":2", "\"plies\":[2]"), "'plies' is not a whole number"},
      {replaced("\"move_ms\":[12,3400]", "\"move_ms\":12"), "'move_ms' is not a list"},
      {replaced("[41000,-1]", "[41000]"), "'peak_rss_kb' has 1 items, not 2"},
      {replaced("\"first\":\"B\"", "\"first\":\"C\""), "'first' and 'second'"},
      {replaced("\"detail\":\"MOVE a 3 TO a \\\"5\\\"\"", "\"detail\":7"),
       "'detail' is not a string"},
  };
  for (const auto& c : cases) {
    GameRecord r;
    std::string error;
    EXPECT_FALSE(record_from_json(c.line, r, error)) << c.line;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.line << "\n  error: " << error;
  }
}

std::string writeRecords(const std::vector<GameRecord>& records, const std::string& extra = "") {
  const std::string path = makeTempDir() + "/results.jsonl";
  std::ofstream out(path);
  for (const GameRecord& r : records) out << record_to_json(r) << "\n";
  out << extra;
  return path;
}

GameRecord decided(int game, int winnerSeat, Termination t = Termination::kFarRow) {
  GameRecord r;
  r.match = sampleMatch();
  r.matchGames = 16;
  r.game = game;
  r.names[0] = game % 2 == 1 ? "A" : "B";
  r.names[1] = game % 2 == 1 ? "B" : "A";
  r.winner = winnerSeat;
  r.termination = t;
  r.moves = {"MOVE a 2 TO a 3"};
  return r;
}

// A game the referee could have written: the loser quits after the first move.
GameRecord played(int game, int winnerSeat) {
  GameRecord r = decided(game, winnerSeat, Termination::kQuit);
  r.announced[0] = r.names[0];
  r.announced[1] = r.names[1];
  r.moveMs = {5};
  return r;
}

// The runs of one match may differ in every fact of theirs: shards and resumed runs on other
// days, at other concurrencies, by other referees, make one match.
TEST(RefereeRecords, RunsOfOneMatchMerge) {
  GameRecord first = played(1, 0), second = played(2, 1);
  first.run = {true, "2027-01-03T06:30:00Z", "0.1.0 (commit abc1234)", 4, ""};
  second.run = {true, "2027-02-11T21:05:09Z", "0.2.0 (commit 9f8e7d6)", 1, ""};
  for (const bool oldFirst : {false, true}) {
    GameRecord a = first;
    if (oldFirst) a.run = RunFacts();  // a game of a referee before the runs were kept
    MatchResults results;
    std::string error;
    ASSERT_TRUE(load_results({writeRecords({a}), writeRecords({second})}, results, error)) << error;
    ASSERT_EQ(results.games.size(), 2u);
    EXPECT_EQ(results.games[0].run.known, !oldFirst);
    EXPECT_EQ(results.games[1].run.started, "2027-02-11T21:05:09Z");
  }
}

// Every way the referee ends a game, as it records it, passes the check: forfeits before
// BEGIN with one or no name announced, and after it by the side to move or not.
TEST(RefereeRecords, GamesAsTheRefereeEndsThemPass) {
  const std::vector<std::string> one = {"MOVE a 2 TO a 3"};
  const struct {
    Termination t;
    int winner;
    std::vector<std::string> moves;
    const char* announced[2];
    const char* detail;
  } cases[] = {
      {Termination::kIllegalMove, 1, {}, {"A", "B"}, "MOVE a 2 TO a 5"},
      {Termination::kMalformedMove, 0, one, {"A", "B"}, "MOVE a 7 TO a"},
      {Termination::kOutOfTurn, 1, one, {"A", "B"}, "MOVE b 2 TO b 3"},
      {Termination::kOutOfTurn, 0, {}, {"A", "B"}, "hello"},
      {Termination::kTime, 0, one, {"A", "B"}, ""},
      {Termination::kDisconnect, 1, {}, {"", ""}, "cannot start"},
      {Termination::kDisconnect, 0, one, {"A", "B"}, ""},
      {Termination::kQuit, 0, {}, {"", "B"}, ""},
      {Termination::kNoName, 0, {}, {"A", ""}, ""},
      {Termination::kBadName, 1, {}, {"", ""}, "#name two words"},
      {Termination::kAborted, -1, {}, {"", ""}, "neither engine announces its name"},
      {Termination::kPlyLimit, -1, {"MOVE a 2 TO a 3", "MOVE h 7 TO h 6"}, {"A", "B"}, ""},
  };
  for (const auto& c : cases) {
    GameRecord r = decided(1, c.winner, c.t);
    r.match.maxPlies = 2;
    r.moves = c.moves;
    r.moveMs.assign(c.moves.size(), 100);
    r.announced[0] = c.announced[0];
    r.announced[1] = c.announced[1];
    r.detail = c.detail;
    std::string error;
    EXPECT_TRUE(check_record(r, error)) << termination_code(c.t) << ": " << error;
  }
}

TEST(RefereeRecords, ReadingRecordsBack) {
  const MatchIdentity match = sampleMatch();
  std::vector<GameRecord> records;
  std::string error;
  const std::string path = writeRecords({played(1, 0), played(2, 1)}, "\n  \n");
  ASSERT_TRUE(read_records(path, match, 4, 1, 1, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].game, 2);

  // game 2 lies beyond a 1-game match
  EXPECT_FALSE(read_records(path, match, 1, 1, 1, records, error));
  EXPECT_NE(error.find("beyond"), std::string::npos) << error;
  EXPECT_TRUE(records.empty());
  MatchIdentity others = match;
  others.names[1] = "C";
  EXPECT_FALSE(read_records(path, others, 4, 1, 1, records, error));
  EXPECT_NE(error.find("game 1 belongs to another match: the engines are A and B, not A and C"),
            std::string::npos)
      << error;
  MatchIdentity slower = match;
  slower.moveTime = 30;
  EXPECT_FALSE(read_records(path, slower, 4, 1, 1, records, error));
  EXPECT_NE(error.find("the move time is 0.1 s, not 30 s"), std::string::npos) << error;
  EXPECT_FALSE(
      read_records(writeRecords({played(1, 0), played(1, 1)}), match, 4, 1, 1, records, error));
  EXPECT_NE(error.find("results.jsonl:2: game 1 recorded twice"), std::string::npos) << error;
  EXPECT_FALSE(
      read_records(writeRecords({played(1, 0)}, "{\"game\":\n"), match, 4, 1, 1, records, error));
  EXPECT_NE(error.find("results.jsonl:2: not a game record"), std::string::npos) << error;
  EXPECT_EQ(error.find("cut short"), std::string::npos) << error;
  EXPECT_FALSE(read_records(makeTempDir() + "/missing.jsonl", match, 4, 1, 1, records, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

// The SPRT's model is part of the match: always written, read back, and taken as binomial in
// records from before it had one; read_records lets a resumed match keep the model it has.
TEST(RefereeRecords, SprtModelInTheMatch) {
  GameRecord r = sampleRecord();
  r.match.sprt = {true, 0, 10, 0.05, 0.05, SprtModel::kPentanomial};
  const std::string line = record_to_json(r);
  const std::string written =
      "\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05,\"model\":"
      "\"pentanomial\"}";
  ASSERT_NE(line.find(written), std::string::npos) << line;
  GameRecord back;
  std::string error;
  const struct {
    const char* sprt;  // replaces the written one; "" for an error
    bool ok;
    SprtModel model;
    const char* message;
  } cases[] = {
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05,\"model\":"
       "\"pentanomial\"}",
       true, SprtModel::kPentanomial, ""},
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05,\"model\":"
       "\"binomial\"}",
       true, SprtModel::kBinomial, ""},
      // Written before the model: the wins and losses of games.
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05}", true,
       SprtModel::kBinomial, ""},
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05,\"model\":"
       "\"trinomial\"}",
       false, SprtModel::kBinomial, "unknown SPRT model 'trinomial'"},
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"beta\":0.05,\"model\":5}", false,
       SprtModel::kBinomial, "'model' is not a string"},
      {"\"sprt\":{\"elo0\":0.0,\"elo1\":10.0,\"alpha\":0.05,\"model\":\"binomial\"}", false,
       SprtModel::kBinomial, "no field 'beta' in the SPRT"},
  };
  for (const auto& c : cases) {
    std::string text = line;
    text.replace(text.find(written), written.size(), c.sprt);
    SCOPED_TRACE(c.sprt);
    EXPECT_EQ(record_from_json(text, back, error), c.ok) << error;
    if (c.ok) {
      EXPECT_TRUE(back.match.sprt.enabled);
      EXPECT_EQ(back.match.sprt.model, c.model);
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }

  // Records of a binomial match resumed by a command that names no model.
  MatchIdentity match = sampleMatch();
  match.sprt = {true, 0, 10, 0.05, 0.05, SprtModel::kBinomial};
  std::vector<GameRecord> records = {played(1, 0), played(2, 1)};
  for (GameRecord& g : records) g.match = match;
  const std::string path = writeRecords(records);
  MatchIdentity command = match;
  command.sprt.model = SprtModel::kPentanomial;
  std::vector<GameRecord> read;
  EXPECT_FALSE(read_records(path, command, 4, 1, 1, read, error));
  EXPECT_NE(error.find("model=binomial, not elo0=0 elo1=10 alpha=0.05 beta=0.05 "
                       "model=pentanomial"),
            std::string::npos)
      << error;
  ASSERT_TRUE(read_records(path, command, 4, 1, 1, read, error, /*anyModel=*/true)) << error;
  EXPECT_EQ(read.size(), 2u);
  // Any model, but one for the whole file, and the rest of the SPRT as it was.
  records[1].match.sprt.model = SprtModel::kPentanomial;
  EXPECT_FALSE(read_records(writeRecords(records), command, 4, 1, 1, read, error, true));
  EXPECT_NE(error.find("game 2 belongs to another match"), std::string::npos) << error;
  records[1].match = match;
  command.sprt.elo1 = 5;
  EXPECT_FALSE(read_records(writeRecords(records), command, 4, 1, 1, read, error, true));
}

TEST(RefereeRecords, ResumingAShardReadsOnlyItsGames) {
  // With 3 shards, pairs go round: shard 1 has 1, 2, 7, 8; shard 2 has 3, 4, 9, 10.
  const MatchIdentity match = sampleMatch();
  std::vector<GameRecord> records;
  std::string error;
  const std::string second = writeRecords({played(3, 0), played(10, 1), played(9, 0)});
  ASSERT_TRUE(read_records(second, match, 12, 2, 3, records, error)) << error;
  EXPECT_EQ(records.size(), 3u);
  EXPECT_FALSE(read_records(second, match, 12, 1, 3, records, error));
  EXPECT_NE(error.find(":1: game 3 belongs to shard 2 of 3, not 1"), std::string::npos) << error;
  // The same records under the whole match, and under another number of shards.
  EXPECT_TRUE(read_records(second, match, 12, 1, 1, records, error)) << error;
  EXPECT_FALSE(read_records(second, match, 12, 2, 4, records, error));
  EXPECT_NE(error.find(":2: game 10 belongs to shard 1 of 4, not 2"), std::string::npos) << error;
}

// What a write cut short leaves: the last line without its newline. The message says so;
// a whole last record without its newline is read as usual.
TEST(RefereeRecords, CutLastLine) {
  const std::string whole = record_to_json(played(2, 1));
  std::vector<GameRecord> records;
  std::string error;
  EXPECT_FALSE(
      read_results_file(writeRecords({played(1, 0)}, whole.substr(0, 40)), records, error));
  EXPECT_NE(error.find("results.jsonl:2: not a game record"), std::string::npos) << error;
  EXPECT_NE(error.find("the last line is cut short"), std::string::npos) << error;
  std::vector<int> lines;
  // Lines of spaces, tabs and carriage returns are blank, and counted.
  ASSERT_TRUE(
      read_results_file(writeRecords({played(1, 0)}, "\n \t\r\n" + whole), records, error, &lines))
      << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].game, 2);
  EXPECT_EQ(lines, (std::vector<int>{1, 4}));
}

TEST(RefereeRecords, TallyFromRecords) {
  MatchTally t("A", "B");
  // Game 1: A first wins. Game 2: B first wins. Game 3: A first loses to B's illegal move,
  // i.e. A wins. Game 4: B first, A wins on time. Game 5: aborted. Game 7 repeats game 1.
  EXPECT_TRUE(t.add(decided(1, 0)));
  EXPECT_TRUE(t.add(decided(2, 0)));
  EXPECT_TRUE(t.add(decided(3, 0, Termination::kIllegalMove)));
  EXPECT_TRUE(t.add(decided(4, 1, Termination::kTime)));
  GameRecord none = decided(5, -1, Termination::kPlyLimit);
  none.moves = {"MOVE b 2 TO b 3"};
  EXPECT_TRUE(t.add(none));
  EXPECT_TRUE(t.add(decided(7, 0)));
  GameRecord foreign = decided(9, 0);
  foreign.names[1] = "C";
  EXPECT_FALSE(t.add(foreign));

  EXPECT_EQ(t.wins(), 4);    // games 1, 3, 4, 7
  EXPECT_EQ(t.losses(), 1);  // game 2
  EXPECT_EQ(t.finished(), 6);
  EXPECT_EQ(t.aborted(), 1);
  // Games 1, 3 and 7 share colours and moves; 2 and 4 share them too (B first).
  EXPECT_EQ(t.duplicates(), 3);
  EXPECT_EQ(t.scoreLine(), "Score of A vs B: 4 - 1  [0.800] 5");
  const std::vector<std::string> lines = t.summary();
  auto has = [&](const std::string& text) {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(
      has("A: 4 wins, 1 losses; moving first 3 - 0, moving second 1 - 1; losses by "
          "forfeit: none"));
  EXPECT_TRUE(
      has("B: 1 wins, 4 losses; moving first 1 - 1, moving second 0 - 3; losses by "
          "forfeit: illegal_move 1, time 1"));
  EXPECT_TRUE(has("Games finished: 6, without result: 1"));
  // Pairs (1, 2): 1 + 0 for A; (3, 4): 2; game 5 and game 7 have no partner yet.
  EXPECT_EQ(t.pentanomial(), (Pentanomial{0, 0, 1, 0, 1}));
  EXPECT_EQ(t.pairs(), 2);
  EXPECT_EQ(t.unpaired(), 2);
  EXPECT_TRUE(has("Ptnml(0-2): 0, 0, 1, 0, 1"));
  EXPECT_TRUE(has("Games outside complete pairs (not in the pair counts): 2"));
}

// The first engine's pair score from both games of a pair, in either order, a game without
// result as half a point; a pair with a game missing stays out of the counts.
TEST(RefereeRecords, TallyPairScoresTable) {
  const struct {
    int first, second;  // the winner's seat in games 1 and 2, -1 for none, -2 for no record
    int slot;           // the pair's score in half points, -1 for no complete pair
  } cases[] = {
      // Game 1 has A in seat 0, game 2 has B there.
      {0, 1, 4},   {0, 0, 2},  {1, 1, 2},  {1, 0, 0},   {-1, 1, 3},  {0, -1, 3},
      {-1, -1, 2}, {-1, 0, 1}, {1, -1, 1}, {0, -2, -1}, {-2, 1, -1}, {-1, -2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second));
    for (const bool reversed : {false, true}) {
      std::vector<GameRecord> games;
      const int seats[2] = {c.first, c.second};
      for (int g = 1; g <= 2; g++) {
        if (seats[g - 1] == -2) continue;
        games.push_back(seats[g - 1] == -1 ? decided(g, -1, Termination::kPlyLimit)
                                           : decided(g, seats[g - 1]));
      }
      if (reversed) std::reverse(games.begin(), games.end());
      MatchTally t("A", "B");
      for (const GameRecord& g : games) ASSERT_TRUE(t.add(g));
      Pentanomial expected = {0, 0, 0, 0, 0};
      if (c.slot >= 0) expected[static_cast<size_t>(c.slot)] = 1;
      EXPECT_EQ(t.pentanomial(), expected);
      EXPECT_EQ(t.unpaired(), c.slot >= 0 ? 0 : 1);
    }
  }
  // Games of different pairs never make one: 2 and 3 are neighbours, not partners.
  MatchTally t("A", "B");
  ASSERT_TRUE(t.add(decided(2, 0)));
  ASSERT_TRUE(t.add(decided(3, 0)));
  EXPECT_EQ(t.pairs(), 0);
  EXPECT_EQ(t.unpaired(), 2);
}

}  // namespace
