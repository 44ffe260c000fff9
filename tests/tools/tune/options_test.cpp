// bt-tune's command line: numbers are whole decimal words within their ranges, and the
// default batch directory fits the file system whatever the state's name.
#include "tools/tune/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// Parses the words after a minimal valid command line; the status and what went to err.
int parse(std::vector<std::string> extra, TuneOptions& o, std::string& err) {
  std::vector<std::string> words = {"bt-tune", "--engine", "e {name} {params}", "--param",
                                    "x=0,min=-1,max=1,c=0.1"};
  words.insert(words.end(), extra.begin(), extra.end());
  // Only the first extra word is looked at: a case that sets --iterations has to put it first, or
  // the option stands on the line twice.
  if (extra.empty() || extra[0] != "--iterations") words.insert(words.end(), {"--iterations", "3"});
  std::vector<const char*> argv;
  // argv borrows the characters of words, which must not grow or change from here on, so the
  // insertions come before this loop.
  for (const std::string& w : words) argv.push_back(w.c_str());
  FILE* out = tmpfile();
  FILE* errFile = tmpfile();
  const int status =
      parse_tune_options(static_cast<int>(argv.size()), argv.data(), o, out, errFile);
  // The parser leaves the file's position after its message; without the rewind the loop below
  // would read nothing.
  rewind(errFile);
  err.clear();
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, errFile)) > 0) err.append(buffer, n);
  fclose(out);
  fclose(errFile);
  return status;
}

TEST(TuneOptions, NumbersAreWholeDecimalWordsWithinTheirRanges) {
  // Several words sit just past a limit: 1000001 iterations is one above the 1000000 accepted
  // below, and 2^64 one above the largest seed. 4294967297 is 2^32 + 1, which would pass as 1
  // shard if it were cut to 32 bits, and 1e400 is too large for a double.
  const struct {
    const char* option;
    const char* word;
  } refused[] = {
      {"--seed", "-1"},
      {"--seed", "18446744073709551616"},  // 2^64
      {"--seed", "100000000000000000000"},
      {"--seed", ""},
      {"--seed", "0x10"},
      {"--seed", "+5"},
      {"--seed", "5 "},
      {"--seed", "1e3"},
      {"--seed", "010"},  // octal to CLI11
      {"--iterations", "0"},
      {"--iterations", "1000001"},
      {"--pairs-per-step", "2.5"},
      {"--concurrency", "257"},
      {"--max-plies", "-3"},
      {"--shards", "4294967297"},
      {"--move-time", "nan"},
      {"--move-time", "inf"},
      {"--move-time", "0"},
      {"--move-time", "0.5ms"},
      {"--move-time", "2min"},
      {"--move-time", "-1s"},
      {"--gain", "NaN"},
      {"--gain", "-inf"},
      {"--gain", "1e400"},
      {"--alpha", "2.5"},
      {"--gamma", "-0.1"},
      {"--stability", "infinity"},
      {"--stability", ""},
  };
  for (const auto& c : refused) {
    TuneOptions o;
    std::string err;
    EXPECT_EQ(parse({c.option, c.word}, o, err), 2) << c.option << " '" << c.word << "'";
    EXPECT_NE(err.find(c.option), std::string::npos) << err;
  }
  const struct {
    std::vector<std::string> words;
    // A lambda that captures nothing converts to this plain function pointer, so each row carries
    // its own check. The comparisons are exact: 1ms must give the same double as 0.001.
    bool (*holds)(const TuneOptions&);
  } accepted[] = {
      {{"--seed", "18446744073709551615"},
       [](const TuneOptions& o) { return o.seed == 18446744073709551615ull; }},
      {{"--seed", "0"}, [](const TuneOptions& o) { return o.seed == 0; }},
      {{"--move-time", "0.001"}, [](const TuneOptions& o) { return o.game.moveTime == 0.001; }},
      {{"--move-time", "1ms"}, [](const TuneOptions& o) { return o.game.moveTime == 0.001; }},
      {{"--move-time", "1.5s"}, [](const TuneOptions& o) { return o.game.moveTime == 1.5; }},
      {{"--move-time", "250ms"}, [](const TuneOptions& o) { return o.game.moveTime == 0.25; }},
      {{"--gain", "2e1"}, [](const TuneOptions& o) { return o.spsa.gain == 20.0; }},
      {{"--alpha", "0", "--gamma", "2"},
       [](const TuneOptions& o) { return o.spsa.alpha == 0.0 && o.spsa.gamma == 2.0; }},
      {{"--iterations", "1000000", "--stability", "10000000"},
       [](const TuneOptions& o) {
         return o.spsa.iterations == 1000000 && o.spsa.stability == 1e7;
       }},
  };
  for (const auto& c : accepted) {
    TuneOptions o;
    std::string err;
    // -1 is the status of a line that was accepted, against 2 for one refused.
    EXPECT_EQ(parse(c.words, o, err), -1) << c.words[0] << ": " << err;
    EXPECT_TRUE(c.holds(o)) << c.words[0] << " " << c.words[1];
  }
}

