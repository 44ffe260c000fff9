// bt-openings end to end: a small run's file and table, read back by the game's rules; the
// balance check of a file; refusals and a run that keeps too few; number words, outputs that
// would overwrite the run's other files, outputs replaced or written into, and hostile inputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/rules/Notation.h"
#include "support/fifo_ends.h"
#include "support/process.h"

namespace {

// A separator at the very end adds no empty part, so the last row of a table that ends in a
// newline is a real row and `rows.back()` can be used. Separators side by side do give empty
// parts: "f2e3  d2d3" split on a space gives three, the middle one empty. Empty text gives an
// empty list.
std::vector<std::string> splitOn(const std::string& text, char c) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, c);) out.push_back(part);
  return out;
}

// The lines that are neither comments nor blank.
std::vector<std::string> openingLines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : splitOn(text, '\n')) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// The board after the moves by the framework's rules, "" when one is refused.
std::string boardAfter(const std::vector<std::string>& moves) {
  BreakthroughGameState state;
  setup_opening(state);
  std::string bad;
  // A line that ends the game also gives "", so a caller that gets a board knows the moves were
  // legal and that there is still a game to play.
  if (!apply_move_texts(state, moves, bad) || state.Done()) return "";
  std::string board;
  for (int v : state.board) board += static_cast<char>('0' + v);
  // The side to move is part of the key: equal boards with different players to move count as two
  // positions.
  return board + std::to_string(state.turn);
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before a test starts the program that reads it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Options and values alternate, and the thread count must stay the last word, because the first
// test changes it through `args.back()`. That test also repeats these bounds and search sizes in
// its `--check` call and its expectations, so they have to change together.
const std::vector<std::string> kSmall = {
    "--count",     "5", "--nodes",     "20000", "--check-nodes", "40000", "--min-plies", "5",
    "--max-plies", "7", "--min-score", "0.45",  "--max-score",   "0.55",  "--threads",   "2"};

// Three runs are compared: one that writes both files, one with a single thread that writes to
// standard output, and a `--check` of the first run's file. The openings of the first run are the
// reference for the other two.
TEST(BtOpenings, ASmallRunWritesLegalDistinctBalancedOpenings) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = kSmall;
  args.insert(args.end(), {"--output", dir + "/o.txt", "--table", dir + "/t.tsv"});
  const ProgramRun r = runProgram("bt-openings", args, dir, 300.0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("5 openings kept of"), std::string::npos) << r.err;

  const std::string text = readFile(dir + "/o.txt");
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the text begins with "# ".
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  EXPECT_NE(text.find("\n# Made by: bt-openings --count 5 --nodes 20000"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" (commit "), std::string::npos);
  const std::vector<std::string> lines = openingLines(text);
  ASSERT_EQ(lines.size(), 5u) << text;
  std::set<std::string> boards;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::vector<std::string> moves = splitOn(line, ' ');
    EXPECT_GE(moves.size(), 5u);
    EXPECT_LE(moves.size(), 7u);
    const std::string board = boardAfter(moves);
    ASSERT_NE(board, "");
    EXPECT_TRUE(boards.insert(board).second) << "a position twice";
  }

  // The table: every line made, the kept ones in the file's order with scores in the bounds.
  const std::vector<std::string> rows = splitOn(readFile(dir + "/t.tsv"), '\n');
  // The heading and five kept rows make six; lines that were made and then rejected add more.
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0], "index\tplies\tmoves\tfate\tscore\tcheck");
  std::vector<std::string> kept;
  for (size_t i = 1; i < rows.size(); i++) {
    const std::vector<std::string> f = splitOn(rows[i], '\t');
    ASSERT_EQ(f.size(), 6u) << rows[i];
    // The heading takes row 0, so a line's index, counted from 1, equals its row number.
    EXPECT_EQ(f[0], std::to_string(i));
    EXPECT_EQ(f[1], std::to_string(splitOn(f[2], ' ').size()));
    // Only kept rows go on to `std::stod`, which throws on text that is not a number; nothing is
    // assumed about the score columns of a rejected line.
    if (f[3] != "kept") continue;
    kept.push_back(f[2]);
    for (const std::string& score : {f[4], f[5]}) {
      EXPECT_GE(std::stod(score), 0.45) << rows[i];
      EXPECT_LE(std::stod(score), 0.55) << rows[i];
    }
  }
  // Comparing whole lists checks the count, the moves and the order at once.
  EXPECT_EQ(kept, lines);
  // The table ends with the line that filled the count: with two threads at work, no surplus line
  // may be listed after the fifth kept one.
  EXPECT_EQ(splitOn(rows.back(), '\t')[3], "kept");

  // The same run with one thread writes the same openings.
  args = kSmall;
  args.back() = "1";
  const ProgramRun again = runProgram("bt-openings", args, dir, 300.0);
  ASSERT_EQ(again.status, 0) << again.err;
  // Only the openings are compared, since the header quotes the command line and that differs
  // between the two runs.
  EXPECT_EQ(openingLines(again.out), lines);

  // The balance check of the file scores each opening as the run did.
  const ProgramRun check = runProgram(
      "bt-openings",
      {"--check", dir + "/o.txt", "--nodes", "20000", "--check-nodes", "40000", "--min-plies", "5",
       "--max-plies", "7", "--min-score", "0.45", "--max-score", "0.55", "--threads", "3"},
      dir, 300.0);
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("openings 5, distinct positions 5, breaking the rules 0\n"),
            std::string::npos)
      << check.out;
  // The first score range printed starts at the lower bound, 0.45, and the heading repeats the
  // 20000 given as `--nodes`.
  EXPECT_NE(check.out.find("after 20000 moves: 0.45-0.47 "), std::string::npos) << check.out;
  for (size_t i = 1; i < rows.size(); i++) {
    const std::vector<std::string> f = splitOn(rows[i], '\t');
    if (f[3] != "kept") continue;
    // The colon before the moves and the word after them fence in the whole line, so an opening
    // that is only the start of a longer one cannot match the longer one's entry.
    const std::string key = ": " + f[2] + "  score ";
    const size_t at = check.out.find(key);
    ASSERT_NE(at, std::string::npos) << key << check.out;
    double score = -1.0, second = -1.0;
    // Reading starts right behind the key, and a result of 2 means both numbers were there, so a
    // missing second score fails here. The position must have been checked against `npos` first,
    // as it is used as an offset.
    ASSERT_EQ(sscanf(check.out.c_str() + at + key.size(), "%lf  second %lf", &score, &second), 2);
    // Three decimals there, four in the table.
    EXPECT_NEAR(score, std::stod(f[4]), 0.0006) << f[2];
    // Rounding to three decimals moves a value by up to 0.0005 and rounding to four by up to
    // 0.00005, together 0.00055, just under the tolerance. A score of 0.48746 would show as 0.487
    // in one place and 0.4875 in the other.
    EXPECT_NEAR(second, std::stod(f[5]), 0.0006) << f[2];
  }
}

