// Every tool's command line: --version names the project's version and the commit the build
// came from, --help prints the generated usage, and a bad option ends with status 2 and a
// message naming the program.
#include "tools/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "support/process.h"

namespace {

// The version as the top-level CMakeLists.txt declares it.
std::string projectVersion() {
  const std::string text = readFile(std::string(BT_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch m;
  // A failed search is only recorded here, and m stays empty, so the size test below returns ""
  // and the caller's ASSERT_FALSE stops the test. The text needs its own variable because m points
  // into it.
  EXPECT_TRUE(std::regex_search(text, m, std::regex("project\\(vodovorev VERSION ([0-9.]+)")));
  return m.size() > 1 ? m[1].str() : "";
}

// The commit git reports for the source tree.
std::string headCommit() {
  // The safe.directory setting lets git read a tree owned by another user. Its error text is
  // dropped, since a source tree without git is allowed.
  const std::string command = "git -c safe.directory='*' -C '" + std::string(BT_SOURCE_DIR) +
                              "' rev-parse HEAD 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[128] = {0};
  const bool read = fgets(buffer, sizeof buffer, pipe) != nullptr;
  pclose(pipe);
  // When git fails it prints nothing, fgets returns null and the hash stays empty, which tells the
  // caller to skip the comparison with HEAD.
  std::string hash = read ? buffer : "";
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

const char* const kTools[] = {"bt-referee", "bt-baseline", "bt-selfplay",
                              "bt-analyze", "bt-perft",    "bt-report"};

TEST(ToolsCli, VersionNamesTheProjectAndTheCommit) {
  const std::string version = projectVersion();
  const std::string commit = headCommit();
  ASSERT_FALSE(version.empty());
  for (const char* tool : kTools) {
    const ProgramRun r = runProgram(tool, {"--version"}, "", 30.0);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    const std::string expected = std::string(tool) + " " + version + " (commit ";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    if (!commit.empty()) {
      // The 8 is the length of "(commit ", so at is the hash's first character; the hash runs to
      // the next comma or closing parenthesis. From "(commit 1a2b3c4)" this takes "1a2b3c4".
      const size_t at = r.out.find("(commit ") + 8;
      const std::string shown = r.out.substr(at, r.out.find_first_of(",)", at) - at);
      // The tool may show a shortened hash, so only a prefix of HEAD is compared. Without this
      // minimum an empty hash would match any commit.
      EXPECT_GE(shown.size(), 7u) << r.out;
      EXPECT_EQ(commit.compare(0, shown.size(), shown), 0) << r.out << " vs HEAD " << commit;
    }
    EXPECT_EQ(r.out, version_text(tool) + "\n");
  }
}

TEST(ToolsCli, HelpAndRefusals) {
  for (const char* tool : kTools) {
    const ProgramRun help = runProgram(tool, {"--help"}, "", 30.0);
    EXPECT_EQ(help.status, 0) << tool;
    EXPECT_NE(help.out.find(std::string("Usage: ") + tool), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "") << tool;

    const ProgramRun bad = runProgram(tool, {"--no-such-option", "x"}, "", 30.0);
    EXPECT_EQ(bad.status, 2) << tool << ": " << bad.out << bad.err;
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the program's name.
    EXPECT_EQ(bad.err.rfind(std::string(tool) + ": ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("--help"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "") << tool;
  }
}

}  // namespace
