// The launcher's command with its placeholders put in the shell's own terms.
#include "tools/tune/batch_command.h"

#include <vector>

namespace {

enum class Quote { kNone, kDouble, kSingle };

// One level of the shell's quoting: the top, "...", '...', or a command substitution, which
// starts a level of its own inside quotes (closed by ')' at depth 0 or by '`').
struct Level {
  Quote quote;
  char close;  // 0 at the top and for quotes
  int depth;   // '(' open inside a $( level
};

}  // namespace

std::string batch_command_text(const std::string& command, int shards) {
  const std::string dir = std::string("${") + kBatchDirVariable + "}";
  std::string out;
  std::vector<Level> levels = {{Quote::kNone, 0, 0}};
  size_t i = 0;
  while (i < command.size()) {
    Level& top = levels.back();
    if (command.compare(i, 5, "{dir}") == 0) {
      out += top.quote == Quote::kNone     ? "\"" + dir + "\""
             : top.quote == Quote::kDouble ? dir
                                           : "'\"" + dir + "\"'";
      i += 5;
      continue;
    }
    if (command.compare(i, 8, "{shards}") == 0) {
      out += std::to_string(shards);
      i += 8;
      continue;
    }
    const char c = command[i];
    const bool substitution = c == '$' && i + 1 < command.size() && command[i + 1] == '(';
    if (top.quote == Quote::kSingle) {
      if (c == '\'') levels.pop_back();
    } else if (c == '\\' && i + 1 < command.size()) {
      out.append(command, i, 2);
      i += 2;
      continue;
    } else if (substitution) {
      levels.push_back({Quote::kNone, ')', 0});
      out += "$(";
      i += 2;
      continue;
    } else if (c == '`') {
      if (top.close == '`') {
        levels.pop_back();
      } else {
        levels.push_back({Quote::kNone, '`', 0});
      }
    } else if (top.quote == Quote::kDouble) {
      if (c == '"') levels.pop_back();
    } else if (c == '\'') {
      levels.push_back({Quote::kSingle, 0, 0});
    } else if (c == '"') {
      levels.push_back({Quote::kDouble, 0, 0});
    } else if (c == '(') {
      top.depth++;
    } else if (c == ')' && top.close == ')') {
      if (top.depth == 0) {
        levels.pop_back();
      } else {
        top.depth--;
      }
    }
    out += c;
    i++;
  }
  return out;
}