TEST(BtOpenings, TheCheckNamesEachBrokenRule) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/o.txt",
            "# by hand\n"
            "f2e3\tc7d6  d2d3 d6d5\r\n"                         // read as the referee reads it
            "d2d3 d7d6 f2f3\n"                                  // too short
            "d2d3 c7d6 f2e3 d6d5\n"                             // line 2's position
            "a2a3 h7h6 a3a4 h6h5 a4a5 h5h4 a5a6 g7g6 a6b7\n");  // a runner on b7, 9 plies
  const ProgramRun r =
      runProgram("bt-openings",
                 {"--check", dir + "/o.txt", "--nodes", "5000", "--check-nodes", "0"}, dir, 120.0);
  EXPECT_EQ(r.status, 1) << r.err;
  // The tab, the double space and the carriage return of the input are gone: the moves are printed
  // with single spaces between them.
  EXPECT_NE(r.out.find("line 2: f2e3 c7d6 d2d3 d6d5  score "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 3: d2d3 d7d6 f2f3  score "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD: 3 plies, outside 4-8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BAD: the position of line 2\n"), std::string::npos) << r.out;
  // One opening can break several rules; the reasons share a line, joined by a semicolon.
  EXPECT_NE(r.out.find("BAD: 9 plies, outside 4-8; a piece one step from its far row\n"),
            std::string::npos)
      << r.out;
  // With `--check-nodes 0` there is no second search, so no second score may be printed.
  EXPECT_EQ(r.out.find("second"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("openings 4, distinct positions 3, breaking the rules 3\n"),
            std::string::npos)
      << r.out;
}

