// Engine processes: every byte of the output comes back as the lines it holds (long ones in
// 64 KiB pieces), and standard error is kept up to the limit with a marker where it is cut.
#include "tools/referee/engine_process.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Starts /bin/sh -c script; the script's standard error goes to log.
void start(EngineProcess& e, const std::string& script, const std::string& log, long long limit) {
  std::string error;
  ASSERT_EQ(e.start("/bin/sh", {"sh", "-c", script}, log, limit, error),
            EngineProcess::StartResult::kStarted)
      << error;
}

// Every line until the output closes, reading both pipes as the referee does.
std::vector<std::string> allLines(EngineProcess& e) {
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    if (e.nextLine(line)) {
      lines.push_back(line);
      continue;
    }
    if (e.outputClosed()) break;
    pollfd p[2] = {{e.outputFd(), POLLIN, 0}, {e.errorFd(), POLLIN, 0}};
    poll(p, 2, 50);
    e.readAvailable();
    e.drainStderr();
  }
  return lines;
}

void finish(EngineProcess& e) {
  std::vector<EngineProcess*> all{&e};
  end_engines(all, {true}, 5.0);
}

TEST(RefereeEngineProcess, OutputComesBackLineByLine) {
  const std::string dir = makeTempDir();
  // Many short lines, an empty one, one just under and one over the 64 KiB cut, and a last
  // line without its newline.
  std::vector<std::string> expected;
  std::string text;
  for (int i = 0; i < 100000; i++) {
    expected.push_back("#comment " + std::to_string(i));
    text += expected.back() + "\n";
  }
  expected.push_back("");
  text += "\n";
  const std::string nearly(65535, 'n');
  expected.push_back(nearly);
  text += nearly + "\n";
  const std::string over = std::string(65536, 'o') + "tail";
  expected.push_back(std::string(65536, 'o'));  // the longest piece
  expected.push_back("tail");
  text += over + "\n";
  expected.push_back("MOVE a 2 TO a 3");
  text += "MOVE a 2 TO a 3";
  writeFile(dir + "/out", text);

  EngineProcess e;
  start(e, "cat " + dir + "/out", dir + "/log", 1000);
  const std::vector<std::string> lines = allLines(e);
  finish(e);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); i++) ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

TEST(RefereeEngineProcess, StandardErrorIsKeptUpToTheLimit) {
  const std::string dir = makeTempDir();
  std::string noise;
  for (int i = 0; noise.size() < 300000; i++) noise += "noise " + std::to_string(i) + "\n";
  writeFile(dir + "/noise", noise);
  const std::string marker = "[bt-referee: standard error cut here after ";
  const struct {
    const char* name;
    long long limit;
    std::string expected;
  } cases[] = {
      {"under", 300000000, noise},
      {"at a line's end", 7, "noise 0\n" + marker + "7 bytes; the rest is not kept]\n"},
      {"inside a line", 10, "noise 0\nno\n" + marker + "10 bytes; the rest is not kept]\n"},
      {"nothing kept", 0, marker + "0 bytes; the rest is not kept]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = dir + "/" + std::to_string(c.limit) + ".stderr";
    EngineProcess e;
    start(e, "cat " + dir + "/noise >&2", log, c.limit);
    allLines(e);
    finish(e);
    EXPECT_EQ(readFile(log), c.expected);
    EXPECT_EQ(e.logError(), "");
  }
}

TEST(RefereeEngineProcess, InputThatIsNotTakenWaitsWithoutBlocking) {
  const std::string dir = makeTempDir();
  EngineProcess e;
  start(e, "sleep 60", dir + "/log", 100);
  const auto before = std::chrono::steady_clock::now();
  // Far more than a pipe holds, for an engine that never reads.
  EXPECT_TRUE(e.send(std::string(1 << 20, 'x')));
  EXPECT_TRUE(e.inputPending());
  e.flushInput();
  EXPECT_TRUE(e.inputPending());
  EXPECT_GE(e.pendingSince(), before);
  EXPECT_LE(e.pendingSince(), std::chrono::steady_clock::now());
  // What is taken stays in order: a reader gets every byte of both lines.
  EngineProcess reader;
  start(reader, "wc -c", dir + "/log2", 100);
  ASSERT_TRUE(reader.send(std::string(1 << 20, 'y')));
  ASSERT_TRUE(reader.send("z"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reader.inputPending() && std::chrono::steady_clock::now() < deadline) {
    pollfd p = {reader.inputFd(), POLLOUT, 0};
    poll(&p, 1, 50);
    reader.flushInput();
  }
  EXPECT_FALSE(reader.inputPending());
  reader.closeInput();
  const std::vector<std::string> counted = allLines(reader);
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0], std::to_string((1 << 20) + 3));
  finish(reader);
  std::vector<EngineProcess*> deaf{&e};
  end_engines(deaf, {false}, 0.5);
  EXPECT_FALSE(e.running());
}

TEST(RefereeEngineProcess, UnopenableLogStartsNothing) {
  EngineProcess e;
  std::string error;
  EXPECT_EQ(e.start("/bin/sh", {"sh", "-c", "exit 0"}, "/proc/self/no.stderr", 100, error),
            EngineProcess::StartResult::kNoLog);
  EXPECT_NE(error.find("cannot open /proc/self/no.stderr"), std::string::npos) << error;
  EXPECT_FALSE(e.running());
}

TEST(RefereeEngineProcess, FullLogIsReported) {
  EngineProcess e;
  start(e, "echo hello >&2", "/dev/full", 100);
  allLines(e);
  finish(e);
  EXPECT_EQ(e.logError(), "cannot write /dev/full: No space left on device");
}

// How an engine ended, once reaped: its exit status or minus the signal, and whether that end
// was the referee's doing (a signal sent while it ran) or its own.
TEST(RefereeEngineProcess, ExitStatusAndWhoEndedIt) {
  const struct {
    const char* script;
    bool polite;  // given the grace to exit by itself
    int status;
    bool signalled;
  } cases[] = {
      {"exit 0", true, 0, false},
      {"exit 6", true, 6, false},
      {"ulimit -c 0; kill -SEGV $$", true, -11, false},
      // Does not exit by itself: SIGTERM after the grace.
      {"exec sleep 30", true, -15, true},
      // Ended at once, however it would have ended.
      {"sleep 30; exit 6", false, -15, true},
      // Ends at SIGTERM its own way (once it says it is ready): still the referee's doing.
      {"trap 'exit 7' TERM; echo ready; sleep 30 & wait", false, 7, true},
  };
  const std::string dir = makeTempDir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EngineProcess e;
    EXPECT_EQ(e.exitStatus(), EngineProcess::kNoExit);
    start(e, c.script, dir + "/log", 100);
    // The first line, when the script writes one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string line;
    while (std::string(c.script).find("ready") != std::string::npos && !e.nextLine(line) &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p = {e.outputFd(), POLLIN, 0};
      poll(&p, 1, 50);
      e.readAvailable();
    }
    std::vector<EngineProcess*> all{&e};
    end_engines(all, {c.polite}, 0.5);
    EXPECT_FALSE(e.running());
    EXPECT_EQ(e.exitStatus(), c.status);
    EXPECT_EQ(e.signalled(), c.signalled);
  }
  // A program that never ran has no exit of its own.
  EngineProcess never;
  std::string error;
  EXPECT_EQ(never.start(dir + "/missing", {"missing"}, dir + "/log", 100, error),
            EngineProcess::StartResult::kFailed);
  EXPECT_EQ(never.exitStatus(), EngineProcess::kNoExit);
}

}  // namespace