TEST(TuneOptions, TheDefaultBatchDirectoryFitsTheFileSystem) {
  const std::string dir = makeTempDir();
  const std::string fits(255 - 8, 's');  // with ".batches", 255 bytes
  // 250 bytes and the 8 of .batches make 258, over the 255 a name may have, so this one has to be
  // cut. longerToo differs from it in the last byte alone, which a plain cut would drop from both.
  const std::string longer(250, 'l');
  const std::string longerToo = std::string(249, 'l') + "m";
  // Two-byte characters: a cut must not split one.
  std::string accents;
  for (int k = 0; k < 125; k++) accents += "\xc3\xa9";
  const struct {
    std::string state;
    std::string expected;  // "" when only the checks below apply
  } cases[] = {
      {"tune.json", "tune.json.batches"},
      {dir + "/run.json", dir + "/run.json.batches"},
      {dir + "/" + fits, dir + "/" + fits + ".batches"},
      {dir + "/" + longer, ""},
      {dir + "/" + longerToo, ""},
      {dir + "/" + accents, ""},
  };
  std::vector<std::string> made;
  for (const auto& c : cases) {
    const std::string batches = default_batch_dir(c.state);
    if (!c.expected.empty()) {
      EXPECT_EQ(batches, c.expected);
      continue;
    }
    const std::string name = batches.substr(dir.size() + 1);
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_EQ(batches.compare(0, dir.size() + 1, dir + "/"), 0) << batches;
    EXPECT_EQ(name.substr(name.size() - 8), ".batches");
    // As much of the state's name as fits: the cut name's start is the state's.
    const std::string state = c.state.substr(dir.size() + 1);
    // With 200 bytes kept and 8 for the suffix, at most 47 of the 255 are left to tell cut names
    // apart.
    EXPECT_EQ(state.compare(0, 200, name, 0, 200), 0) << name;
    for (size_t i = 0; i < name.size(); i++) {
      const unsigned char ch = static_cast<unsigned char>(name[i]);
      // 0xC3 opens the character and 0xA9 ends it, so a 0xC3 followed by anything else, or by
      // nothing, is half a character.
      if (ch == 0xC3) {
        ASSERT_LT(i + 1, name.size());
        EXPECT_EQ(static_cast<unsigned char>(name[i + 1]), 0xA9) << "a character cut at " << i;
      }
    }
    EXPECT_EQ(default_batch_dir(c.state), batches) << "the same state, the same directory";
    // Making the directory shows that the file system takes the name; it would also fail if an
    // earlier case had been given the same one.
    EXPECT_EQ(mkdir(batches.c_str(), 0755), 0) << batches;
    made.push_back(batches);
  }
  ASSERT_EQ(made.size(), 3u);
  EXPECT_NE(made[0], made[1]) << "names that differ past the cut share a directory";
}

}  // namespace
