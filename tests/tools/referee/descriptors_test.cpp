// bt-referee and bt-report started with standard descriptors closed: the files they open
// never take one of them, so the results stay records only and every program still works.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/referee_fixtures.h"
#include "tools/referee/records.h"

namespace {

// Runs a built program with the shell's redirections (">&-" closes standard output) and
// returns its exit status.
int runClosed(const std::string& redirections, const std::string& program,
              const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections,
                                   binPath(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv, dir);
  child.readAll(120.0);
  return child.wait(60.0);
}

const char* const kRedirections[] = {">&-", "2>&-", "<&- >&- 2>&-"};

TEST(RefereeDescriptors, ClosedOutputLeavesTheRecordsAlone) {
  for (const char* redirections : kRedirections) {
    SCOPED_TRACE(redirections);
    const std::string dir = makeTempDir();
    std::vector<std::string> args = baselineMatchArgs(dir, "2");
    args.insert(args.end(), {"--report", dir + "/match.html"});
    EXPECT_EQ(runClosed(redirections, "bt-referee", args, dir), 0);
    // Every line is a record, and the file resumes.
    std::istringstream lines(readFile(dir + "/results.jsonl"));
    int records = 0;
    std::string strays;
    for (std::string line; std::getline(lines, line);) {
      GameRecord r;
      std::string error;
      if (record_from_json(line, r, error)) {
        records++;
      } else {
        strays += line + "\n";
      }
    }
    EXPECT_EQ(strays, "");
    EXPECT_EQ(records, 2);
    std::vector<std::string> resumed = baselineMatchArgs(dir, "4");
    resumed.insert(resumed.end(), {"--resume", dir + "/results.jsonl"});
    const ProgramRun again = runProgram("bt-referee", resumed, dir, 120.0);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Resumed 2 games"), std::string::npos) << again.out;
  }
}

TEST(RefereeDescriptors, ReportWorksWithClosedDescriptors) {
  const std::string dir = makeTempDir();
  ASSERT_EQ(runProgram("bt-referee", baselineMatchArgs(dir, "2"), dir, 120.0).status, 0);
  const std::string results = dir + "/results.jsonl";
  const std::string before = readFile(results);
  for (const char* redirections : kRedirections) {
    SCOPED_TRACE(redirections);
    const std::string report = dir + "/report.html";
    EXPECT_EQ(runClosed(redirections, "bt-report", {results, "-o", report}, dir), 0);
    EXPECT_NE(readFile(report).find("<tr data-index=\"1\">"), std::string::npos);
    EXPECT_EQ(readFile(results), before);
  }
}

}  // namespace
