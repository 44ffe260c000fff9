// One game between two engine processes, refereed move by move.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tools/referee/options.h"
#include "tools/referee/records.h"
#include "tools/referee/settings.h"

class Adjudicator;

// Set from a signal handler (the signal's number) to stop every game at once.
extern std::atomic<int> referee_interrupt;

// Called after each accepted move with the position (the live board).
using MoveWatcher = std::function<void(const Adjudicator&, const std::string& move)>;

enum class GameStatus {
  kFinished,     // record holds the game, decided or aborted
  kNameClash,    // both engines announced the same name; message says which
  kInterrupted,  // a signal or cancel stopped the game; nothing to record
  kWriteFailed,  // an engine's standard error file could not be written; message says why
};

// Plays game number `number` with seats[0] moving first, each engine started with its argv,
// under the settings. Both engines are ended and reaped before it returns, whatever happened.
// cancel, when given, stops the game like a signal. While the game is inside opening (moves
// as move_text writes them, legal from the start), a legal move other than the opening's next
// loses by kLeftOpening; the record holds the opening. onMove, when set, sees every move.
// With settings.clock enabled each side's clock runs from the moment it is asked to move (BEGIN,
// or the opponent's move relayed) until its move is taken, a side whose clock runs out loses
// on time, and the record holds the clocks (clockMs, clockEndMs); a move time of 0 then sets
// no limit of its own. Precondition: settings.moveTime > 0 or the clock enabled.
GameStatus play_game(int number, const EngineSpec* seats[2], const GameSettings& settings,
                     GameRecord& record, std::string& message,
                     const std::atomic<bool>* cancel = nullptr, const Opening& opening = {},
                     const MoveWatcher& onMove = {});

// DIR/game-0003-NAME.stderr for the engine in seat (0: moving first): NAME is the name with
// '/', '%' and '~' written %2F, %25 and %7E, and cut after 100 bytes with "~1" or "~2" (the
// seat) added, so that the file always fits and the two engines' files never coincide.
std::string stderr_path(const std::string& dir, int number, const std::string& name, int seat);
// Whether file, a name without its directory, is the log that stderr_path gives one of the
// engines called names, in either seat, in one of the games from 1 to games.
bool is_log_name(const std::string& file, int games, const std::vector<std::string>& names);
