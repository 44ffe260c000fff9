// Game records: JSON escaping, the exact record line, reading records back (and refusing
// foreign ones), and the match tally built from records.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/process.h"
#include "tools/referee/json.h"
#include "tools/referee/match.h"
#include "tools/referee/records.h"

namespace {

TEST(RefereeRecords, JsonQuoting) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\r\t", "\"line\\nbreak\\r\\t\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x1b[H", "\"\\u001b[H\""},
      {"\x7f", "\"\\u007f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // valid UTF-8 stays as it is
      {"bad\xff", "\"bad\\u00ff\""},                  // a stray byte is escaped
      {"cut\xc3", "\"cut\\u00c3\""},                  // a truncated sequence too
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out);
}

// One document covers nesting, an exponent, literals and string escapes; the list after it holds
// malformed texts that the parser must refuse.
TEST(RefereeRecords, JsonParsing) {
  JsonValue v;
  std::string error;
  ASSERT_TRUE(
      json_parse(R"( {"a": [1, -2.5e1, true, null], "b": "x\u00e9\ud83d\ude00\n"} )", v, error))
      << error;
  ASSERT_EQ(v["a"].items.size(), 4u);
  EXPECT_EQ(v["a"].items[0].number, 1);
  // -2.5e1 is -2.5 times 10, so the sign, fraction and exponent are all read.
  EXPECT_EQ(v["a"].items[1].number, -25);
  EXPECT_TRUE(v["a"].items[2].boolean);
  EXPECT_EQ(v["a"].items[3].kind, JsonValue::kNull);
  EXPECT_EQ(v["b"].text, "x\xc3\xa9\xf0\x9f\x98\x80\n");
  // Looking up an absent key gives a null value, so the kind alone does not tell a missing member
  // from an explicit null.
  EXPECT_EQ(v["missing"].kind, JsonValue::kNull);
  // Among these are a trailing comma, text after the document, an unknown escape, half a surrogate
  // pair, a leading zero and a raw tab inside a string.
  for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "{\"a\":1}x", "\"\\q\"", "\"\\ud800\"",
                          "01x", "\"tab\there\"", "tru"}) {
    EXPECT_FALSE(json_parse(bad, v, error)) << bad;
  }
}

// Index 0 is the seat that moves first, here B, and winner is a seat index, so 1 means A. The
// refused move stands in detail and not in moves, which keeps two moves and two times. The quotes
// in the command and detail make the record exercise escaping, and the announced name differs from
// the configured one.
GameRecord sampleRecord() {
  GameRecord r;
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

// The whole line is compared, so a change to key order or spacing fails here. Several members are
// derived: plies from the two moves, "0-1" and winner "A" from seat 1, and the reason from the
// termination, the loser's name and the detail.
TEST(RefereeRecords, RecordLine) {
  EXPECT_EQ(record_to_json(sampleRecord()),
            "{\"game\":3,\"players\":[{\"seat\":0,\"name\":\"B\",\"announced\":\"B\","
            "\"command\":\"./b B\"},{\"seat\":1,\"name\":\"A\",\"announced\":\"Alpha\","
            "\"command\":\"'./a x' \\\"q\\\"\"}],\"first\":\"B\",\"second\":\"A\","
            "\"moves\":[\"MOVE a 2 TO a 3\",\"MOVE a 7 TO a 6\"],\"move_ms\":[12,3400],"
            "\"plies\":2,\"result\":\"0-1\",\"winner\":\"A\",\"termination\":\"illegal_move\","
            "\"reason\":\"B makes an illegal move: MOVE a 3 TO a \\\"5\\\"\","
            "\"detail\":\"MOVE a 3 TO a \\\"5\\\"\",\"peak_rss_kb\":[41000,-1]}");
  // The winner is left at its default, which must be written as result "*" and a null winner, not
  // as a seat.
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
  // The reason is built from the other fields, so equal text confirms that the restored record
  // still describes the same ending.
  EXPECT_EQ(back.reason(), r.reason());
}

TEST(RefereeRecords, EngineBytesRoundTripEscaped) {
  GameRecord r = sampleRecord();
  r.termination = Termination::kMalformedMove;
  // The length of 19 counts the final NUL, which would be lost without it. The literal text \x41
  // must come back as four characters, not as the letter A.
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
  // The reason shows the first layer only, so control bytes from an engine appear as visible text.
  EXPECT_EQ(back.reason(), "B sends a malformed move: MOVE \\x1b[2J\\xff\\xc3 a\\\\x41 \\x00");
}

// The far row and last capture name the winner, while forfeits name the loser: with winner 0,
// which is B, the malformed move is A's. The ply limit names nobody and counts the moves. The
// detail stays set throughout, yet of these reasons only the malformed move quotes it.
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
      {Termination::kPlyLimit, -1, "game aborted after 2 plies"},
  };
  for (const auto& c : cases) {
    r.termination = c.t;
    r.winner = c.winner;
    EXPECT_EQ(r.reason(), c.reason);
    EXPECT_EQ(r.result(), c.winner == 0 ? "1-0" : c.winner == 1 ? "0-1" : "*");
  }
}

