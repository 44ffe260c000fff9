// The HTML report: text from engines cannot break out of it, it is written whole or not at
// all, the referee writes it before the first game and at the end, and bt-report -o writes the
// same report from the results file. Its use in a browser is tested by tests/browser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/html_report.h"

namespace {

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

GameRecord hostileGame(int g) {
  GameRecord r;
  r.game = g;
  r.names[0] = g % 2 == 1 ? "</script><b>x" : "A&amp;\"B'";
  r.names[1] = g % 2 == 1 ? "A&amp;\"B'" : "</script><b>x";
  r.winner = 1;
  r.termination = Termination::kMalformedMove;
  r.detail = "<img src=x onerror=alert(1)>";
  r.moves = {"MOVE a 2 TO a 3"};
  r.moveMs = {12};
  return r;
}

TEST(RefereeHtmlReport, EngineTextStaysText) {
  MatchResults results;
  results.names[0] = "</script><b>x";
  results.names[1] = "A&amp;\"B'";
  results.games = {hostileGame(1), hostileGame(2)};
  const std::string html = html_report(results, SprtSettings());
  // The page's own two script elements close once each; no name or line opens an element.
  EXPECT_EQ(countOf(html, "</script>"), 2);
  EXPECT_EQ(countOf(html, "<b>"), 0);
  EXPECT_EQ(countOf(html, "<img"), 0);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;b&gt;x"), std::string::npos);
  EXPECT_NE(html.find("A&amp;amp;&quot;B&#39;"), std::string::npos);
  // In the data for the replay the same text is escaped the JSON way.
  EXPECT_NE(html.find("\\u003c/script\\u003e\\u003cb\\u003ex"), std::string::npos);
  // One table row per game, and nothing loaded from elsewhere.
  EXPECT_EQ(countOf(html, "<tr data-index="), 2);
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);
  EXPECT_EQ(html.find("<link"), std::string::npos);
  EXPECT_EQ(html.find("<script src"), std::string::npos);
}

TEST(RefereeHtmlReport, WrittenWholeOrNotAtAll) {
  const std::string dir = makeTempDir();
  MatchResults results;
  results.names[0] = "A";
  results.names[1] = "B";
  std::string error;
  const std::string path = dir + "/report.html";
  { std::ofstream(path) << "old"; }
  ASSERT_TRUE(write_html_report(path, results, SprtSettings(), error)) << error;
  EXPECT_EQ(readFile(path), html_report(results, SprtSettings()));
  EXPECT_EQ(readFile(path + ".part"), "");

  EXPECT_FALSE(write_html_report(dir + "/no/such/dir/r.html", results, SprtSettings(), error));
  EXPECT_NE(error.find("cannot write the report '" + dir + "/no/such/dir/r.html': No such file"),
            std::string::npos)
      << error;
  // A directory in the way: the text is written beside it, the rename fails, nothing is left.
  mkdir((dir + "/taken").c_str(), 0755);
  mkdir((dir + "/taken/x").c_str(), 0755);
  EXPECT_FALSE(write_html_report(dir + "/taken", results, SprtSettings(), error));
  EXPECT_NE(error.find("cannot write the report"), std::string::npos) << error;
  EXPECT_EQ(readFile(dir + "/taken.part"), "");
}

std::vector<std::string> matchArgs(const std::string& dir) {
  const std::string base = binPath("bt-baseline");
  return {"--games",
          "4",
          "--engine",
          "name=Greedy",
          "cmd=" + base + " {name} --policy greedy",
          "--engine",
          "name=Random",
          "cmd=" + base + " {name} --seed 9",
          "--results",
          dir + "/results.jsonl",
          "--stderr-dir",
          dir + "/logs",
          "--rating-interval",
          "3"};
}

TEST(RefereeHtmlReport, RefereeAndReportWriteTheSameReport) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = matchArgs(dir);
  args.insert(args.end(), {"--report", dir + "/match.html"});
  const ProgramRun match = runProgram("bt-referee", args, dir, 120.0);
  ASSERT_EQ(match.status, 0) << match.err;
  const std::string html = readFile(dir + "/match.html");
  EXPECT_EQ(countOf(html, "<tr data-index="), 4);
  const ProgramRun report =
      runProgram("bt-report", {dir + "/results.jsonl", "-o", dir + "/again.html"}, dir, 60.0);
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(readFile(dir + "/again.html"), html);
}

TEST(RefereeHtmlReport, UnwritableReportStopsBeforeAnyGame) {
  const std::string dir = makeTempDir();
  std::vector<std::string> args = matchArgs(dir);
  args.insert(args.end(), {"--report", dir + "/missing/match.html"});
  const ProgramRun match = runProgram("bt-referee", args, dir, 60.0);
  EXPECT_EQ(match.status, 2);
  EXPECT_NE(match.err.find("cannot write the report"), std::string::npos) << match.err;
  EXPECT_EQ(match.out.find("Started game"), std::string::npos) << match.out;

  // Nothing was played, so nothing was recorded either.
  EXPECT_EQ(readFile(dir + "/results.jsonl"), "");

  ASSERT_EQ(runProgram("bt-referee", matchArgs(dir), dir, 120.0).status, 0);
  const ProgramRun report =
      runProgram("bt-report", {dir + "/results.jsonl", "-o", dir + "/missing/r.html"}, dir, 60.0);
  EXPECT_EQ(report.status, 1);
  EXPECT_NE(report.err.find("bt-report: cannot write the report"), std::string::npos) << report.err;
  EXPECT_NE(report.out.find("Summary:"), std::string::npos) << report.out;
}

}  // namespace
