// Game clocks: the arithmetic of two clocks through a game, the --tc words taken and refused,
// the control's text and placeholders, the records' clock times (written, read back, checked)
// and the options that go with a clock.
#include "tools/referee/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/options.h"
#include "tools/referee/records.h"

namespace {

using std::chrono::milliseconds;

// The times are worked out by hand: the mover's clock after its move is what it had, less
// the move's time, plus the increment, plus the base again at the end of each period.
TEST(RefereeClock, TimeLeftAfterEachMove) {
  // A clock that reaches exactly zero has run out, and the increment or new base comes after that
  // test. In "increment" side 0 goes 500 - 260 + 200 = 440, then 380, 320, 260, and a fifth move
  // of 260 ms loses although 200 ms would have followed. In "period of two" side 1 has 5 ms left
  // at ply 7 and uses 10, so the base due after that move never arrives.
  const struct {
    const char* name;
    ClockSettings clock;
    std::vector<long long> usedMs;  // by ply, side 0 first
    std::vector<long long> leftMs;  // the mover's after each ply before the one that runs out
    int runsOut;                    // the ply whose mover runs out; -1: none
  } cases[] = {
      {"sudden death", {true, 1, 0, 0}, {300, 200, 400, 100, 350}, {700, 800, 300, 700}, 4},
      // Side 0 uses 1040 ms in four moves on a base of 500: the increments pay for it, until
      // its fifth move takes all it has left.
      {"increment",
       {true, 0.5, 0.2, 0},
       {260, 250, 260, 250, 260, 250, 260, 250, 260},
       {440, 450, 380, 400, 320, 350, 260, 300},
       8},
      {"all that is left runs out", {true, 1, 0, 0}, {1000}, {}, 0},
      {"a millisecond short does not", {true, 1, 0, 0}, {999, 0}, {1, 1000}, -1},
      {"an increment comes after the move", {true, 0.1, 5, 0}, {100}, {}, 0},
      // The base again after every second move of a side; what is left carries over.
      {"period of two",
       {true, 0.4, 0, 2},
       {150, 390, 150, 5, 450, 400, 40, 10},
       {250, 10, 500, 405, 50, 5, 410},
       7},
      {"period of one with an increment",
       {true, 0.1, 0.05, 1},
       {90, 0, 150, 249, 160},
       {160, 250, 160, 151},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameClock clock(c.clock);
    int made[2] = {0, 0};
    // Plies alternate between the sides, so even entries of usedMs and leftMs belong to side 0 and
    // odd ones to side 1.
    for (size_t k = 0; k < c.usedMs.size(); k++) {
      const int side = static_cast<int>(k % 2);
      // Taken before the move, to show that spend() changes the mover's clock and leaves the
      // opponent's alone, including on the ply that runs out.
      const GameClock::Time other = clock.left(1 - side);
      const bool kept = clock.spend(side, milliseconds(c.usedMs[k]));
      EXPECT_EQ(clock.left(1 - side), other) << "ply " << k;
      if (static_cast<int>(k) == c.runsOut) {
        EXPECT_FALSE(kept) << "ply " << k;
        // An overrun is cut to zero and not kept as a negative time: "sudden death" ends with 350
        // ms spent out of 300, and the clock still reads 0.
        EXPECT_EQ(clock.left(side), GameClock::Time::zero());
        EXPECT_EQ(clock.moves(side), made[side]) << "a move too late does not count";
        // leftMs has no entry for the ply that runs out, so going on would read past its end.
        break;
      }
      // Stops the test at an unexpected loss, since the expected times after it would no longer
      // mean anything.
      ASSERT_TRUE(kept) << "ply " << k;
      made[side]++;
      EXPECT_EQ(clock.moves(side), made[side]);
      EXPECT_EQ(clock.left(side), milliseconds(c.leftMs[k])) << "ply " << k;
    }
  }
}

TEST(RefereeClock, TimeControlWords) {
  // The words cover both forms, with and without units and INC, and the largest values taken:
  // 1000000 s for either time and 1000000000 moves. In "1e+3+0" the first plus belongs to the
  // exponent, so splitting at the first plus sign would misread the word; the base is 1000 s.
  const struct {
    const char* word;
    double base, increment;
    int moves;
  } good[] = {
      {"10+0.1", 10, 0.1, 0},
      {"10", 10, 0, 0},
      {"40/5+0", 5, 0, 40},
      {"40/300", 300, 0, 40},
      {"10s+100ms", 10, 0.1, 0},
      {"750ms+5ms", 0.75, 0.005, 0},
      {"1.5s+0", 1.5, 0, 0},
      {"0.3+0.05", 0.3, 0.05, 0},
      {"1e+3+0", 1000, 0, 0},
      {"2+1e-2", 2, 0.01, 0},
      {"1/0.001", 0.001, 0, 1},
      {"1000000+1000000", 1e6, 1e6, 0},
      {"1000000000/1", 1, 0, 1000000000},
  };
  for (const auto& c : good) {
    ClockSettings clock;
    std::string error;
    ASSERT_TRUE(parse_time_control(c.word, clock, error)) << c.word << ": " << error;
    EXPECT_TRUE(clock.enabled) << c.word;
    // Compared exactly, so "750ms+5ms" has to give the very doubles 0.75 and 0.005, not values a
    // rounding step away.
    EXPECT_EQ(clock.base, c.base) << c.word;
    EXPECT_EQ(clock.increment, c.increment) << c.word;
    EXPECT_EQ(clock.moves, c.moves) << c.word;
  }
  // The reason names the part at fault, which pins down how a word is split. "10+1+1" blames INC,
  // so the rest after the separating plus is one piece, "1+1"; "40/5/3" blames BASE, because the
  // first slash ends MOVES. A sign, a space, nan and inf are refused even though common number
  // parsers accept them, and "10+" is an error, not an increment of zero.
  const struct {
    const char* word;
    const char* why;
  } bad[] = {
      {"10+", "INC is a time"},
      {"-1+0", "BASE is a time"},
      {"nan+1", "BASE is a time"},
      {"inf+0", "BASE is a time"},
      {"40/0+0", "the base must be above 0"},
      {"0/10+0", "MOVES is a whole number from 1"},
      {"0+0", "the base must be above 0"},
      {"0", "the base must be above 0"},
      {"0ms+1", "the base must be above 0"},
      {"garbage", "BASE is a time"},
      {"", "BASE is a time"},
      {"+10", "BASE is a time"},
      {"10+-1", "INC is a time"},
      {"10++1", "INC is a time"},
      {"10+1+1", "INC is a time"},
      {"5+nan", "INC is a time"},
      {"5+1000001", "INC is a time"},
      {"1000001+0", "BASE is a time"},
      {"10min+0", "BASE is a time"},
      {"10 +1", "BASE is a time"},
      {"/10", "MOVES is a whole number"},
      {"x/5", "MOVES is a whole number"},
      {"-2/5", "MOVES is a whole number"},
      {"+2/5", "MOVES is a whole number"},
      {"1000000001/5", "MOVES is a whole number"},
      {"40/", "BASE is a time"},
      {"40/5/3", "BASE is a time"},
  };
  for (const auto& c : bad) {
    // Starts from values that no default would give, so a parser that stored the base before it
    // refused the increment would be noticed below.
    ClockSettings clock{true, 7, 1, 3};
    std::string error;
    EXPECT_FALSE(parse_time_control(c.word, clock, error)) << c.word;
    EXPECT_NE(error.find(std::string("not '") + c.word + "': " + c.why), std::string::npos)
        << c.word << ": " << error;
    // rfind from position 0 matches at the very start or not at all, so this tests for a prefix.
    EXPECT_EQ(error.rfind("--tc needs BASE+INC or MOVES/BASE+INC", 0), 0u) << error;
    EXPECT_TRUE(clock.enabled && clock.base == 7 && clock.increment == 1 && clock.moves == 3)
        << c.word << ": a refused word changes nothing";
  }
  // The byte 0xff cannot occur in UTF-8 text. The message has to show it as the four characters
  // \xff, which keeps the error printable.
  std::string error;
  ClockSettings clock;
  EXPECT_FALSE(parse_time_control("\xff+1", clock, error));
  EXPECT_NE(error.find("not '\\xff+1'"), std::string::npos) << error;
}

// The text is the control in seconds, and reads back as the same control.
TEST(RefereeClock, TextAndPlaceholders) {
  // The text keeps the exact seconds while the placeholder values are rounded: 0.0016 s is 1.6 ms
  // and becomes "2", 0.0004 s is 0.4 ms and becomes "0", yet the text still reads 0.0016+0.0004. A
  // control without periods gives "0" for {moves} and no slash in the text.
  const struct {
    ClockSettings clock;
    const char* text;
    const char *time, *inc, *moves;
  } cases[] = {
      {{true, 10, 0.1, 0}, "10+0.1", "10000", "100", "0"},
      {{true, 5, 0, 40}, "40/5+0", "5000", "0", "40"},
      {{true, 0.3, 0.05, 0}, "0.3+0.05", "300", "50", "0"},
      {{true, 1e6, 1e6, 1}, "1/1000000+1000000", "1000000000", "1000000000", "1"},
      // Whole milliseconds, rounded to the nearest.
      {{true, 0.0016, 0.0004, 7}, "7/0.0016+0.0004", "2", "0", "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_control_text(c.clock), c.text);
    ClockSettings back;
    std::string error;
    ASSERT_TRUE(parse_time_control(c.text, back, error)) << c.text << ": " << error;
    EXPECT_EQ(time_control_text(back), c.text);
    EXPECT_EQ(clock_tag_values(c.clock),
              (std::vector<std::pair<std::string, std::string>>{
                  {"{time}", c.time}, {"{inc}", c.inc}, {"{moves}", c.moves}}))
        << c.text;
  }
  // A default ClockSettings is switched off. It has the text "none", which is not a --tc word, and
  // no placeholder values at all.
  EXPECT_EQ(time_control_text(ClockSettings()), "none");
  EXPECT_TRUE(clock_tag_values(ClockSettings()).empty());
}

// A game of four plies on 0.3 s + 0.05 s that side 0, to move, lost on time; the clocks by
// hand: side 0 300 - 100 + 50 = 250, then 250 - 150 + 50 = 150; side 1 330, then 350.
GameRecord clockedRecord() {
  GameRecord r;
  r.match.names = {"A", "B"};
  r.match.commands = {"./a {name} --time {time} --inc {inc} --moves {moves}", "./b"};
  // Zero means that no move time is set. The record then holds null for it, and check_record
  // refuses any other value beside a clock.
  r.match.moveTime = 0;
  r.match.clock = {true, 0.3, 0.05, 0};
  r.match.handshakeTime = 10;
  r.match.maxPlies = 100;
  r.matchGames = 2;
  r.game = 1;
  r.names[0] = r.announced[0] = "A";
  r.names[1] = r.announced[1] = "B";
  // The command as started in this game, with the placeholders of match.commands filled in: 0.3 s
  // is 300 and 0.05 s is 50.
  r.commands[0] = "./a A --time 300 --inc 50 --moves 0";
  r.commands[1] = "./b";
  r.moves = {"MOVE a 2 TO a 3", "MOVE a 7 TO a 6", "MOVE b 2 TO b 3", "MOVE b 7 TO b 6"};
  // moveMs and clockMs run by ply, in step with moves; clockEndMs below has one entry for each
  // seat.
  r.moveMs = {100, 20, 150, 30};
  r.clockMs = {250, 330, 150, 350};
  // Seat 0 ran out and shows 0. Seat 1 did not move again, so it still shows the 350 of its last
  // move.
  r.clockEndMs = {0, 350};
  r.winner = 1;
  r.termination = Termination::kTime;
  return r;
}

// Takes a record through JSON and back, then damages the written line piece by piece. The reader
// refuses wrong shapes and types; whether the numbers agree with each other is left to
// check_record.
TEST(RefereeClock, RecordsCarryTheClock) {
  const GameRecord r = clockedRecord();
  const std::string line = record_to_json(r);
  for (const char* part :
       {"\"move_ms\":[100,20,150,30]", "\"clock_ms\":[250,330,150,350]", "\"clock_end_ms\":[0,350]",
        "\"move_time\":null", "\"clock\":{\"base\":0.3,\"increment\":0.05,\"moves\":0}"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << "\n" << line;
  }
  GameRecord back;
  std::string error;
  ASSERT_TRUE(record_from_json(line, back, error)) << error;
  EXPECT_TRUE(check_record(back, error)) << error;
  EXPECT_EQ(back.clockMs, r.clockMs);
  EXPECT_EQ(back.clockEndMs, r.clockEndMs);
  // The null in the line reads back as 0.
  EXPECT_EQ(back.match.moveTime, 0);
  EXPECT_EQ(match_difference(back.match, r.match), "");
  EXPECT_EQ(time_control_text(back.match.clock), "0.3+0.05");

  // Without a clock none of it is written, as before clocks.
  GameRecord plain = r;
  // This record is written but not checked: it still claims a loss on time, which would not fit a
  // match without a clock.
  plain.match.clock = ClockSettings();
  plain.match.moveTime = 1;
  plain.clockMs.clear();
  plain.clockEndMs.clear();
  const std::string old = record_to_json(plain);
  // The bare word covers "clock", "clock_ms" and "clock_end_ms" in one search.
  EXPECT_EQ(old.find("clock"), std::string::npos) << old;
  EXPECT_NE(old.find("\"move_time\":1.0"), std::string::npos) << old;

  // Lines the reader refuses.
  const struct {
    // Each pair replaces the first match in the good line. The closing brace in "moves":0} ties
    // that pattern to the clock object, where moves is the last field. In the last case the clock
    // is cut out and null stays behind as the move time, which is accepted only beside a clock.
    std::string from, to;
    const char* error;
  } damaged[] = {
      {"\"clock_ms\":[250,", "\"clock_ms\":[\"250\",", "'a clock time' is not a whole number"},
      {"\"clock_ms\":[250,", "\"clock_ms\":[-1,", "'a clock time' is -1"},
      {"\"clock_end_ms\":[0,350]", "\"clock_end_ms\":[0]", "'clock_end_ms' has 1 items, not 2"},
      {"\"clock\":{\"base\":0.3,", "\"clock\":{", "no field 'base' in the clock"},
      {"\"moves\":0}", "\"moves\":0,\"delay\":1}", "unknown field 'delay' in the clock"},
      {"\"moves\":0}", "\"moves\":1.5}", "'moves' is not a whole number"},
      {",\"clock\":{\"base\":0.3,\"increment\":0.05,\"moves\":0}", "",
       "'move_time' is not a number"},
  };
  for (const auto& d : damaged) {
    std::string text = line;
    const size_t at = text.find(d.from);
    // replace() throws if its position is past the end, so a pattern that no longer occurs has to
    // stop the test here.
    ASSERT_NE(at, std::string::npos) << d.from;
    text.replace(at, d.from.size(), d.to);
    EXPECT_FALSE(record_from_json(text, back, error)) << text;
    EXPECT_NE(error.find(d.error), std::string::npos) << d.error << ": " << error;
  }
}

// What check_record makes of a record's clock: "" for one the referee could have written.
struct RecordCase {
  const char* name;
  std::function<void(GameRecord&)> change;
  const char* error;  // part of the refusal; "" when the record passes
};
// Each change breaks one rule of a record that otherwise passes. A clock may read slightly low
// because times are cut to whole milliseconds: if side 0's moves really took 100.9 and 150.9 ms,
// its clock would be 249.1 and then 148.2, written as 148, while the recorded 100 and 150 give
// 150. So 148 passes, 145 is too low, and 160 is time it could not have had.
const RecordCase kRecordCases[] = {
    {"as played", [](GameRecord&) {}, ""},
    {"a clock a millisecond short, as whole milliseconds may leave it",
     [](GameRecord& r) { r.clockMs[2] = 148; }, ""},
    {"a clock with time it never had", [](GameRecord& r) { r.clockMs[2] = 160; },
     "the clock: move 3 leaves its side 160 ms on the clock, where the times of its moves "
     "leave 150 ms"},
    {"a clock that lost time", [](GameRecord& r) { r.clockMs[2] = 145; },
     "move 3 leaves its side 145 ms"},
    {"no increment counted", [](GameRecord& r) { r.clockMs[1] = 280; },
     "move 2 leaves its side 280 ms"},
    {"a move longer than the clock held",
     [](GameRecord& r) {
       // Side 0 had 250 ms after its first move. The excess is reported as such, although a clock
       // of 0 might look like a plausible result.
       r.moveMs[2] = 1500;
       r.clockMs[2] = 0;
     },
     "move 3 took 1500 ms, more than the 250 ms its side had left"},
    {"a loss on time with time left", [](GameRecord& r) { r.clockEndMs[0] = 5; },
     "the side lost on time with 5 ms on its clock"},
    {"a winner's clock that moved after its move", [](GameRecord& r) { r.clockEndMs[1] = 349; },
     "the winner's clock shows 349 ms at the end"},
    {"a loss on time without the end", [](GameRecord& r) { r.clockEndMs.clear(); },
     "the game lost on time has no clocks at its end"},
    {"clocks at the end of a game that reached the ply cap",
     [](GameRecord& r) {
       // The cap equals the four moves played, so the ending itself is valid and the leftover
       // clockEndMs is what gets refused.
       r.match.maxPlies = 4;
       r.winner = -1;
       r.termination = Termination::kPlyLimit;
     },
     "the game has clocks at its end, but was not lost on time"},
    {"a clock time missing", [](GameRecord& r) { r.clockMs.pop_back(); },
     "3 clock times for 4 moves"},
    {"before the first move: the winner still has the base",
     [](GameRecord& r) {
       r.moves.clear();
       r.moveMs.clear();
       r.clockMs.clear();
       // With no moves made there is no cut time to allow for: the winner must show the full base
       // of 300, and the next case is refused for 297.
       r.clockEndMs = {0, 300};
     },
     ""},
    {"before the first move, a winner's clock that ran",
     [](GameRecord& r) {
       r.moves.clear();
       r.moveMs.clear();
       r.clockMs.clear();
       r.clockEndMs = {0, 297};
     },
     "the winner's clock shows 297 ms"},
    // 2/0.3+0: side 0 300 - 100 = 200, 200 - 150 + 300 = 350; side 1 280, 250 + 300 = 550.
    {"periods",
     [](GameRecord& r) {
       r.match.clock = {true, 0.3, 0, 2};
       r.clockMs = {200, 280, 350, 550};
       r.clockEndMs = {0, 550};
     },
     ""},
    {"a period not counted",
     [](GameRecord& r) {
       r.match.clock = {true, 0.3, 0, 2};
       // Here 50 is 200 - 150, without the 300 that side 0's second move brings.
       r.clockMs = {200, 280, 50, 550};
       r.clockEndMs = {0, 550};
     },
     "move 3 leaves its side 50 ms on the clock, where the times of its moves leave 350 ms"},
    {"clock times without a clock",
     [](GameRecord& r) {
       // The move time and the plain command keep the match valid without a clock, so the refusal
       // has to come from the clock times still in the record.
       r.match.clock = ClockSettings();
       r.match.moveTime = 1;
       r.match.commands[0] = "./a";
     },
     "the game has clock times in a match without a clock"},
    {"a move time beside the clock", [](GameRecord& r) { r.match.moveTime = 1; },
     "the match has a move time beside its clock"},
    {"a clock --tc does not give", [](GameRecord& r) { r.match.clock.base = 0; },
     "the match's clock 0+0.05 is not one --tc gives"},
    {"the clock's placeholders without a clock",
     [](GameRecord& r) {
       r.match.clock = ClockSettings();
       r.match.moveTime = 1;
       r.match.commands[0] = "./a {inc}";
       // Cleared so that the placeholder in the command is the one thing left to refuse.
       r.clockMs.clear();
       r.clockEndMs.clear();
     },
     "the command of A holds {inc} in a match without a clock"},
};

// Every case changes a fresh copy of the good record, so no change carries over to the next.
TEST(RefereeClock, RecordsAreCheckedAgainstTheirClock) {
  for (const RecordCase& c : kRecordCases) {
    GameRecord r = clockedRecord();
    c.change(r);
    std::string error;
    const bool ok = check_record(r, error);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(ok) << c.name << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
}

// Parses args as a command line, putting the program's name in front as argv[0].
bool parse(std::vector<std::string> args, RefereeOptions& o, std::string& error) {
  args.insert(args.begin(), "bt-referee");
  std::vector<const char*> argv;
  // The pointers refer to the strings in args, which must not be changed or resized from here
  // until the parser returns.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_referee_options(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Arguments for a two-game match of A against B. The texts first and second follow the program's
// path in each cmd, so placeholders in them count as program arguments.
std::vector<std::string> match(const std::string& first, const std::string& second,
                               std::vector<std::string> more) {
  const std::string base = binPath("bt-baseline");
  std::vector<std::string> args = {"--engine", "name=A", "cmd=" + base + " " + first,
                                   "--engine", "name=B", "cmd=" + base + " " + second,
                                   "--games",  "2"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(RefereeClock, OptionsOfTheClock) {
  RefereeOptions o;
  std::string error;
  ASSERT_TRUE(
      parse(match("{name} --t {time} --i {inc}", "{moves}", {"--tc", "40/5s+100ms"}), o, error))
      << error;
  EXPECT_TRUE(o.game.clock.enabled);
  EXPECT_EQ(o.game.clock.base, 5.0);
  EXPECT_EQ(o.game.clock.increment, 0.1);
  EXPECT_EQ(o.game.clock.moves, 40);
  EXPECT_EQ(o.game.moveTime, 0.0) << "the clock alone limits a move";
  // The identity keeps the placeholders unfilled, so it depends on the command and control given,
  // not on a single game.
  const MatchIdentity m = match_identity(o);
  EXPECT_EQ(time_control_text(m.clock), "40/5+0.1");
  EXPECT_EQ(m.moveTime, 0.0);
  EXPECT_EQ(m.commands[0], binPath("bt-baseline") + " {name} --t {time} --i {inc}")
      << "the command as given";

  // o still holds the control of the parse above. Without --tc the clock has to be off again and
  // the default move time of 60 s back in force.
  ASSERT_TRUE(parse(match("{name}", "{name}", {}), o, error)) << error;
  EXPECT_FALSE(o.game.clock.enabled);
  EXPECT_EQ(o.game.moveTime, 60.0);
  EXPECT_FALSE(match_identity(o).clock.enabled);

  // The two limits clash in either order, and a --move-time of 60 clashes too although it equals
  // the default: what counts is that the option was given, not its value.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {match("", "", {"--tc", "10", "--move-time", "5"}),
       "--tc and --move-time both limit the engines' time: give one"},
      {match("", "", {"--move-time", "60", "--tc", "1+1"}), "--tc and --move-time"},
      {match("", "", {"--tc", "0+0"}), "not '0+0': the base must be above 0"},
      {match("", "", {"--tc", "10+"}), "not '10+': INC is a time"},
      {match("", "", {"--tc"}), "--tc: 1 required"},
      {match("--time {time}", "", {}),
       "engine A: the command holds {time}, but no --tc gives the time control"},
      {match("", "--inc={inc}", {}), "engine B: the command holds {inc}, but no --tc"},
      {match("x{moves}", "", {}), "engine A: the command holds {moves}, but no --tc"},
  };
  for (const auto& c : refused) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_FALSE(parse(c.args, o, error)) << joined;
    EXPECT_NE(error.find(c.error), std::string::npos) << joined << "\n  error: " << error;
  }
  // A placeholder in the program's path is refused even with --tc present, unlike one in its
  // arguments.
  const std::vector<std::string> inName = {"--engine", "name=A", "cmd=/bin/{time}",
                                           "--engine", "name=B", "cmd=" + binPath("bt-baseline"),
                                           "--games",  "2",      "--tc",
                                           "10"};
  EXPECT_FALSE(parse(inName, o, error));
  EXPECT_NE(error.find("engine A: {time}, {inc} and {moves} belong in the program's arguments"),
            std::string::npos)
      << error;

  const std::string help = referee_usage();
  EXPECT_NE(help.find("--tc"), std::string::npos) << help;
  // The search starts at --tc, so the sentence about bare numbers has to come after that option in
  // the help.
  EXPECT_NE(help.find("a bare number counts seconds", help.find("--tc")), std::string::npos);
}

}  // namespace