// Status 2 stands for options that are refused and files that cannot be read or written. Status 1
// stands for a file that was read but whose content is unacceptable, and for a run that keeps
// fewer openings than asked.
TEST(BtOpenings, RefusalsAndShortfalls) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/illegal.txt", "f2e3 c7d6\nf2f4 c7d6\n");
  writeFile(dir + "/empty.txt", "# nothing\n\n");
  // The second line is legal up to its eleventh move, a7b8, which reaches the far row. It is also
  // longer than the default 8 plies, but the expected message is about the end of the game.
  writeFile(dir + "/over.txt", "f2e3\nb2b3 h7h6 b3b4 h6h5 b4b5 h5h4 b5b6 h4h3 b6a7 g7g6 a7b8\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error
  };
  // Each case needs at least two arguments, because the trace prints the first two. The file o.txt
  // is not created in this test, so the "excludes" case also shows that the clash of options is
  // reported rather than the missing file.
  const Case cases[] = {
      {{"--min-plies", "6", "--max-plies", "5"}, 2, "--min-plies is above --max-plies"},
      {{"--min-score", "0.7", "--max-score", "0.6"}, 2, "--min-score is above --max-score"},
      {{"--threads", "0"}, 2, "--threads"},
      {{"--check", dir + "/o.txt", "--count", "3"}, 2, "excludes"},
      {{"--check", dir + "/none.txt"},
       2,
       "cannot read the openings file '" + dir + "/none.txt': No such file or directory\n"},
      {{"--check", dir + "/illegal.txt"}, 1, "illegal.txt:2: move 1 'f2f4' is not legal there\n"},
      {{"--check", dir + "/empty.txt"},
       1,
       "empty.txt: no openings (only blank lines and comments)\n"},
      {{"--check", dir + "/over.txt"},
       1,
       "over.txt:2: move 11 'a7b8' ends the game: an opening must leave a game to play\n"},
      {{"--output", dir + "/no/such/dir/o.txt", "--count", "1", "--nodes", "1000"},
       2,
       "cannot write"},
      // Bounds that no search hits: the lines run out, the file holds what was kept.
      {{"--count", "2", "--nodes", "2000", "--min-score", "0.123", "--max-score", "0.123",
        "--candidates", "3"},
       1,
       "fewer than the 2 asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramRun r = runProgram("bt-openings", c.args, dir, 120.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  const ProgramRun few =
      runProgram("bt-openings",
                 {"--count", "2", "--nodes", "2000", "--check-nodes", "0", "--min-score", "0.123",
                  "--max-score", "0.123", "--candidates", "3"},
                 dir, 120.0);
  EXPECT_TRUE(openingLines(few.out).empty()) << few.out;
  // A shortfall still writes the header with its tally: `--candidates 3` stops the run after three
  // lines, and all three miss the single permitted score.
  EXPECT_NE(few.out.find("# Lines made 3: kept 0, unbalanced 3,"), std::string::npos) << few.out;
}

// A run as small as a run gets: one opening, short searches.
const std::vector<std::string> kTiny = {"--count", "1", "--nodes", "1000", "--check-nodes", "0"};

// The extra words go behind a copy of `kTiny`, so `more` should hold only options that list lacks,
// and the last one passed ends the command line.
std::vector<std::string> tinyWith(std::vector<std::string> more) {
  std::vector<std::string> args = kTiny;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(BtOpenings, NumberOptionsTakeWholeWordsWithinTheirRange) {
  const std::string dir = makeTempDir();
  // The file is a valid opening, so a `--check` case below can only be refused for its option.
  writeFile(dir + "/o.txt", "f2e3 c7d6 d2d3 d6d5\n");
  struct Case {
    std::vector<std::string> args;
    const char* option;  // named in the refusal
  };
  // The word under test must come last with its option just before it, as the trace reads them
  // from the end. Several words have a prefix that a lenient parser would take: "1e6" would become
  // 1 and "0x10" would become 0. Others lie just past a limit: 4294967296 is one more than the
  // largest seed, and 18446744073709551616 is 2 to the 64th, one more than 64 unsigned bits can
  // hold.
  const Case cases[] = {
      // The check's histogram took a NaN bound to an index far outside its buckets.
      {{"--check", dir + "/o.txt", "--min-score", "nan"}, "--min-score"},
      {{"--check", dir + "/o.txt", "--max-score", "NaN"}, "--max-score"},
      {{"--max-score", "inf"}, "--max-score"},
      {{"--min-score", "-inf"}, "--min-score"},
      {{"--min-score", "-0.1"}, "--min-score"},
      {{"--max-score", "1.5"}, "--max-score"},
      {{"--min-score", ""}, "--min-score"},
      {{"--count", "0x10"}, "--count"},
      {{"--count", "0"}, "--count"},
      {{"--nodes", "1e6"}, "--nodes"},
      {{"--nodes", "1000000000001"}, "--nodes"},
      {{"--check-nodes", "100000000000000000000"}, "--check-nodes"},
      {{"--candidates", "18446744073709551616"}, "--candidates"},
      {{"--threads", "+2"}, "--threads"},
      {{"--threads", "65"}, "--threads"},
      {{"--min-plies", " 4"}, "--min-plies"},
      {{"--max-plies", "41"}, "--max-plies"},
      {{"--seed", "-1"}, "--seed"},
      {{"--seed", "4294967296"}, "--seed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " '" + c.args.back() + "'");
    // Small settings besides, so that a word let through shows as a quick run, not a long one.
    std::vector<std::string> args = c.args, small = kTiny;
    small.insert(small.end(), {"--candidates", "1"});
    for (size_t i = 0; i < small.size(); i += 2) {
      const bool excluded =
          c.args[0] == "--check" && (small[i] == "--count" || small[i] == "--candidates");
      // A small setting is added only when the case does not set that option itself, so the word
      // under test is never repeated or replaced. For `--nodes 1e6` this adds `--count`,
      // `--check-nodes` and `--candidates`. Options that `--check` excludes are left out, or the
      // refusal would be for the wrong reason.
      if (std::find(args.begin(), args.end(), small[i]) == args.end() && !excluded) {
        args.insert(args.end(), {small[i], small[i + 1]});
      }
    }
    const ProgramRun r = runProgram("bt-openings", args, dir, 60.0);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The ends of the ranges are taken.
  const ProgramRun ends =
      runProgram("bt-openings",
                 {"--check", dir + "/o.txt", "--min-score", "0", "--max-score", "1", "--nodes",
                  "1000", "--check-nodes", "0", "--seed", "4294967295", "--threads", "64",
                  "--min-plies", "1", "--max-plies", "40"},
                 dir, 60.0);
  EXPECT_EQ(ends.status, 0) << ends.err;
  // The opening has 4 plies, inside 1-40, and the score bounds span 0 to 1, so the widest settings
  // leave no rule for it to break.
  EXPECT_NE(ends.out.find("openings 1, distinct positions 1, breaking the rules 0\n"),
            std::string::npos)
      << ends.out;
}

TEST(BtOpenings, AnOutputIsNeverAnotherFileOfTheRun) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/kept.txt", "keep\n");
  ASSERT_EQ(symlink("kept.txt", (dir + "/link.txt").c_str()), 0);
  // A hard link is a second name for the same file with no link to follow, so comparing resolved
  // paths would not reveal the clash.
  ASSERT_EQ(link((dir + "/kept.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;  // in the refusal
  };
  const Case cases[] = {
      {{"--output", dir + "/kept.txt", "--table", dir + "/kept.txt"}, {"--output", "--table"}},
      {{"--output", dir + "/kept.txt", "--table", dir + "/link.txt"}, {"--output", "--table"}},
      {{"--output", dir + "/hard.txt", "--table", dir + "/kept.txt"}, {"--output", "--table"}},
      {{"--output", dir + "/kept.txt", "--table", dir + "/sub/../kept.txt"},
       {"--output", "--table"}},
      // Two names of a file still to be made.
      {{"--output", dir + "/new.txt", "--table", dir + "/sub/../new.txt"}, {"--output", "--table"}},
      {{"--output", dir + "/sub"}, {"--output", "neither a regular file"}},
      {{"--table", dir + "/sub"}, {"--table", "neither a regular file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[3] : ""));
    const ProgramRun r = runProgram("bt-openings", tinyWith(c.args), dir, 60.0);
    EXPECT_EQ(r.status, 2) << r.err;
    for (const std::string& word : c.named) {
      EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
    }
    // Refused before any line was made or any file written.
    EXPECT_EQ(r.err.find("lines made"), std::string::npos) << r.err;
    // The cases share one directory, so these checks also make sure that each case starts from the
    // same files as the one before.
    EXPECT_EQ(readFile(dir + "/kept.txt"), "keep\n");
    EXPECT_NE(access((dir + "/new.txt").c_str(), F_OK), 0);
    struct stat st;
    // `lstat` looks at the link itself; `stat` would follow it and report the regular file behind
    // it.
    ASSERT_EQ(lstat((dir + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// All three runs use the same search settings, so each must give the same opening whatever kind of
// output it goes to.
TEST(BtOpenings, OutputsReplaceALinkAndGoIntoStreams) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/target.txt", "target\n");
  ASSERT_EQ(symlink("target.txt", (dir + "/planted.txt").c_str()), 0);
  ASSERT_TRUE(makeCharDevice(dir + "/null", 1, 3));
  // Opening a FIFO for writing normally blocks until someone has it open for reading, so the
  // reader has to be in place before the program starts.
  FifoReader fifo(dir + "/fifo");
  ASSERT_TRUE(fifo.ready());
  // Common file systems allow 255 bytes in a name, which leaves five to spare: a temporary name
  // made by adding a longer suffix to this one would be refused.
  const std::string longName = dir + "/" + std::string(250, 'o');
  const std::string oddName = dir + "/o\xff\x1b.txt";

  // A planted link is replaced by the openings; its target stays as it was.
  ProgramRun r = runProgram(
      "bt-openings", tinyWith({"--output", dir + "/planted.txt", "--table", longName}), dir, 120.0);
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/planted.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir + "/target.txt"), "target\n");
  const std::vector<std::string> lines = openingLines(readFile(dir + "/planted.txt"));
  ASSERT_EQ(lines.size(), 1u);
  // The table under a name of 250 bytes: its temporary name fit too.
  EXPECT_EQ(readFile(longName).rfind("index\tplies\tmoves\tfate\tscore\tcheck\n", 0), 0u);

  // Into a FIFO and a device; a name that is no UTF-8 is written, and shown escaped in the
  // file's command line, which stays one comment line.
  r = runProgram("bt-openings", tinyWith({"--output", dir + "/fifo", "--table", dir + "/null"}),
                 dir, 120.0);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(openingLines(fifo.close()), lines);
  ASSERT_EQ(stat((dir + "/null").c_str(), &st), 0);
  // The device must still be a device: it is written into, not replaced by a regular file as the
  // link was.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  r = runProgram("bt-openings", tinyWith({"--output", oddName}), dir, 120.0);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = readFile(oddName);
  EXPECT_EQ(openingLines(text), lines);
  // The doubled backslashes stand for the visible text \xff and \x1b. The newline directly after
  // the name holds because `--output` is the last option given.
  EXPECT_NE(text.find("--output " + dir + "/o\\xff\\x1b.txt\n"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\xff\x1b"), std::string::npos);
  // Checked after the last run, so it covers the temporary files of all three.
  EXPECT_EQ(temporaryNames(dir), "");
}

TEST(BtOpenings, TheCheckReadsItsFileUnderTheLimitsOfAnOpeningsFile) {
  const std::string dir = makeTempDir();
  const std::string opening = "f2e3 c7d6 d2d3 d6d5\n";
  writeFile(dir + "/good.txt", opening);
  ASSERT_EQ(symlink("good.txt", (dir + "/link.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(makeCharDevice(dir + "/zero", 1, 5));
  FifoWriter fifo(dir + "/fifo", "# through a FIFO\n" + opening);
  ASSERT_TRUE(fifo.ready());
  // Past 16 MiB without holding it: a sparse file.
  writeFile(dir + "/big.txt", opening);
  // The size becomes 16777217 bytes, one more than 16 MiB, and the added part reads as zero bytes.
  // That tail has no newline and would also break the line limit, yet the size is what must be
  // reported.
  ASSERT_EQ(truncate((dir + "/big.txt").c_str(), (16 << 20) + 1), 0);
  // The words on the second line are few and short; its 70000 spaces alone take it past 64 KiB,
  // which is 65536 bytes.
  writeFile(dir + "/long.txt", opening + std::string(70000, ' ') + "f2e3\n");
  // A line's text and the file's name are shown escaped: no control byte reaches the terminal.
  writeFile(dir + "/esc\xff.txt", opening + "\x1b[31m\x9b" + "2J f2e3\n");
  const std::string longName = dir + "/" + std::string(250, 'g');
  writeFile(longName, opening);
  struct Case {
    std::string path;
    int status;
    std::string err;  // part of standard error; "" for none at all
  };
  // The first four paths differ only in how the same opening is reached. After them, status 2
  // means the file could not be read within the limits, and status 1, in the last case, that it
  // was read but holds a word that is no move.
  const Case cases[] = {
      {dir + "/good.txt", 0, ""},
      {dir + "/link.txt", 0, ""},
      {dir + "/fifo", 0, ""},
      {longName, 0, ""},
      {dir + "/missing.txt", 2, "'" + dir + "/missing.txt': No such file or directory"},
      {dir + "/sub", 2, "'" + dir + "/sub': is a directory"},
      {dir + "/zero", 2, "'" + dir + "/zero':1: a line longer than the limit of 64 KiB"},
      {dir + "/big.txt", 2, "'" + dir + "/big.txt': larger than the limit of 16 MiB"},
      {dir + "/long.txt", 2, "'" + dir + "/long.txt':2: a line longer than the limit of 64 KiB"},
      {dir + "/esc\xff.txt", 1,
       dir + "/esc\\xff.txt:2: move 1 '\\x1b[31m\\x9b2J' is not a move like f2e3\n"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    const ProgramRun r = runCapped(
        "bt-openings", {"--check", c.path, "--nodes", "1000", "--check-nodes", "0"}, dir, 60.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("openings 1, distinct positions 1, breaking the rules 0\n"),
                std::string::npos)
          << r.out;
    } else {
      // One line, naming the file.
      EXPECT_EQ(r.err.rfind(std::string("bt-openings: ") +
                                (c.status == 2 ? "cannot read the openings file " : ""),
                            0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      // The first newline is also the last character, so the message is exactly one line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(r.err.find_first_of("\x1b\x9b\xff"), std::string::npos);
    }
  }
}

}  // namespace
