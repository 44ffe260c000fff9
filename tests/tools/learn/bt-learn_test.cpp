// bt-learn end to end: features that never overwrite the records, outputs replaced or written
// into, records, features, weights and predictions read under their limits with their text shown
// escaped, and the check's numbers taken from 0 to 1 only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fifo_ends.h"
#include "support/process.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The opening position: seat 0 on rows 1 and 2, seat 1 on rows 7 and 8, seat 0 to move. Its 22
// moves: two from each corner pawn, three from each of the six between.
const std::string kStart = std::string(16, 'w') + std::string(32, '.') + std::string(16, 'b');
constexpr int kStartMoves = 22;
const std::string kRecord = kStart + " 0 0 0.5 f2e3 f2e3:10 a2a3:5\n";
// After f2e3: f2 (square 13) empty, e3 (square 20) taken; seat 1 to move.
const std::string kAfterF2E3Record = std::string(13, 'w') + ".ww....w" + std::string(27, '.') +
                                     std::string(16, 'b') + " 1 0 0.4 c7d6 c7d6:8 h7h6:2\n";

// The summary line of a run over records of the opening alone.
std::string summary(int records, const std::string& out) {
  char repeated[32];
  snprintf(repeated, sizeof repeated, "%.1f%%", 100.0 * (records - 1) / records);
  return std::to_string(records) + " records, 1 positions (" + repeated +
         " of the records repeat a position; the most repeated one " + std::to_string(records) +
         " times) -> " + out + "\n";
}

// A predictions line for the opening: value, then the same probability for every move.
std::string predictionLine(const std::string& index, const std::string& value,
                           const std::string& probability, int moves = kStartMoves) {
  std::string line = index + " " + value;
  for (int i = 0; i < moves; i++) line += " " + probability;
  return line + "\n";
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

TEST(BtLearn, TheFeaturesNeverOverwriteTheRecords) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/rec.txt", kRecord);
  ASSERT_EQ(symlink("rec.txt", (dir + "/link.txt").c_str()), 0);
  ASSERT_EQ(link((dir + "/rec.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{dir + "/rec.txt", "--out", dir + "/rec.txt"},
       "--out: '" + dir + "/rec.txt' is also the input records '" + dir + "/rec.txt'"},
      {{dir + "/rec.txt", "--out", dir + "/link.txt"}, "is also the input records"},
      {{dir + "/rec.txt", "--out", dir + "/hard.txt"}, "is also the input records"},
      {{dir + "/rec.txt", "--out", dir + "/sub/../rec.txt"}, "is also the input records"},
      {{dir + "/link.txt", "--out", dir + "/rec.txt"}, "is also the input records"},
      {{dir + "/rec.txt", "--out", dir + "/sub"},
       "--out: '" + dir + "/sub' is neither a regular file, a FIFO nor a character device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " --out " + c.args[2]);
    std::vector<std::string> args = {"features"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = runProgram("bt-learn", args, dir, 30.0);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir + "/rec.txt"), kRecord);
  }
  // One file given twice as records is read twice.
  const ProgramRun twice = runProgram(
      "bt-learn", {"features", dir + "/rec.txt", dir + "/link.txt", "--out", dir + "/f.bin"}, dir,
      30.0);
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out, summary(2, dir + "/f.bin"));
}

