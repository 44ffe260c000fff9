// The launcher's command: whatever a step's directory is called and however the command quotes
// {dir}, the shell gets the directory as the one word it is and runs nothing of its name.
#include "tools/tune/batch_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

// What /bin/sh prints for the command, run in dir with BT_TUNE_DIR set to value.
std::string shell_output(const std::string& command, const std::string& value,
                         const std::string& dir) {
  setenv(kBatchDirVariable, value.c_str(), 1);
  ChildProcess sh({"/bin/sh", "-c", command}, dir);
  const std::string out = sh.readAll(10.0);
  EXPECT_EQ(sh.wait(10.0), 0) << command;
  unsetenv(kBatchDirVariable);
  return out;
}

TEST(BatchCommand, TheDirectoryIsOneWordHoweverItIsQuoted) {
  const std::string dir = makeTempDir();
  // Each name would run `touch` if the shell parsed it, or split, or glob.
  const std::vector<std::string> names = {
      "/plain/step-000001",
      "/with space/and  two",
      "/$(touch pwned-dollar)",
      "/`touch pwned-tick`",
      "/it's",
      "/say \"hi\" $(touch pwned-double)",
      "/'$(touch pwned-single)'",
      "/\"`touch pwned-mixed`\"'",
      "/back\\slash\\$(touch pwned-backslash)",
      "/star*?[a]",
      "/${HOME}$HOME",
      "/latin-\xe9-byte",
      "/semi; touch pwned-semi; #",
  };
  // The command, and what it prints around the name: printf writes each word between bars.
  const struct {
    const char* command;
    const char* before;
    const char* after;
  } commands[] = {
      {"printf '|%s|' {dir}", "|", "|"},
      {"printf '|%s|' \"{dir}\"", "|", "|"},
      {"printf '|%s|' '{dir}'", "|", "|"},
      {"printf '|%s|' x{dir}y", "|x", "y|"},
      {"printf '|%s|' \"x{dir}y\"", "|x", "y|"},
      {"printf '|%s|' 'x{dir}y'", "|x", "y|"},
      {"printf '|%s|' \"$(printf %s {dir})\"", "|", "|"},
      {"printf '|%s|' \"$(printf %s '{dir}')\"", "|", "|"},
      {"printf '|%s|' \"$(printf %s \"{dir}\")\"", "|", "|"},
      {"printf '|%s|' \"`printf %s {dir}`\"", "|", "|"},
      {"cd / && printf '|%s|' \"$( (printf %s {dir}) )\"", "|", "|"},
  };
  for (const std::string& name : names) {
    for (const auto& c : commands) {
      const std::string text = batch_command_text(c.command, 3);
      EXPECT_EQ(text.find(name), std::string::npos) << text;
      EXPECT_EQ(shell_output(text, name, dir), c.before + name + c.after)
          << c.command << " -> " << text;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ADD_FAILURE() << "the shell ran a name: it made " << entry.path();
  }
}

TEST(BatchCommand, ShardsAreTheNumberAndAnEscapedPlaceholderStays) {
  const std::string dir = makeTempDir();
  const struct {
    const char* command;
    const char* printed;
  } cases[] = {
      {"printf '%s ' {shards} '{shards}' \"{shards}\"", "12 12 12 "},
      {"for k in $(seq {shards}); do printf %s $k; done", "123456789101112"},
      {"printf '%s' \\{dir}", "{dir}"},
      {"printf '%s' {dir", "{dir"},
      {"printf '%s' '{di''r}'", "{dir}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_output(batch_command_text(c.command, 12), "/d", dir), c.printed) << c.command;
  }
}

}  // namespace
