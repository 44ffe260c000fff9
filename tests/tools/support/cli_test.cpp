// Every program's command line, the client's included: --version names the project's version
// and the commit the build came from, --help prints the usage, and a bad option ends with
// status 2 and a message naming the program.
#include "tools/support/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/process.h"

namespace {

// The version as the top-level CMakeLists.txt declares it.
std::string projectVersion() {
  const std::string text = readFile(std::string(BT_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string key = "project(vodovorev VERSION ";
  const size_t at = text.find(key);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return text.substr(begin, text.find_first_not_of("0123456789.", begin) - begin);
}

// What git prints for ARGS in the source tree, first line only; empty when git fails.
std::string gitLine(const std::string& args) {
  const std::string command =
      "git -c safe.directory='*' -C '" + std::string(BT_SOURCE_DIR) + "' " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[128] = {0};
  const bool read = fgets(buffer, sizeof buffer, pipe) != nullptr;
  const int status = pclose(pipe);
  std::string line = read && status == 0 ? buffer : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

const char* const kTools[] = {"vodovorev", "bt-referee", "bt-baseline", "bt-selfplay", "bt-analyze",
                              "bt-perft",  "bt-report",  "bt-openings", "bt-tune"};

TEST(ToolsCli, VersionNamesTheProjectAndTheCommit) {
  const std::string version = projectVersion();
  const std::string head = gitLine("rev-parse HEAD");
  ASSERT_FALSE(version.empty());
  for (const char* tool : kTools) {
    const ProgramRun r = runProgram(tool, {"--version"}, "", 30.0);
    EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
    const std::string expected = std::string(tool) + " " + version + " (commit ";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    if (!head.empty()) {
      // The build's commit is HEAD or, when commits were made since the build, behind it.
      const size_t at = r.out.find("(commit ") + 8;
      const std::string shown = r.out.substr(at, r.out.find_first_of(",)", at) - at);
      EXPECT_EQ(shown.size(), 12u) << r.out;
      EXPECT_EQ(shown.find_first_not_of("0123456789abcdef"), std::string::npos) << r.out;
      const std::string full = gitLine("rev-parse --verify --quiet " + shown + "^{commit}");
      EXPECT_FALSE(full.empty()) << r.out << ": no commit of this tree";
      EXPECT_EQ(gitLine("merge-base --is-ancestor " + shown + " HEAD && echo yes"), "yes")
          << r.out << " is not HEAD (" << head << ") nor behind it";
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
    EXPECT_EQ(bad.err.rfind(std::string(tool) + ": ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("--help"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out, "") << tool;
  }
}

}  // namespace