TEST(BtLearn, TheFeaturesReplaceALinkAndGoIntoStreams) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/rec.txt", kRecord);
  writeFile(dir + "/target.bin", "target\n");
  ASSERT_EQ(symlink("target.bin", (dir + "/planted.bin").c_str()), 0);
  ASSERT_TRUE(makeCharDevice(dir + "/null", 1, 3));
  FifoReader fifo(dir + "/fifo");
  ASSERT_TRUE(fifo.ready());
  const std::string header = "bt-features 1 bt-model ";
  const std::string longName = dir + "/" + std::string(250, 'f');
  const std::string oddName = dir + "/f\xff\x1b.bin";

  const ProgramRun planted = runProgram(
      "bt-learn", {"features", dir + "/rec.txt", "--out", dir + "/planted.bin"}, dir, 30.0);
  ASSERT_EQ(planted.status, 0) << planted.err;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/planted.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(dir + "/target.bin"), "target\n");
  const std::string features = readFile(dir + "/planted.bin");
  EXPECT_EQ(features.rfind(header, 0), 0u);

  for (const std::string& out : {dir + "/fifo", dir + "/null", longName}) {
    SCOPED_TRACE(out.substr(dir.size()));
    const ProgramRun r =
        runProgram("bt-learn", {"features", dir + "/rec.txt", "--out", out}, dir, 30.0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary(1, out));
  }
  EXPECT_EQ(fifo.close(), features);
  ASSERT_EQ(stat((dir + "/null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(readFile(longName), features);

  // A name that is no UTF-8 is written, and shown escaped.
  const ProgramRun odd =
      runProgram("bt-learn", {"features", dir + "/rec.txt", "--out", oddName}, dir, 30.0);
  EXPECT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.out, summary(1, dir + "/f\\xff\\x1b.bin"));
  EXPECT_EQ(readFile(oddName), features);
  EXPECT_EQ(temporaryNames(dir), "");
}

TEST(BtLearn, RecordsAreReadUnderTheLimitsOfARecordsFile) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/rec.txt", kRecord);
  ASSERT_EQ(symlink("rec.txt", (dir + "/link.txt").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(makeCharDevice(dir + "/zero", 1, 5));
  FifoWriter fifo(dir + "/fifo", kRecord);
  ASSERT_TRUE(fifo.ready());
  writeFile(dir + "/long.txt",
            kRecord + kStart + " 0 0 0.5 f2e3" + std::string((1 << 20) + 10, ' ') + "f2e3:1\n");
  // A record's word and the file's name are shown escaped: no control byte reaches the terminal.
  writeFile(dir + "/esc\xff.txt", kRecord + "\n" + kStart + " 0 \x1b[31m\x9b 0.5 f2e3 f2e3:1\n");
  // More records than one piece of a read holds, lines across the pieces' edges.
  std::string many;
  for (int i = 0; i < 1000; i++) many += kRecord;
  ASSERT_GT(many.size(), 64u << 10);
  writeFile(dir + "/many.txt", many);
  // Lines of blanks are skipped, and a last line without its newline is a record.
  writeFile(dir + "/blanks.txt",
            "\n \t\r\n" + kRecord + "\r\n" + kRecord.substr(0, kRecord.size() - 1));
  // The line numbers count the blank lines.
  writeFile(dir + "/late.txt", "\n\n" + kRecord + "\t\n" + kStart + " 0 0 0.5\n");
  struct Case {
    std::string path;
    int status;
    std::string err;  // part of standard error; "" for a run that reads the records
    int records;
  };
  const Case cases[] = {
      {dir + "/link.txt", 0, "", 1},
      {dir + "/fifo", 0, "", 1},
      {dir + "/many.txt", 0, "", 1000},
      {dir + "/blanks.txt", 0, "", 2},
      {dir + "/late.txt", 1, dir + "/late.txt:5: fewer than five fields\n", 0},
      {dir + "/missing.txt", 2, "'" + dir + "/missing.txt': No such file or directory", 0},
      {dir + "/sub", 2, "'" + dir + "/sub': is a directory", 0},
      {dir + "/zero", 2, "'" + dir + "/zero':1: a line longer than the limit of 1 MiB", 0},
      {dir + "/long.txt", 2, "'" + dir + "/long.txt':2: a line longer than the limit of 1 MiB", 0},
      {dir + "/esc\xff.txt", 1, dir + "/esc\\xff.txt:3: the winner '\\x1b[31m\\x9b' is no seat\n",
       0},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    const ProgramRun r =
        runCapped("bt-learn", {"features", c.path, "--out", dir + "/f.bin"}, dir, 30.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, summary(c.records, dir + "/f.bin"));
      continue;
    }
    EXPECT_EQ(
        r.err.rfind(
            std::string("bt-learn: ") + (c.status == 2 ? "cannot read the records file " : ""), 0),
        0u)
        << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_EQ(r.err.find_first_of("\x1b\x9b\xff"), std::string::npos);
  }
}

// A features file of the opening alone, made by bt-learn in dir; "" when it could not be.
std::string makeFeatures(const std::string& dir) {
  writeFile(dir + "/rec.txt", kRecord);
  const ProgramRun r =
      runProgram("bt-learn", {"features", dir + "/rec.txt", "--out", dir + "/f.bin"}, dir, 30.0);
  return r.status == 0 ? readFile(dir + "/f.bin") : "";
}

const std::string kWeights = std::string(BT_SOURCE_DIR) + "/breakthrough/weights.txt";

TEST(BtLearn, TheCheckTakesNumbersFromZeroToOneOnly) {
  const std::string dir = makeTempDir();
  ASSERT_NE(makeFeatures(dir), "");
  // 22 probabilities of 0.04 add up to 0.88: some move's probability is off by more than 0.005.
  writeFile(dir + "/wrong.txt", predictionLine("0", "0.5", "0.04"));
  const auto check = [&](const std::string& predictions, const std::string& tolerance) {
    return runProgram("bt-learn",
                      {"check", "--weights", kWeights, "--features", dir + "/f.bin",
                       "--predictions", predictions, "--tolerance", tolerance},
                      dir, 30.0);
  };
  struct Case {
    std::string tolerance;
    int status;
    std::string err;
  };
  const Case tolerances[] = {
      // A NaN tolerance let every difference through.
      {"nan", 2, "--tolerance: needs a number from 0 to 1, not 'nan'"},
      {"inf", 2, "--tolerance"},
      {"-1e-4", 2, "--tolerance"},
      {"1.5", 2, "--tolerance"},
      {"", 2, "--tolerance"},
      {"1e-4", 1, "bt-learn: the outputs differ by more than the tolerance\n"},
      {"1", 0, ""},
  };
  for (const Case& c : tolerances) {
    SCOPED_TRACE("--tolerance '" + c.tolerance + "'");
    const ProgramRun r = check(dir + "/wrong.txt", c.tolerance);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status != 2) {
      EXPECT_EQ(r.out.rfind("1 positions: largest difference ", 0), 0u) << r.out;
    }
  }

  // Numbers outside 0 to 1 in the predictions are refused with their line, however large the
  // tolerance.
  const std::string good = predictionLine("0", "0.5", "0.04");
  struct Line {
    std::string text, err;
  };
  const Line lines[] = {
      {good + "\n" + predictionLine("0", "1.5", "0.04"),
       "wrong.txt:3: '1.5' is no value from 0 to 1"},
      {predictionLine("0", "nan", "0.04"), "wrong.txt:1: 'nan' is no value from 0 to 1"},
      {predictionLine("0", "0.5", "inf"), "wrong.txt:1: 'inf' is no probability from 0 to 1"},
      {predictionLine("0", "0.5", "-0.1"), "'-0.1' is no probability from 0 to 1"},
      {predictionLine("0", "0.5", "0.04", kStartMoves - 1),
       "wrong.txt:1: position 0 has 21 probabilities for its 22 moves"},
      {predictionLine("0", "0.5", "0.04", kStartMoves + 1),
       "position 0 has 23 probabilities for its 22 moves"},
      {predictionLine("1", "0.5", "0.04"),
       "wrong.txt:1: '1' names no position of the features file (1 positions)"},
      {predictionLine("-0", "0.5", "0.04"), "'-0' names no position"},
      {predictionLine("\x1b[2J", "0.5", "0.04"), "'\\x1b[2J' names no position"},
      {"\n \n", "bt-learn: no position was checked\n"},
      // Blank lines count: the bad line is the fifth.
      {"\n\r\n" + good + " \t\n" + predictionLine("0", "0.5", "2"),
       "wrong.txt:5: '2' is no probability from 0 to 1"},
  };
  for (size_t i = 0; i < std::size(lines); i++) {
    SCOPED_TRACE("line " + std::to_string(i));
    writeFile(dir + "/wrong.txt", lines[i].text);
    const ProgramRun r = check(dir + "/wrong.txt", "1");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(lines[i].err), std::string::npos) << r.err;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

TEST(BtLearn, TheCheckReadsItsFilesUnderTheirLimits) {
  const std::string dir = makeTempDir();
  const std::string features = makeFeatures(dir);
  ASSERT_NE(features, "");
  const size_t body = features.find('\n') + 1;
  const std::string header = features.substr(0, body);
  const std::string counts = " positions 1 moves 22\n";
  ASSERT_EQ(header.substr(header.size() - counts.size()), counts) << header;
  const std::string layout = header.substr(0, header.size() - counts.size());
  const auto variant = [&](const std::string& name, const std::string& text) {
    writeFile(dir + "/" + name, text);
    return dir + "/" + name;
  };
  // Two positions, the first's moves announced to end past the moves of the file.
  writeFile(dir + "/two.txt", kRecord + kAfterF2E3Record);
  ASSERT_EQ(
      runProgram("bt-learn", {"features", dir + "/two.txt", "--out", dir + "/two.bin"}, dir, 30.0)
          .status,
      0);
  std::string badFirst = readFile(dir + "/two.bin");
  // The second byte of where the second position's moves start: 22 becomes 22 + 4096.
  badFirst[badFirst.find('\n') + 1 + 2 * 64 + 2 + 4 + 1] = 0x10;
  std::string badBoard = features, badMove = features;
  badBoard[body] = 7;                   // the first square
  badMove[body + 64 + 1 + 8] = '\xff';  // the low byte of the first move's code
  std::string many;
  for (int i = 0; i < 1000; i++) many += predictionLine("0", "0.5", "0.04");
  ASSERT_GT(many.size(), 64u << 10);
  const std::string predictions = variant("p.txt", predictionLine("0", "0.5", "0.04"));
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(makeCharDevice(dir + "/zero", 1, 5));
  struct Case {
    std::string weights, features, predictions;
    int status;
    std::string err;  // "" for a check that passes
  };
  const std::string f = dir + "/f.bin";
  // Blank lines skipped, and a last line without its newline checked too (it is wrong).
  const std::string cutLast =
      "\n \r\n" + predictionLine("0", "0.5", "0.04") + predictionLine("0", "0.5", "2.0");
  const Case cases[] = {
      {kWeights, f, variant("many.txt", many), 0, ""},
      {kWeights, f, variant("cut.txt", cutLast.substr(0, cutLast.size() - 1)), 1,
       "cut.txt:4: '2.0' is no probability from 0 to 1"},
      {dir + "/none.txt", f, predictions, 2, "cannot read the weights file '" + dir + "/none.txt'"},
      {dir + "/sub", f, predictions, 2,
       "cannot read the weights file '" + dir + "/sub': is a directory"},
      {dir + "/zero", f, predictions, 2, "'" + dir + "/zero': larger than the limit of 1 MiB"},
      {variant("w.txt", "\x1b[2J\n"), f, predictions, 1,
       "'" + dir + "/w.txt': the first line is not"},
      {kWeights, dir + "/none.bin", predictions, 2,
       "cannot read the features file '" + dir + "/none.bin'"},
      {kWeights, dir + "/sub", predictions, 2, "'" + dir + "/sub': is a directory"},
      {kWeights, dir + "/zero", predictions, 2,
       "'" + dir + "/zero':1: a line longer than the limit of 1 MiB"},
      // Announced arrays past the limit are refused before they are read.
      {kWeights, variant("huge.bin", layout + " positions 100000000 moves 22\n"), predictions, 2,
       "huge.bin': its header announces 100000000 positions and 22 moves, past the limit of "},
      {kWeights, variant("over.bin", layout + " positions 99999999999 moves 22\n"), predictions, 1,
       "over.bin' is no features file of this layout"},
      {kWeights,
       variant("other.bin",
               "bt-features 1 bt-model move-groups=1" + features.substr(body - counts.size())),
       predictions, 1, "other.bin' is no features file of this layout"},
      {kWeights, variant("cut.bin", features.substr(0, body + 70)), predictions, 1,
       "cut.bin' is cut short: its header announces 1 positions and 22 moves"},
      {kWeights, variant("board.bin", badBoard), predictions, 1,
       "board.bin': position 0 is broken"},
      {kWeights, variant("first.bin", badFirst), predictions, 1,
       "first.bin': position 0 is broken"},
      {kWeights, variant("move.bin", badMove), predictions, 1,
       "move.bin': the moves of position 0 are not its legal moves"},
      {kWeights, f, dir + "/none.txt", 2,
       "cannot read the predictions file '" + dir + "/none.txt'"},
      {kWeights, f, dir + "/zero", 2,
       "'" + dir + "/zero':1: a line longer than the limit of 64 KiB"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    const ProgramRun r = runCapped("bt-learn",
                                   {"check", "--weights", c.weights, "--features", c.features,
                                    "--predictions", c.predictions, "--tolerance", "1"},
                                   dir, 30.0);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind("1000 positions: largest difference ", 0), 0u) << r.out;
      continue;
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
