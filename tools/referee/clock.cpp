// Game clocks: parsing, text, placeholders, the two clocks of a game and the check of records.
#include "tools/referee/clock.h"

#include <charconv>
#include <cmath>

#include "tools/support/output.h"
#include "utils/parse_number.h"

namespace {

constexpr double kMostSeconds = 1e6;
constexpr unsigned long long kMostMoves = 1000000000ULL;

// A time of the control: a bare number counts seconds. A sign is no part of one.
bool time_word(const std::string& word, double& seconds) {
  return !word.empty() && word[0] != '+' &&
         parse_duration(word.c_str(), TimeUnit::kSeconds, 0.0, kMostSeconds, seconds);
}

std::string decimal(double x) {
  char digits[400];
  const auto end = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed);
  return std::string(digits, end.ec == std::errc() ? end.ptr : digits);
}

std::string whole_ms(double ms) { return std::to_string(std::llround(ms)); }

}  // namespace

bool parse_time_control(const std::string& word, ClockSettings& clock, std::string& error) {
  const auto refuse = [&](const std::string& why) {
    error =
        "--tc needs BASE+INC or MOVES/BASE+INC (a bare number counts seconds, or 750ms, 1.5s), "
        "not '" +
        escape_bytes(word) + "': " + why;
    return false;
  };
  ClockSettings c;
  c.enabled = true;
  std::string rest = word;
  const size_t slash = word.find('/');
  if (slash != std::string::npos) {
    unsigned long long moves = 0;
    if (!parse_number(word.substr(0, slash).c_str(), 1, kMostMoves, moves)) {
      return refuse("MOVES is a whole number from 1 to " + std::to_string(kMostMoves));
    }
    c.moves = static_cast<int>(moves);
    rest = word.substr(slash + 1);
  }
  // The base ends at the first '+' after a time: the sign of an exponent (1e+3) is not one.
  size_t plus = std::string::npos;
  for (size_t p = rest.find('+'); p != std::string::npos; p = rest.find('+', p + 1)) {
    double ignored = 0.0;
    if (time_word(rest.substr(0, p), ignored)) {
      plus = p;
      break;
    }
  }
  if (!time_word(rest.substr(0, plus), c.base)) {
    return refuse("BASE is a time above 0 up to 1e6 s");
  }
  if (!(c.base > 0.0)) return refuse("the base must be above 0");
  if (plus != std::string::npos && !time_word(rest.substr(plus + 1), c.increment)) {
    return refuse("INC is a time from 0 up to 1e6 s");
  }
  clock = c;
  return true;
}

bool time_control_ok(const ClockSettings& clock) {
  return clock.enabled && clock.base > 0.0 && clock.base <= kMostSeconds &&
         clock.increment >= 0.0 && clock.increment <= kMostSeconds && clock.moves >= 0 &&
         static_cast<unsigned long long>(clock.moves) <= kMostMoves;
}

std::string time_control_text(const ClockSettings& clock) {
  if (!clock.enabled) return "none";
  const std::string period = clock.moves > 0 ? std::to_string(clock.moves) + "/" : "";
  return period + decimal(clock.base) + "+" + decimal(clock.increment);
}

std::vector<std::pair<std::string, std::string>> clock_tag_values(const ClockSettings& clock) {
  if (!clock.enabled) return {};
  return {{kTimeTag, std::to_string(std::llround(clock.base * 1000.0))},
          {kIncTag, std::to_string(std::llround(clock.increment * 1000.0))},
          {kMovesTag, std::to_string(clock.moves)}};
}

GameClock::GameClock(const ClockSettings& clock)
    : base_(std::chrono::round<Time>(std::chrono::duration<double>(clock.base))),
      increment_(std::chrono::round<Time>(std::chrono::duration<double>(clock.increment))),
      period_(clock.moves) {
  left_[0] = left_[1] = base_;
}

bool GameClock::spend(int side, Time used) {
  if (used >= left_[side]) {
    left_[side] = Time::zero();
    return false;
  }
  left_[side] += increment_ - used;
  moves_[side]++;
  if (period_ > 0 && moves_[side] % period_ == 0) left_[side] += base_;
  return true;
}

std::string clock_misfit(const ClockSettings& clock, const std::vector<long long>& moveMs,
                         const std::vector<long long>& clockMs, const long long* endMs, int loser,
                         long long slackMs) {
  const double base = clock.base * 1000.0, increment = clock.increment * 1000.0;
  // What each side has left by the recorded times of its moves.
  double left[2] = {base, base};
  int moves[2] = {0, 0};
  for (size_t k = 0; k < moveMs.size(); k++) {
    const int side = static_cast<int>(k % 2);
    const std::string move = "move " + std::to_string(k + 1);
    if (static_cast<double>(moveMs[k]) > left[side] + static_cast<double>(slackMs)) {
      return move + " took " + std::to_string(moveMs[k]) + " ms, more than the " +
             whole_ms(left[side]) + " ms its side had left";
    }
    left[side] += increment - static_cast<double>(moveMs[k]);
    moves[side]++;
    if (clock.moves > 0 && moves[side] % clock.moves == 0) left[side] += base;
    // The times are whole milliseconds cut from finer ones: each move of the side may have
    // taken up to a millisecond more than its record, and the clock's own record lose one.
    const double shown = static_cast<double>(clockMs[k]);
    if (shown > left[side] + 1.0 || shown < left[side] - moves[side] - 2.0) {
      return move + " leaves its side " + std::to_string(clockMs[k]) +
             " ms on the clock, where the times of its moves leave " + whole_ms(left[side]) + " ms";
    }
  }
  if (endMs == nullptr) return "";
  if (endMs[loser] != 0) {
    return "the side lost on time with " + std::to_string(endMs[loser]) + " ms on its clock";
  }
  const int winner = 1 - loser;
  // The winner's clock stood still since its last move, or since the start.
  size_t last = moveMs.size();
  for (size_t k = 0; k < moveMs.size(); k++) {
    if (static_cast<int>(k % 2) == winner) last = k;
  }
  const bool fits = last < moveMs.size()
                        ? endMs[winner] == clockMs[last]
                        : std::fabs(static_cast<double>(endMs[winner]) - base) <= 1.0;
  if (!fits) {
    return "the winner's clock shows " + std::to_string(endMs[winner]) +
           " ms at the end, not what its last move left it";
  }
  return "";
}
