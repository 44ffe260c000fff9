// The referee's protocol pieces: move lines, name lines, command splitting, {name} and the
// program look-up.
#include "tools/referee/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

// The same string receives every result, so each successful parse must replace the previous name:
// after Alpha, the second call has to leave exactly Beta, with the trailing spaces and carriage
// return dropped.
TEST(RefereeProtocol, NameLines) {
  std::string name;
  EXPECT_TRUE(parse_name_line("#name Alpha", name));
  EXPECT_EQ(name, "Alpha");
  EXPECT_TRUE(parse_name_line("#name Beta  \r", name));
  EXPECT_EQ(name, "Beta");
  // A bare keyword, a name with a space inside, a missing hash sign and an empty line are all
  // refused. The #names row shows that matching the first five characters is not enough: the
  // keyword has to end there.
  for (const char* bad : {"#name", "#name two words", "name Alpha", "#names Alpha", ""}) {
    EXPECT_FALSE(parse_name_line(bad, name)) << "'" << bad << "'";
  }
  EXPECT_TRUE(usable_name("Vodovorev42"));
  EXPECT_FALSE(usable_name(""));
  EXPECT_FALSE(usable_name("a b"));
  EXPECT_FALSE(usable_name("a\tb"));
  // Control bytes are refused as well as blanks.
  EXPECT_FALSE(usable_name(std::string("a\x01", 2)));
  // Length is bounded too; this pins only that 300 characters are too many, not where the limit
  // lies.
  EXPECT_FALSE(usable_name(std::string(300, 'x')));
}

TEST(RefereeProtocol, EscapedBytes) {
  // The fields are std::string rather than const char* so that a row can hold a zero byte, as the
  // nul row does with its explicit length of 4.
  const struct {
    std::string raw, escaped;
  } cases[] = {
      {"MOVE a 2 TO a 3", "MOVE a 2 TO a 3"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there\r", "tab\\x09here\\x0d"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b", "\\xc2\\x9b"},  // C1 control CSI, valid UTF-8 all the same
      {"\xc2\xa0", "\xc2\xa0"},    // no-break space is printable
      {"bad\xff", "bad\\xff"},
      {"cut\xc3", "cut\\xc3"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // an encoded surrogate is not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},           // nor an overlong slash
      {"back\\slash \\x41", "back\\\\slash \\\\x41"},
  };
  // Each row is checked in both directions, so escaping must lose nothing. That is why a backslash
  // is doubled: the raw text \x41 becomes \\x41 and comes back as those four characters, not as
  // the letter A.
  for (const auto& c : cases) {
    EXPECT_EQ(escape_bytes(c.raw), c.escaped);
    EXPECT_EQ(unescape_bytes(c.escaped), c.raw);
  }
  // Text that no escaping made keeps its stray backslashes.
  EXPECT_EQ(unescape_bytes("a\\ b\\xZ1 c\\x4"), "a\\ b\\xZ1 c\\x4");
}

// The expected words count only when ok is true; rows that must fail leave them empty.
struct SplitCase {
  const char* command;
  bool ok;
  std::vector<std::string> words;
};

TEST(RefereeProtocol, CommandSplitting) {
  const SplitCase cases[] = {
      {"build/release/vodovorev {name}", true, {"build/release/vodovorev", "{name}"}},
      {"  a   b\tc  ", true, {"a", "b", "c"}},
      {"prog \"two words\" 'and three words'", true, {"prog", "two words", "and three words"}},
      {"prog \"say \\\"hi\\\"\" 'it''s'", true, {"prog", "say \"hi\"", "its"}},
      {"prog 'a \"b\" c'", true, {"prog", "a \"b\" c"}},
      {"prog \"a 'b' c\"", true, {"prog", "a 'b' c"}},
      {"prog a\\ b", true, {"prog", "a b"}},
      {"prog \"\"", true, {"prog", ""}},
      {"pre\"fix\"ed", true, {"prefixed"}},
      {"prog $HOME *", true, {"prog", "$HOME", "*"}},  // no expansion
      {"", true, {}},
      {"   ", true, {}},
      {"prog 'open", false, {}},
      {"prog \"open", false, {}},
      {"prog back\\", false, {}},
  };
  // Quotes group characters but do not end a word, so 'it''s' joins into its and pre"fix"ed into
  // prefixed, while "" still yields an empty word.
  for (const SplitCase& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(split_command(c.command, words, error), c.ok) << c.command;
    if (c.ok) {
      EXPECT_EQ(words, c.words) << c.command;
    } else {
      // An unclosed quote or a trailing backslash must give a reason; what is left in words is not
      // checked.
      EXPECT_FALSE(error.empty()) << c.command;
    }
  }
}

TEST(RefereeProtocol, NameSubstitution) {
  const std::vector<std::string> words = {"prog", "{name}", "--log={name}.{name}.txt", "{nam}"};
  const std::vector<std::string> expected = {"prog", "Alpha", "--log=Alpha.Alpha.txt", "{nam}"};
  // Every tag within a word is replaced, not just the first, and the near miss {nam} stays as it
  // is.
  EXPECT_EQ(substitute_name(words, "Alpha"), expected);
  // A name holding the tag itself is not substituted again.
  EXPECT_EQ(substitute_name({"{name}"}, "{name}x"), std::vector<std::string>{"{name}x"});
}

TEST(RefereeProtocol, ProgramLookup) {
  std::string path, error;
  EXPECT_TRUE(resolve_program("sh", path, error)) << error;
  // Only the ending is compared, since the directory holding sh differs between systems.
  EXPECT_EQ(path.substr(path.size() - 3), "/sh");
  EXPECT_TRUE(resolve_program(binPath("bt-baseline"), path, error)) << error;
  // A program given by its path comes back unchanged.
  EXPECT_EQ(path, binPath("bt-baseline"));
  EXPECT_FALSE(resolve_program("no-such-program-here-at-all", path, error));
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_FALSE(resolve_program(binPath("no-such-program"), path, error));
  // A directory, and a file without execute permission.
  EXPECT_FALSE(resolve_program(makeTempDir(), path, error));
  const std::string plain = std::string(BT_SOURCE_DIR) + "/CMakeLists.txt";
  EXPECT_FALSE(resolve_program(plain, path, error));
  // The message tells a file that exists but cannot be run from a name that was not found.
  EXPECT_NE(error.find("not an executable"), std::string::npos) << error;
}

}  // namespace
