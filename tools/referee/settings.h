// The settings every game of a match is played under, with their defaults: the referee's
// options and the tuner's each hold one, and the referee hands it to each game as it is.
#pragma once
#include <cstdio>
#include <string>

// A game clock: each side's base time, the increment added after each of its moves, and the
// period: with moves > 0 the base is added again after every `moves` moves of a side.
struct ClockSettings {
  bool enabled = false;    // false: the move time alone limits a move
  double base = 0.0;       // seconds
  double increment = 0.0;  // seconds
  int moves = 0;           // 0: one period for the whole game
};

struct GameSettings {
  // Wall-clock seconds per move, counted from BEGIN or the opponent's move; 0: none (with a
  // clock).
  double moveTime = 60.0;
  // The game clock of --tc; when enabled, a side whose clock runs out loses on time.
  ClockSettings clock;
  // Seconds to wait for each engine's "#name" line.
  double handshakeTime = 10.0;
  // Seconds an engine gets to exit after FINAL, and again between SIGTERM and SIGKILL.
  double grace = 2.0;
  // A game still going after this many plies ends without result.
  int maxPlies = 1000;
  // Where each engine's standard error is written, a file per game and engine.
  std::string stderrDir = "referee-logs";
  // Bytes of each engine's standard error kept per game; a marker line follows.
  long long stderrLimit = 4 << 20;
};

// A number of seconds as the help texts write a default: 60, 0.5.
inline std::string seconds_text(double seconds) {
  char text[32];
  snprintf(text, sizeof text, "%g", seconds);
  return text;
}
