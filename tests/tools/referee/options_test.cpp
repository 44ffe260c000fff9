// The referee's command line: a full set of options, defaults, and each kind of refusal;
// refusals end the program with status 2 before any game starts.
#include "tools/referee/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Runs the parser on args as a command line would give them. The program name goes in first,
// because inserting it after the pointers were taken would leave them dangling. The pointers lead
// into this function's own copy of args, which lives until the return. argv carries no null at its
// end, so the count alone bounds it.
bool parse(std::vector<std::string> args, RefereeOptions& o, std::string& error) {
  args.insert(args.begin(), "bt-referee");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_referee_options(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Both commands run the same program but are written differently. A's is bare words with extra
// arguments; B's has its path in single quotes and {name} in double quotes. Tests that compare
// argv with these two therefore check the splitting, the removal of quotes and the filling in of
// {name} together.
std::vector<std::string> engines() {
  return {"--engine", "name=A", "cmd=" + binPath("bt-baseline") + " {name} --seed 1",
          "--engine", "name=B", "cmd='" + binPath("bt-baseline") + "' \"{name}\""};
}

// The extra words follow B's cmd=, so they must begin with an option. A bare word there would be
// read as one more setting of engine B, as the colour=red case of ErrorsTable shows.
std::vector<std::string> with(std::vector<std::string> extra) {
  std::vector<std::string> args = engines();
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Where Defaults checks the same field, the value given here differs from the default, for example
// 4 games at once against 1 and 300 plies against 1000. An option that was read but not stored
// would therefore fail its line below.
TEST(RefereeOptions, FullCommandLine) {
  RefereeOptions o;
  std::string error;
  // The settings of --sprt are words of their own, and the list ends at --max-plies. The three
  // options after it show that a list of settings does not swallow what follows.
  ASSERT_TRUE(parse(with({"--games",           "100",       "--concurrency",    "4",
                          "--move-time",       "2.5",       "--handshake-time", "3",
                          "--results",         "r.jsonl",   "--stderr-dir",     "logs",
                          "--rating-interval", "5",         "--sprt",           "elo0=-5",
                          "elo1=15",           "alpha=0.1", "beta=0.2",         "model=binomial",
                          "--max-plies",       "300",       "--grace",          "0.5",
                          "--stderr-limit",    "1000"}),
                    o, error))
      << error;
  EXPECT_EQ(o.engines[0].name, "A");
  // The command arrives as one word after cmd= and is split here into four, with {name} replaced
  // by the engine's name.
  EXPECT_EQ(o.engines[0].argv,
            (std::vector<std::string>{binPath("bt-baseline"), "A", "--seed", "1"}));
  // The quotes group words and are then dropped: the quoted path and the quoted {name} come out as
  // two plain words, the second already replaced by B.
  EXPECT_EQ(o.engines[1].argv, (std::vector<std::string>{binPath("bt-baseline"), "B"}));
  EXPECT_EQ(o.engines[1].path, binPath("bt-baseline"));
  EXPECT_EQ(o.games, 100);
  EXPECT_EQ(o.concurrency, 4);
  EXPECT_DOUBLE_EQ(o.game.moveTime, 2.5);
  EXPECT_DOUBLE_EQ(o.game.handshakeTime, 3.0);
  EXPECT_DOUBLE_EQ(o.game.grace, 0.5);
  EXPECT_EQ(o.resultsFile, "r.jsonl");
  EXPECT_EQ(o.game.stderrDir, "logs");
  EXPECT_EQ(o.ratingInterval, 5);
  EXPECT_TRUE(o.sprt.enabled);
  EXPECT_DOUBLE_EQ(o.sprt.elo0, -5);
  EXPECT_DOUBLE_EQ(o.sprt.elo1, 15);
  EXPECT_DOUBLE_EQ(o.sprt.alpha, 0.1);
  EXPECT_DOUBLE_EQ(o.sprt.beta, 0.2);
  EXPECT_EQ(o.sprt.model, SprtModel::kBinomial);
  EXPECT_TRUE(o.sprtModelGiven);
  EXPECT_EQ(o.game.maxPlies, 300);
  EXPECT_EQ(o.game.stderrLimit, 1000);
}

// Each time option takes its unit: ms and s, a bare number counting seconds; the values are
// the words' by hand.
TEST(RefereeOptions, TimesTakeTheirUnit) {
  const struct {
    const char* option;
    const char* word;
    double seconds;
    // The field that the option must fill, as a pointer to member, so that one loop can check
    // three different fields of the game settings.
    double GameSettings::*field;
  } cases[] = {
      {"--move-time", "75ms", 0.075, &GameSettings::moveTime},
      {"--move-time", "2s", 2.0, &GameSettings::moveTime},
      {"--move-time", "30", 30.0, &GameSettings::moveTime},
      {"--handshake-time", "1.5s", 1.5, &GameSettings::handshakeTime},
      {"--handshake-time", "2500ms", 2.5, &GameSettings::handshakeTime},
      {"--grace", "0.5s", 0.5, &GameSettings::grace},
      {"--grace", "10ms", 0.01, &GameSettings::grace},
  };
  for (const auto& c : cases) {
    RefereeOptions o;
    std::string error;
    // --games is there because a command of two engines is refused without a number of games. A
    // failed parse ends the test at once, since the field read next would mean nothing.
    ASSERT_TRUE(parse(with({"--games", "2", c.option, c.word}), o, error))
        << c.option << " " << c.word << ": " << error;
    // The comparison is exact, unlike the EXPECT_DOUBLE_EQ of the other tests. 75ms must give the
    // very double that the literal 0.075 gives, so a conversion that is off in the last bit fails
    // here.
    EXPECT_EQ(o.game.*c.field, c.seconds) << c.option << " " << c.word;
  }
}

// The SPRT's model: pairs unless told otherwise, and whether the command named one.
TEST(RefereeOptions, SprtModel) {
  // The last row names the model that is also the default. Its model equals that of the first row
  // and only the given flag differs, so the flag cannot be worked out from the model.
  const struct {
    std::vector<std::string> words;
    SprtModel model;
    bool given;
  } cases[] = {
      {{"--sprt"}, SprtModel::kPentanomial, false},
      {{"--sprt", "elo1=5"}, SprtModel::kPentanomial, false},
      {{"--sprt", "model=binomial"}, SprtModel::kBinomial, true},
      {{"--sprt", "model=pentanomial", "elo0=-3"}, SprtModel::kPentanomial, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--games", "2"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    // Fresh options for each case, so that a model or flag set by one row cannot carry over and
    // make the next row pass.
    RefereeOptions o;
    std::string error;
    ASSERT_TRUE(parse(with(args), o, error)) << error;
    EXPECT_TRUE(o.sprt.enabled);
    EXPECT_EQ(o.sprt.model, c.model) << c.words.back();
    EXPECT_EQ(o.sprtModelGiven, c.given) << c.words.back();
    // The model must also reach the identity of the match, which is built from the options
    // afterwards. For the first two rows that means the default is written into it although no
    // word named it.
    EXPECT_EQ(match_identity(o).sprt.model, c.model);
  }
}

TEST(RefereeOptions, Defaults) {
  // The same options are parsed into three times in this test, so the later checks also need each
  // parse to replace the results file that the one before it left.
  RefereeOptions o;
  std::string error;
  // The shortest command accepted for two engines: the engines and a number of games. What is
  // checked below therefore comes from the parser or from the initial values of the options.
  ASSERT_TRUE(parse(with({"--games", "2"}), o, error)) << error;
  EXPECT_EQ(o.concurrency, 1);
  EXPECT_DOUBLE_EQ(o.game.moveTime, 60.0);
  EXPECT_DOUBLE_EQ(o.game.handshakeTime, 10.0);
  EXPECT_DOUBLE_EQ(o.game.grace, 2.0);
  EXPECT_EQ(o.resultsFile, "results.jsonl");
  EXPECT_EQ(o.ratingInterval, 10);
  EXPECT_FALSE(o.sprt.enabled);
  EXPECT_EQ(o.game.maxPlies, 1000);
  EXPECT_EQ(o.game.stderrLimit, 4194304);
  EXPECT_FALSE(o.show);
  // Resuming appends to the file resumed from unless told otherwise.
  ASSERT_TRUE(parse(with({"--games", "2", "--resume", "old.jsonl"}), o, error)) << error;
  // The test creates no old.jsonl, so parsing has to take the name without needing the file. A
  // missing file to resume from is refused when the program runs, as ProgramRefusesBeforeAnyGame
  // checks.
  EXPECT_EQ(o.resultsFile, "old.jsonl");
  ASSERT_TRUE(
      parse(with({"--games", "2", "--resume", "old.jsonl", "--results", "new.jsonl"}), o, error));
  // An explicit --results wins over the name taken from --resume, so a resumed match can read one
  // file and write another.
  EXPECT_EQ(o.resultsFile, "new.jsonl");
  // Without --shard the match is shard 1 of 1, so the whole match needs no special value such as
  // 0.
  EXPECT_EQ(o.shard, 1);
  EXPECT_EQ(o.shardCount, 1);
}

TEST(RefereeOptions, Shards) {
  RefereeOptions o;
  std::string error;
  // K/N counts from 1: 3/4 is the third of four shards, and 4/4 below is the last one. ErrorsTable
  // has the words just outside, 0/4 and 5/4.
  ASSERT_TRUE(parse(with({"--games", "16", "--shard", "3/4"}), o, error)) << error;
  EXPECT_EQ(o.shard, 3);
  EXPECT_EQ(o.shardCount, 4);
  // Each shard has a results file of its own unless one is named.
  EXPECT_EQ(o.resultsFile, "results-3-of-4.jsonl");
  ASSERT_TRUE(parse(with({"--games", "16", "--shard", "4/4", "--results", "x.jsonl"}), o, error));
  EXPECT_EQ(o.resultsFile, "x.jsonl");
  // --resume also wins over the name made from the shard. Without it, shard 2/4 would write to
  // results-2-of-4.jsonl.
  ASSERT_TRUE(parse(with({"--games", "16", "--shard", "2/4", "--resume", "s2.jsonl"}), o, error));
  EXPECT_EQ(o.resultsFile, "s2.jsonl");
  // One shard of one is the whole match and gets the plain name, not results-1-of-1.jsonl. The
  // options still hold s2.jsonl from the parse before, so an old value left in place would fail
  // here.
  ASSERT_TRUE(parse(with({"--games", "16", "--shard", "1/1"}), o, error));
  EXPECT_EQ(o.resultsFile, "results.jsonl");
  // What a match is comes from the options, in the order given.
  ASSERT_TRUE(parse(with({"--games", "16", "--move-time", "2.5", "--max-plies", "300"}), o, error));
  const MatchIdentity m = match_identity(o);
  EXPECT_EQ(m.names[0], "A");
  // The identity keeps the command as it was typed, with its quotes and {name} unfilled, while the
  // engine's argv holds the split and filled words.
  EXPECT_EQ(m.commands[1], "'" + binPath("bt-baseline") + "' \"{name}\"");
  EXPECT_EQ(m.moveTime, 2.5);
  // --handshake-time was not given, so this is the default. The identity holds the settings in
  // force, not just those named on the command line.
  EXPECT_EQ(m.handshakeTime, 10.0);
  EXPECT_EQ(m.maxPlies, 300);
  EXPECT_FALSE(m.sprt.enabled);
  // --help and --version have to pass on their own, although the same command without them would
  // be refused for having no engines and no games.
  ASSERT_TRUE(parse({"--help"}, o, error));
  EXPECT_TRUE(o.help);
  ASSERT_TRUE(parse({"--version"}, o, error));
  EXPECT_TRUE(o.version);
}

// A file of two openings.
std::string openingsFile() {
  const std::string path = makeTempDir() + "/openings.txt";
  // The stream is a temporary, destroyed at the end of the statement, so the text is written out
  // and the file closed before the parser opens it. The comment and the empty line must not count
  // as openings, which leaves two: one of two moves and one of a single move.
  std::ofstream(path) << "# two openings\nf2e3 c7d6\n\na2a3\n";
  return path;
}

// Engines whose commands hold {opening}, the first also {seed}.
std::vector<std::string> openingEngines(std::vector<std::string> extra) {
  // A's {seed} stands inside a longer word, --seed={seed}, so it has to be found within a word and
  // not just as a word by itself. B has no {seed}, so one engine that uses the seed is enough to
  // make the match seeded.
  std::vector<std::string> args = {
      "--engine", "name=A", "cmd=" + binPath("bt-baseline") + " {name} {opening} --seed={seed}",
      "--engine", "name=B", "cmd=" + binPath("bt-baseline") + " {name} --x {opening}"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RefereeOptions, OpeningsAndSeeds) {
  const std::string file = openingsFile();
  RefereeOptions o;
  std::string error;
  ASSERT_TRUE(parse(openingEngines({"--games", "6", "--openings", file}), o, error)) << error;
  // The moves of a line form one opening, so the file gives a list of two moves and a list of one.
  EXPECT_EQ(o.openings, (std::vector<Opening>{{"f2e3", "c7d6"}, {"a2a3"}}));
  EXPECT_EQ(o.openingOrder, OpeningOrder::kSequential);
  EXPECT_EQ(o.seed, kDefaultSeed);
  EXPECT_TRUE(o.seedUsed);  // {seed} in A's command
  // The placeholders stay in the words until each game.
  EXPECT_EQ(o.engines[0].words, (std::vector<std::string>{binPath("bt-baseline"), "{name}",
                                                          "{opening}", "--seed={seed}"}));
  // argv is filled in only as far as it is the same for the whole match: {name} is replaced, while
  // {opening} and {seed} change from game to game and stay as they are.
  EXPECT_EQ(o.engines[0].argv,
            (std::vector<std::string>{binPath("bt-baseline"), "A", "{opening}", "--seed={seed}"}));
  MatchIdentity m = match_identity(o);
  EXPECT_EQ(m.openingCount, 2u);
  // The identity holds the number of openings and their digest in place of the moves. The digest
  // is taken over the parsed openings, so comments and blank lines in the file do not change it.
  EXPECT_EQ(m.openingDigest, openings_digest(o.openings));
  EXPECT_EQ(m.openingOrder, OpeningOrder::kSequential);
  EXPECT_TRUE(m.seeded);
  // The default seed goes into the identity just as a given one does, because A's command uses it.
  EXPECT_EQ(m.seed, kDefaultSeed);

  // The seed is 2^64 - 1, the highest allowed. It passes through the options and the identity
  // unchanged only if it is kept as an unsigned 64-bit number on the way: a signed one could not
  // hold it and a double would round it.
  ASSERT_TRUE(parse(openingEngines({"--games", "6", "--openings", file, "--opening-order", "random",
                                    "--seed", "18446744073709551615"}),
                    o, error))
      << error;
  EXPECT_EQ(o.openingOrder, OpeningOrder::kRandom);
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  m = match_identity(o);
  EXPECT_EQ(m.openingOrder, OpeningOrder::kRandom);
  EXPECT_EQ(m.seed, 18446744073709551615ULL);

  // Without --openings, {seed} alone; without either, no seed in what the match is.
  ASSERT_TRUE(
      parse({"--engine", "name=A", "cmd=" + binPath("bt-baseline") + " {name} {seed}", "--engine",
             "name=B", "cmd=" + binPath("bt-baseline"), "--games", "2", "--seed", "0"},
            o, error))
      << error;
  m = match_identity(o);
  EXPECT_EQ(m.openingCount, 0u);
  EXPECT_TRUE(m.seeded);
  // 0 is a seed like the others. Whether a seed matters is told by the seeded flag, so 0 must not
  // be taken for a seed that was not given.
  EXPECT_EQ(m.seed, 0u);
  ASSERT_TRUE(parse(with({"--games", "2"}), o, error)) << error;
  // The options still held a seed and, earlier, openings. After a command with neither placeholder
  // nor --openings, the identity must show no trace of them.
  m = match_identity(o);
  EXPECT_FALSE(m.seeded);
  EXPECT_EQ(m.openingCount, 0u);
  EXPECT_TRUE(o.openings.empty());
  // The random order decides with the seed even where no command holds {seed}.
  ASSERT_TRUE(parse({"--engine", "name=A", "cmd=" + binPath("bt-baseline") + " {opening}",
                     "--engine", "name=B", "cmd=" + binPath("bt-baseline") + " {opening}",
                     "--games", "2", "--openings", file, "--opening-order", "random"},
                    o, error))
      << error;
  EXPECT_TRUE(match_identity(o).seeded);
}

TEST(RefereeOptions, OpeningAndSeedRefusals) {
  const std::string base = binPath("bt-baseline");
  const std::string file = openingsFile();
  const std::string dir = makeTempDir();
  const std::string bad = dir + "/bad.txt";
  std::ofstream(bad) << "# header\nf2e3\nf2e3 c7c5\n";
  // --openings and {opening} need each other, and --opening-order needs --openings. --seed needs
  // something to decide, either a {seed} in a command or the random order; the engines of with()
  // have no {seed}, so --seed 5 is refused there. 18446744073709551616 is 2^64, one past the
  // highest seed. The last two rows give a path that does not exist and a path that is a
  // directory.
  const struct {
    std::vector<std::string> args;
    std::string message;  // part of the error
  } cases[] = {
      {with({"--games", "2", "--openings", file}),
       "engine A: with --openings every engine command must hold {opening}"},
      {{"--engine", "name=A", "cmd=" + base + " {opening}", "--engine", "name=B", "cmd=" + base,
        "--games", "2", "--openings", file},
       "engine B: with --openings every engine command must hold {opening}"},
      {openingEngines({"--games", "2"}),
       "engine A: the command holds {opening}, but no --openings gives the openings"},
      {with({"--games", "2", "--opening-order", "random"}),
       "--opening-order orders the openings of --openings, which is not given"},
      {openingEngines({"--games", "2", "--openings", file, "--opening-order", "shuffled"}),
       "--opening-order takes sequential or random, not 'shuffled'"},
      {openingEngines({"--games", "2", "--openings", file, "--opening-order", ""}),
       "--opening-order takes sequential or random, not ''"},
      {with({"--games", "2", "--seed", "5"}), "--seed decides nothing here"},
      {openingEngines({"--games", "2", "--openings", file, "--seed", "-1"}),
       "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
      {openingEngines({"--games", "2", "--openings", file, "--seed", "18446744073709551616"}),
       "--seed takes a whole number"},
      {openingEngines({"--games", "2", "--openings", file, "--seed", "0x10"}),
       "--seed takes a whole number"},
      {{"--engine", "name=A", "cmd=" + base + "{seed}", "--engine", "name=B", "cmd=" + base,
        "--games", "2"},
       "engine A: {opening} and {seed} belong in the program's arguments"},
      {openingEngines({"--games", "2", "--openings", bad}),
       bad + ":3: move 2 'c7c5' is not legal there"},
      {openingEngines({"--games", "2", "--openings", bad + "x"}),
       "cannot read the openings file '" + bad + "x': No such file or directory"},
      {openingEngines({"--games", "2", "--openings", dir}),
       "cannot read the openings file '" + dir + "': is a directory"},
  };
  for (const auto& c : cases) {
    RefereeOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.message;
    // The message is looked for anywhere in the error, so a row can give just its telling part.
    // Where a row gives only the option's name, the rest of the wording is free to change.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.message << "\n  error: " << error;
  }
}

struct ErrorCase {
  std::vector<std::string> args;
  const char* message;  // part of the error
};

TEST(RefereeOptions, ErrorsTable) {
  const std::string base = binPath("bt-baseline");
  // Three engines running the same program, told apart by name alone. Past two engines the rules
  // change: --rounds sets the number of games, --anchor is allowed, and --games and --sprt are
  // refused.
  const auto three = [&base](std::vector<std::string> more) {
    std::vector<std::string> args = {"--engine", "name=A", "cmd=" + base,
                                     "--engine", "name=B", "cmd=" + base,
                                     "--engine", "name=C", "cmd=" + base};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Three engines make 3 pairings of 2 games, so 400000000 rounds are 2400000000 games. That is
  // past the limit of 1000000000 and also past a 32-bit int, so the product has to be formed in a
  // wider type for the message to show it. Of the two names refused as text, N\xe9 is not valid
  // UTF-8, while C\xc2\x9b is valid but holds a control character, U+009B.
  const std::vector<ErrorCase> cases = {
      {with({}), "--games is needed"},
      {with({"--games", "0"}), "--games: needs a whole number from 1 to 1000000000, not '0'"},
      {with({"--games", "ten"}), "--games: needs a whole number"},
      {with({"--games"}), "--games: 1 required"},
      {with({"--games", "--show"}), "--games: needs a whole number"},
      {with({"--games", "2", "--concurrency", "0"}), "--concurrency"},
      {with({"--games", "2", "--move-time", "-1"}),
       "--move-time: needs a positive number of seconds up to 1e6 (or 750ms, 1.5s), not '-1'"},
      {with({"--games", "2", "--move-time", "nan"}), "--move-time: needs a positive"},
      {with({"--games", "2", "--handshake-time", "0"}), "--handshake-time: needs a positive"},
      {with({"--games", "2", "--rating-interval", "-3"}), "--rating-interval"},
      {with({"--games", "2", "--max-plies", "0"}), "--max-plies"},
      {with({"--games", "2", "--stderr-limit", "-1"}), "--stderr-limit: needs a whole number"},
      {with({"--games", "2", "--stderr-limit", "2000000000"}),
       "--stderr-limit: needs a whole number from 0 to 1000000000, not '2000000000'"},
      {with({"--games", "2", "--frobnicate"}), "not expected: --frobnicate"},
      {with({"--games", "2", "--games", "3"}), "--games: At Most 1"},
      {with({"--games", "2", "--sprt", "elo0=10", "elo1=0"}), "elo1 must be greater"},
      {with({"--games", "2", "--sprt", "alpha=0"}), "alpha and beta"},
      {with({"--games", "2", "--sprt", "gamma=1"}), "unknown setting 'gamma'"},
      {with({"--games", "2", "--sprt", "elo0=x"}), "--sprt takes"},
      {with({"--games", "2", "--sprt", "model=trinomial"}), "--sprt: unknown model 'trinomial'"},
      {with({"--games", "2", "--sprt", "model="}), "--sprt: unknown model ''"},
      {with({"--games", "2", "--show", "--concurrency", "2"}), "--show"},
      {with({"--games", "2", "--shard", "0/4"}), "--shard needs K/N with 1 <= K <= N, not '0/4'"},
      {with({"--games", "2", "--shard", "5/4"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "1/0"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "4"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "1/"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "/4"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "1/4x"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "1/2/3"}), "--shard needs K/N"},
      {with({"--games", "2", "--shard", "-1/4"}), "--shard needs K/N"},
      {{"--engine", "name=A", "cmd=" + base, "--games", "2"}, "two engines or more are needed"},
      {{"--engine", "name=A", "cmd=" + base, "--tournament", "gauntlet", "--rounds", "2"},
       "two engines or more are needed"},
      {three({"--rounds", "2", "--tournament", "swiss"}),
       "--tournament takes roundrobin or gauntlet, not 'swiss'"},
      {three({"--rounds", "0"}), "--rounds: needs a whole number from 1 to 1000000000, not '0'"},
      {three({"--games", "6"}), "with more than two engines --rounds sets the games"},
      {with({"--games", "2", "--rounds", "1"}), "--games and --rounds both set the number"},
      {three({"--rounds", "400000000"}), "makes 2400000000 games, past the limit"},
      {three({"--rounds", "1", "--anchor", "D"}), "--anchor names no engine of the match: 'D'"},
      {with({"--games", "2", "--anchor", "A"}), "a match of two engines has no ratings"},
      {three({"--rounds", "1", "--sprt"}), "a match of 3 engines has no SPRT"},
      {{"--engine", "name=A", "cmd=" + base, "--engine", "name=B", "cmd=" + base, "--engine",
        "name=A", "cmd=" + base, "--rounds", "1"},
       "two engines are called 'A'"},
      {{"--engine", "name=A", "cmd=" + base, "--engine", "name=A", "cmd=" + base, "--games", "2"},
       "both engines are called 'A'"},
      {{"--engine", "name=A", "--engine", "name=B", "cmd=" + base, "--games", "2"},
       "needs both name=NAME and cmd=COMMAND"},
      {{"--engine", "name=A", "cmd=" + base, "colour=red", "--games", "2"}, "unknown setting"},
      {{"--engine", "name=A", "cmd=" + base, "oops", "--games", "2"}, "takes name=NAME"},
      {{"--engine", "name=A B", "cmd=" + base, "--engine", "name=B", "cmd=" + base}, "one word"},
      {{"--engine", "name=A", "cmd=", "--engine", "name=B", "cmd=" + base, "--games", "2"},
       "the command is empty"},
      {{"--engine", "name=A", "cmd=  ", "--engine", "name=B", "cmd=" + base, "--games", "2"},
       "the command is empty"},
      {{"--engine", "name=A", "cmd=" + base + " 'x", "--engine", "name=B", "cmd=" + base, "--games",
        "2"},
       "unterminated single quote"},
      {{"--engine", "name=A", "cmd=/no/such/engine {name}", "--engine", "name=B", "cmd=" + base,
        "--games", "2"},
       "is not an executable file"},
      {{"--engine", "name=A", "cmd=no-such-engine-in-path", "--engine", "name=B", "cmd=" + base,
        "--games", "2"},
       "not found in PATH"},
      // Names go into the records and the report as text.
      {{"--engine", "name=N\xe9", "cmd=" + base, "--engine", "name=B", "cmd=" + base, "--games",
        "2"},
       "engine name 'N\\xe9' cannot be used: names are UTF-8 text"},
      {{"--engine", "name=C\xc2\x9b", "cmd=" + base, "--engine", "name=B", "cmd=" + base, "--games",
        "2"},
       "engine name 'C\\xc2\\x9b' cannot be used"},
  };
  for (const ErrorCase& c : cases) {
    RefereeOptions o;
    std::string error;
    std::string joined;
    // Many rows share the start of their message, so a failure prints the whole command to show
    // which row it was.
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_FALSE(parse(c.args, o, error)) << joined;
    EXPECT_NE(error.find(c.message), std::string::npos) << joined << "\n  error: " << error;
  }
}

// Every number of the command line is a whole decimal word within its range: no sign, no other
// base, nothing that overflows on the way, no NaN or infinity; the ends of each range pass.
TEST(RefereeOptions, NumbersAreDecimalWordsWithinTheirRange) {
  const std::string base = binPath("bt-baseline");
  // {seed} in a command, so that --seed is used.
  const std::vector<std::string> seeded = {
      "--engine", "name=A", "cmd=" + base + " {name} --seed {seed}",
      "--engine", "name=B", "cmd=" + base + " {name}"};
  // 18446744073709551616 is 2^64 and would wrap to 0 in 64 bits, a value that --seed,
  // --stderr-limit and --rating-interval accept, so overflow has to be noticed while reading. The
  // sign, the leading space and the 0x prefix are forms that the C library's number functions can
  // take, so using one of them alone would let these words through.
  const std::vector<std::string> wholeWords = {
      "-1", "+1", "18446744073709551616", "100000000000000000000", "", "0x10", "nan", "1e3", " 5",
  };
  const struct {
    const char* option;
    std::vector<std::string> words;  // refused, beside wholeWords for a whole-number option
    // Says whether wholeWords apply as well. They cannot be used for the options that take
    // seconds, where a word with an exponent is allowed: 1e6 is the highest value in the row of
    // --grace.
    bool whole;
    // Both ends are themselves accepted. The refused words hold the nearest whole number outside
    // where there is one to try, as with 256 and 257 for --concurrency.
    std::string lowest, highest;
  } cases[] = {
      {"--games", {"0", "1000000001"}, true, "1", "1000000000"},
      {"--concurrency", {"0", "257"}, true, "1", "256"},
      {"--max-plies", {"0"}, true, "1", "1000000000"},
      {"--stderr-limit", {"1000000001"}, true, "0", "1000000000"},
      {"--rating-interval", {"1000000001"}, true, "0", "1000000000"},
      {"--seed", {}, true, "0", "18446744073709551615"},
      {"--move-time",
       {"0", "-1", "0x10", "nan", "inf", "", "1e7", "1min", "2S", "-1s", "nans"},
       false,
       "1ms",
       "1000000s"},
      {"--handshake-time", {"0", "0x1p3", "infinity"}, false, "0.5", "1000000"},
      {"--grace", {"-0", "NaN"}, false, "0.001", "1e6"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> refused = c.words;
    if (c.whole) refused.insert(refused.end(), wholeWords.begin(), wholeWords.end());
    for (const std::string& word : refused) {
      std::vector<std::string> args = seeded;
      args.insert(args.end(), {"--games", "2", c.option, word});
      RefereeOptions o;
      std::string error;
      EXPECT_FALSE(parse(args, o, error)) << c.option << " '" << word << "'";
      // The error must name the option at fault, since a command line holds several numbers.
      EXPECT_NE(error.find(c.option), std::string::npos)
          << c.option << " '" << word << "': " << error;
    }
    // The ends are tried against the parser alone, so it does not matter that 256 games at once
    // are asked for in a match of 2, or that a move may take 1000000 seconds.
    for (const std::string& word : {c.lowest, c.highest}) {
      std::vector<std::string> args = seeded;
      // --games may be given just once, so the usual --games 2 is left out when --games is the
      // option being tried.
      if (std::string(c.option) != "--games") args.insert(args.end(), {"--games", "2"});
      args.insert(args.end(), {c.option, word});
      RefereeOptions o;
      std::string error;
      EXPECT_TRUE(parse(args, o, error)) << c.option << " '" << word << "': " << error;
    }
  }
  // The words inside --shard and --sprt.
  const struct {
    // 18446744073709551617 is 2^64 + 1. Wrapped to 64 bits it would be 1, and
    // 1/18446744073709551617 would pass as the valid shard 1/1. In the same way 1e999 is beyond
    // the range of a double and would become infinity if overflow were not checked.
    std::vector<std::string> words;
    const char* message;
  } inside[] = {
      {{"--shard", "-1/2"}, "--shard needs K/N"},
      {{"--shard", "1/18446744073709551617"}, "--shard needs K/N"},
      {{"--shard", "1/100000000000000000000"}, "--shard needs K/N"},
      {{"--shard", "0x1/2"}, "--shard needs K/N"},
      {{"--shard", "+1/2"}, "--shard needs K/N"},
      {{"--shard", ""}, "--shard needs K/N"},
      {{"--shard", "1/1000000001"}, "--shard needs K/N"},
      {{"--sprt", "elo0=nan"}, "--sprt takes"},
      {{"--sprt", "elo1=inf"}, "--sprt takes"},
      {{"--sprt", "elo1=0x10"}, "--sprt takes"},
      {{"--sprt", "elo1="}, "--sprt takes"},
      {{"--sprt", "elo1=1e999"}, "--sprt takes"},
      {{"--sprt", "alpha= 0.1"}, "--sprt takes"},
  };
  for (const auto& c : inside) {
    std::vector<std::string> args = seeded;
    args.insert(args.end(), {"--games", "2"});
    args.insert(args.end(), c.words.begin(), c.words.end());
    RefereeOptions o;
    std::string error;
    EXPECT_FALSE(parse(args, o, error)) << c.words.back();
    EXPECT_NE(error.find(c.message), std::string::npos) << c.words.back() << ": " << error;
  }
  RefereeOptions o;
  std::string error;
  std::vector<std::string> args = seeded;
  // The largest shard number and count together. There are only 8 games, so the parser does not
  // ask that each shard have a game to play.
  args.insert(args.end(), {"--games", "8", "--shard", "1000000000/1000000000", "--seed",
                           "18446744073709551615"});
  ASSERT_TRUE(parse(args, o, error)) << error;
  EXPECT_EQ(o.shard, 1000000000);
  EXPECT_EQ(o.seed, UINT64_MAX);
}

// Refusals through the program: status 2, a message, and no game started.
TEST(RefereeOptions, ProgramRefusesBeforeAnyGame) {
  const std::string dir = makeTempDir();
  const std::string base = binPath("bt-baseline");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--games", "2", "--engine", "name=A", "cmd=/no/such/engine", "--engine", "name=B",
        "cmd=" + base},
       "cannot start the command"},
      {{"--games", "2", "--engine", "name=A", "cmd=" + base, "--engine", "name=B", "cmd=" + base,
        "--results", dir + "/no/such/dir/results.jsonl", "--stderr-dir", dir + "/logs"},
       "cannot write the results file"},
      {{"--games", "2", "--engine", "name=A", "cmd=" + base, "--engine", "name=B", "cmd=" + base,
        "--results", dir + "/r.jsonl", "--stderr-dir", dir + "/r.jsonl/x"},
       "--stderr-dir"},
      {{"--games", "2", "--engine", "name=A", "cmd=" + base, "--engine", "name=B", "cmd=" + base,
        "--resume", dir + "/missing.jsonl", "--stderr-dir", dir + "/logs"},
       "--resume"},
      {{"--games", "x"}, "--games: needs a whole number from 1 to 1000000000, not 'x'"},
      // An openings file is read, and refused by its line, before anything else is set up.
      {{"--games", "2", "--engine", "name=A", "cmd=" + base + " {opening}", "--engine", "name=B",
        "cmd=" + base + " {opening}", "--openings", dir + "/openings.txt", "--results",
        dir + "/r.jsonl", "--stderr-dir", dir + "/logs"},
       "openings.txt:2: move 1 'e7e6' is not legal there"},
  };
  { std::ofstream(dir + "/openings.txt") << "e2e3\ne7e6\n"; }
  // The results file for the stderr-dir case must exist as a file to block the directory.
  { std::ofstream(dir + "/r.jsonl") << ""; }
  for (const auto& c : cases) {
    std::vector<std::string> argv = {binPath("bt-referee")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess child(argv, dir);
    // The output is read to its end before the wait, because a child that fills a pipe nobody
    // reads would block and never exit.
    const std::string out = child.readAll(30.0);
    EXPECT_EQ(child.wait(30.0), 2) << c.message;
    const std::string err = child.readStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The status and the message alone would not show that the refusal came first, so the output
    // is also searched for the line of a started game.
    EXPECT_EQ(out.find("Started game"), std::string::npos) << out;
  }
  // Two of the rows name r.jsonl as their results file. It must still be empty after all the runs,
  // so a refused command leaves no record behind.
  EXPECT_EQ(readFile(dir + "/r.jsonl"), "");
}

TEST(RefereeOptions, HelpDocumentsEveryOption) {
  // No engines or games are given, and the status must be 0: asking for help is not a refusal. The
  // text is looked for in the standard output, not among the errors.
  ChildProcess child({binPath("bt-referee"), "--help"});
  const std::string out = child.readAll(30.0);
  EXPECT_EQ(child.wait(30.0), 0);
  // The list is kept by hand, so a new option is checked only once its name is added here. Beside
  // options it holds the settings of --engine and --sprt, the placeholders and a few phrases that
  // the help has to explain.
  for (const char* option : {"--engine",
                             "name=",
                             "cmd=",
                             "{name}",
                             "--games",
                             "--concurrency",
                             "--move-time",
                             "--handshake-time",
                             "--results",
                             "--stderr-dir",
                             "--rating-interval",
                             "--resume",
                             "--sprt",
                             "elo0=",
                             "--show",
                             "--max-plies",
                             "--grace",
                             "--shard",
                             "'#'",
                             "--openings",
                             "--opening-order",
                             "sequential|random",
                             "--seed",
                             "{opening}",
                             "{seed}",
                             "splitmix64",
                             "left the opening",
                             "Exit status"}) {
    EXPECT_NE(out.find(option), std::string::npos) << option;
  }
}

}  // namespace

// --rounds N: each round plays every pairing of the tournament once each way.
TEST(RefereeOptions, RoundsCountTheGamesOfEveryPairing) {
  const std::string base = binPath("bt-baseline");
  struct Case {
    int engines;
    const char* tournament;  // "" for the default
    const char* rounds;
    int games;
  };
  // A round robin of n engines has n(n-1)/2 pairings and a gauntlet, one engine against each of
  // the others, n-1; each pairing plays 2 games a round. Five engines over 10 rounds make 10 * 2 *
  // 10 = 200 games, or 4 * 2 * 10 = 80 as a gauntlet. With two engines both have a single pairing,
  // so 3 rounds make 6 games either way.
  const Case cases[] = {
      {2, "", "3", 6},           {2, "gauntlet", "3", 6},
      {3, "", "2", 12},          {4, "roundrobin", "1", 12},
      {4, "gauntlet", "1", 6},   {5, "", "10", 200},
      {5, "gauntlet", "10", 80},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (int e = 0; e < c.engines; e++) {
      // The names are numbered because two engines of the same name are refused, while the same
      // program may serve for all of them.
      args.insert(args.end(), {"--engine", "name=E" + std::to_string(e), "cmd=" + base});
    }
    args.insert(args.end(), {"--rounds", c.rounds});
    // An empty name leaves the option out altogether, which tests the default. Passing the empty
    // word would instead be a value that is neither roundrobin nor gauntlet.
    if (*c.tournament != '\0') args.insert(args.end(), {"--tournament", c.tournament});
    RefereeOptions o;
    std::string error;
    ASSERT_TRUE(parse(args, o, error)) << error;
    EXPECT_EQ(o.games, c.games) << c.engines << " " << c.tournament;
    EXPECT_EQ(o.engines.size(), static_cast<size_t>(c.engines));
    const MatchIdentity m = match_identity(o);
    EXPECT_EQ(m.names.size(), static_cast<size_t>(c.engines));
    // Rows without a tournament must come out as a round robin. For two engines this is the only
    // check that tells the two kinds apart, since their numbers of games are equal.
    EXPECT_EQ(m.tournament, std::string(c.tournament) == "gauntlet" ? Tournament::kGauntlet
                                                                    : Tournament::kRoundRobin);
  }
}