TEST(RefereeRecords, RejectedRecords) {
  GameRecord r;
  std::string error;
  const std::string good = record_to_json(sampleRecord());
  // Only the first match is replaced, and the text must occur in the good record, since replace
  // throws when find returns npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Each case spoils one thing: the JSON itself, the closing brace, a game number that is zero or
  // fractional, an unknown result or termination, the seat numbering, or the type of a move.
  for (const std::string& bad :
       {std::string("not json"), good.substr(0, good.size() - 1),
        replaced("\"game\":3", "\"game\":0"), replaced("\"game\":3", "\"game\":2.5"),
        replaced("\"result\":\"0-1\"", "\"result\":\"1/2\""),
        replaced("illegal_move\",\"reason", "resigned\",\"reason"),
        replaced("{\"seat\":0,", "{\"seat\":1,"), replaced("\"moves\":[", "\"moves\":[1,")}) {
    EXPECT_FALSE(record_from_json(bad, r, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// The extra text is appended as it stands, so a caller can add blank or broken lines after the
// records. The stream closes on return, before the caller opens the path.
std::string writeRecords(const std::vector<GameRecord>& records, const std::string& extra = "") {
  const std::string path = makeTempDir() + "/results.jsonl";
  std::ofstream out(path);
  for (const GameRecord& r : records) out << record_to_json(r) << "\n";
  out << extra;
  return path;
}

// A moves first in odd games. The winner is a seat and not an engine, so seat 1 wins for B in game
// 1 but for A in game 2. Each record has the same single move, which makes games with equal
// colours duplicates.
GameRecord decided(int game, int winnerSeat, Termination t = Termination::kFarRow) {
  GameRecord r;
  r.game = game;
  r.names[0] = game % 2 == 1 ? "A" : "B";
  r.names[1] = game % 2 == 1 ? "B" : "A";
  r.winner = winnerSeat;
  r.termination = t;
  r.moves = {"MOVE a 2 TO a 3"};
  return r;
}

TEST(RefereeRecords, ReadingRecordsBack) {
  const std::string names[2] = {"A", "B"};
  std::vector<GameRecord> records;
  std::string error;
  // Blank lines and lines of spaces are skipped. Game 2 has its names in the order B, A, so the
  // pair must be accepted either way round.
  const std::string path = writeRecords({decided(1, 0), decided(2, 1)}, "\n  \n");
  ASSERT_TRUE(read_records(path, names, 4, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].game, 2);

  EXPECT_FALSE(read_records(path, names, 1, records, error));  // game 2 beyond a 1-game match
  EXPECT_NE(error.find("beyond"), std::string::npos) << error;
  const std::string others[2] = {"A", "C"};
  EXPECT_FALSE(read_records(path, others, 4, records, error));
  EXPECT_NE(error.find("not A and C"), std::string::npos) << error;
  // The two records name different winners, but the repeated game number alone is enough to refuse
  // them.
  EXPECT_FALSE(
      read_records(writeRecords({decided(1, 0), decided(1, 1)}), names, 4, records, error));
  EXPECT_NE(error.find("recorded twice"), std::string::npos) << error;
  EXPECT_FALSE(
      read_records(writeRecords({decided(1, 0)}, "{\"game\":\n"), names, 4, records, error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;  // the line is named
  EXPECT_FALSE(read_records(makeTempDir() + "/missing.jsonl", names, 4, records, error));
}

TEST(RefereeRecords, TallyFromRecords) {
  MatchTally t("A", "B");
  // Game 1: A first wins. Game 2: B first wins. Game 3: A first loses to B's illegal move,
  // i.e. A wins. Game 4: B first, A wins on time. Game 5: aborted. Game 7 repeats game 1.
  EXPECT_TRUE(t.add(decided(1, 0)));
  // Seat 0 is B in an even game, so this is A's only loss.
  EXPECT_TRUE(t.add(decided(2, 0)));
  EXPECT_TRUE(t.add(decided(3, 0, Termination::kIllegalMove)));
  EXPECT_TRUE(t.add(decided(4, 1, Termination::kTime)));
  GameRecord none = decided(5, -1, Termination::kPlyLimit);
  // A different move keeps this game from matching games 1 and 3, which have the same colours.
  none.moves = {"MOVE b 2 TO b 3"};
  EXPECT_TRUE(t.add(none));
  EXPECT_TRUE(t.add(decided(7, 0)));
  GameRecord foreign = decided(9, 0);
  foreign.names[1] = "C";
  // The record is refused for its unknown engine, and the totals below show that it left no trace.
  EXPECT_FALSE(t.add(foreign));

  EXPECT_EQ(t.wins(), 4);    // games 1, 3, 4, 7
  EXPECT_EQ(t.losses(), 1);  // game 2
  // The game without a result counts as finished too: 4 wins, 1 loss and 1 aborted.
  EXPECT_EQ(t.finished(), 6);
  // The first game of each group is not a duplicate, so three alike give 2 and two alike give 1.
  EXPECT_EQ(t.aborted(), 1);
  // Games 1, 3 and 7 share colours and moves; 2 and 4 share them too (B first).
  EXPECT_EQ(t.duplicates(), 3);
  // The score leaves out the aborted game: 4 / 5 = 0.800 over 5 games.
  EXPECT_EQ(t.scoreLine(), "Score of A vs B: 4 - 1  [0.800] 5");
  const std::vector<std::string> lines = t.summary(SprtSettings());
  // The whole line must match, but its position in the summary is free.
  auto has = [&](const std::string& text) {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  };
  // A moved first in games 1, 3 and 7 and won them all; moving second, it lost game 2 and won game
  // 4.
  EXPECT_TRUE(
      has("A: 4 wins, 1 losses; moving first 3 - 0, moving second 1 - 1; losses by "
          "forfeit: none"));
  // Only games 3 and 4 were lost by forfeit; B's losses in games 1 and 7 came from A reaching the
  // far row.
  EXPECT_TRUE(
      has("B: 1 wins, 4 losses; moving first 1 - 1, moving second 0 - 3; losses by "
          "forfeit: illegal_move 1, time 1"));
  EXPECT_TRUE(has("Games finished: 6, without result: 1"));
}

}  // namespace
