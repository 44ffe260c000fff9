// Refereeing one game: handshake, BEGIN, moves with echo and relay, FINAL, and the end of
// both processes.
#include "tools/referee/game.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "tools/referee/adjudicator.h"
#include "tools/referee/clock.h"
#include "tools/referee/engine_process.h"
#include "tools/referee/protocol.h"
#include "utils/parse_number.h"

std::atomic<int> referee_interrupt{0};

std::string stderr_path(const std::string& dir, int number, const std::string& name, int seat) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, "game-%04d-", number);
  // The name as it is, but for a slash, which would leave the directory, and the two
  // characters that mark escapes and cuts: no two names give one file.
  std::string file;
  for (char c : name) {
    if (c == '/') {
      file += "%2F";
    } else if (c == '%') {
      file += "%25";
    } else if (c == '~') {
      file += "%7E";
    } else {
      file += c;
    }
  }
  // A file name holds 255 bytes. A long name is cut (at a character's start) and marked
  // with the seat, so that two names alike up to the cut still get a file each.
  constexpr size_t kMaxNameBytes = 100;
  if (file.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(file[cut]) & 0xC0) == 0x80) cut--;
    file = file.substr(0, cut) + "~" + std::to_string(seat + 1);
  }
  return dir + "/" + buffer + file + ".stderr";
}

bool is_log_name(const std::string& file, int games, const std::vector<std::string>& names) {
  const size_t dash = file.find('-', 5);
  unsigned long long number = 0;
  if (file.compare(0, 5, "game-") != 0 || dash == std::string::npos ||
      !parse_number(file.substr(5, dash - 5).c_str(), 1, static_cast<unsigned long long>(games),
                    number)) {
    return false;
  }
  for (const std::string& name : names) {
    for (int seat = 0; seat < 2; seat++) {
      if ("/" + file == stderr_path("", static_cast<int>(number), name, seat)) return true;
    }
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
  // kStalled: the seat has not taken its input for a move time.
  enum Kind { kLine, kClosed, kTimeout, kStalled, kStop, kLogFailed } kind = kTimeout;
  int seat = -1;
  std::string line;
  Clock::time_point at;  // when a line was taken or the time ran out
};

class GameRun {
 public:
  GameRun(int number, const EngineSpec* seats[2], const GameSettings& settings, GameRecord& record,
          const std::atomic<bool>* cancel, const Opening& opening, const MoveWatcher& onMove)
      : settings_(settings),
        onMove_(onMove),
        moveTime_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(settings.moveTime))),
        clock_(settings.clock),
        record_(record),
        cancel_(cancel) {
    seats_[0] = seats[0];
    seats_[1] = seats[1];
    record_ = GameRecord();
    record_.game = number;
    for (int s = 0; s < 2; s++) {
      record_.names[s] = seats[s]->name;
      record_.commands[s] = seats[s]->display();
    }
    record_.opening = opening;
    openingLines_ = opening_move_lines(opening);
  }

  GameStatus run(std::string& message);

 private:
  // How a game ends: its status, whether the engines get the grace to exit by themselves,
  // whether FINAL goes to them first (when there is a winner), and the message of a status
  // that needs one.
  struct Ending {
    GameStatus status;
    bool polite;
    bool final;
    std::string message;
  };
  static Ending writeFailed(const std::string& why) {
    return Ending{GameStatus::kWriteFailed, false, false, why};
  }
  // The steps of a game; each of the first two gives an ending only when the game is over.
  std::optional<Ending> startEngines();
  std::optional<Ending> handshake();
  Ending playMoves();
  // The ending of a stop or a failed log, which end the game in any step.
  static std::optional<Ending> stopEvent(const Event& e);
  // Ends both engines, FINAL first when the ending says so. A log that could not be written
  // makes the status kWriteFailed: then the game must not be recorded.
  GameStatus finish(const Ending& ending, std::string& message);
  bool stopped() const {
    return referee_interrupt.load() != 0 || (cancel_ != nullptr && cancel_->load());
  }
  Event nextEvent(Clock::time_point deadline, const bool watch[2]);
  // When the move of mover, asked for at asked, is late: after the move time, or once its
  // clock has run out.
  Clock::time_point moveDeadline(int mover, Clock::time_point asked) const;
  // Charges the mover's clock with the time its move took (used) and records what is left;
  // false when the clock ran out, both clocks then recorded at the end (stopClocks).
  bool chargeClock(int mover, Clock::duration used);
  // Records both clocks at the end of a game lost on time, the mover's after used.
  void stopClocks(int mover, Clock::duration used);
  // The game is lost by seat through a fault.
  void forfeit(int seat, Termination t, const std::string& detail = "");
  std::string protocolName(int seat) const {
    return record_.announced[seat].empty() ? record_.names[seat] : record_.announced[seat];
  }
  void sendFinal();

  const EngineSpec* seats_[2];
  const GameSettings& settings_;
  const MoveWatcher& onMove_;
  const Clock::duration moveTime_;  // zero: no move time (the clock alone limits a move)
  GameClock clock_;                 // used when settings_.clock.enabled
  GameRecord& record_;
  const std::atomic<bool>* cancel_;
  EngineProcess engines_[2];
  std::vector<std::string> openingLines_;  // the opening's moves as move lines
  bool unresponsive_[2] = {false, false};
  int nextSeat_ = 0;
};

Event GameRun::nextEvent(Clock::time_point deadline, const bool watch[2]) {
  for (;;) {
    Event e;
    for (int s = 0; s < 2; s++) {
      if (!engines_[s].logError().empty()) {
        e.kind = Event::kLogFailed;
        e.line = engines_[s].logError();
        return e;
      }
    }
    // Every line counts against the time and the stop, whatever it holds: a flood of
    // comments must not outlast either.
    if (stopped()) {
      e.kind = Event::kStop;
      return e;
    }
    const auto now = Clock::now();
    e.at = now;
    if (now >= deadline) return e;
    // Without a move time the clock of a side that does not read runs out once it is to move.
    for (int s = 0; s < 2 && moveTime_ > Clock::duration::zero(); s++) {
      if (engines_[s].inputPending() && now - engines_[s].pendingSince() >= moveTime_) {
        e.kind = Event::kStalled;
        e.seat = s;
        return e;
      }
    }
    // The seats take turns, so that one that never stops writing cannot starve the other.
    for (int k = 0; k < 2; k++) {
      const int s = (nextSeat_ + k) % 2;
      if (watch[s] && engines_[s].nextLine(e.line)) {
        e.kind = Event::kLine;
        e.seat = s;
        nextSeat_ = 1 - s;
        return e;
      }
    }
    for (int s = 0; s < 2; s++) {
      if (watch[s] && engines_[s].outputClosed()) {
        e.kind = Event::kClosed;
        e.seat = s;
        return e;
      }
    }
    // Short waits, so that a signal or a cancelled match is noticed promptly.
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (ms > 50) ms = 50;
    if (ms < 1) ms = 1;
    enum Pipe { kOutput, kError, kInput };
    pollfd fds[6];
    int n = 0;
    int seatOf[6];
    Pipe pipeOf[6];
    for (int s = 0; s < 2; s++) {
      const int fd[3] = {watch[s] ? engines_[s].outputFd() : -1, engines_[s].errorFd(),
                         engines_[s].inputPending() ? engines_[s].inputFd() : -1};
      for (int k = 0; k < 3; k++) {
        if (fd[k] < 0) continue;
        fds[n] = {fd[k], static_cast<short>(k == kInput ? POLLOUT : POLLIN), 0};
        seatOf[n] = s;
        pipeOf[n++] = static_cast<Pipe>(k);
      }
    }
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(ms)) > 0) {
      for (int k = 0; k < n; k++) {
        if (fds[k].revents == 0) continue;
        EngineProcess& engine = engines_[seatOf[k]];
        if (pipeOf[k] == kError) {
          engine.drainStderr();
        } else if (pipeOf[k] == kInput) {
          engine.flushInput();
        } else {
          engine.readAvailable();
        }
      }
    }
  }
}

Clock::time_point GameRun::moveDeadline(int mover, Clock::time_point asked) const {
  if (!settings_.clock.enabled) return asked + moveTime_;
  const auto left = std::chrono::duration_cast<Clock::duration>(clock_.left(mover));
  return asked + (moveTime_ > Clock::duration::zero() ? std::min(left, moveTime_) : left);
}

long long whole_ms(GameClock::Time t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

bool GameRun::chargeClock(int mover, Clock::duration used) {
  if (!settings_.clock.enabled) return true;
  const auto spent = std::chrono::duration_cast<GameClock::Time>(used);
  if (spent >= clock_.left(mover)) {
    stopClocks(mover, used);
    return false;
  }
  clock_.spend(mover, spent);
  record_.clockMs.push_back(whole_ms(clock_.left(mover)));
  return true;
}

void GameRun::stopClocks(int mover, Clock::duration used) {
  if (!settings_.clock.enabled) return;
  const auto spent = std::chrono::duration_cast<GameClock::Time>(used);
  record_.clockEndMs.assign(2, 0);
  for (int s = 0; s < 2; s++) {
    const GameClock::Time left = clock_.left(s) - (s == mover ? spent : GameClock::Time::zero());
    record_.clockEndMs[s] = whole_ms(std::max(left, GameClock::Time::zero()));
  }
}

void GameRun::forfeit(int seat, Termination t, const std::string& detail) {
  // An engine that broke a rule with a line of its own still reads: it gets FINAL and the
  // grace to exit like the winner. One that does not answer gets SIGTERM at once.
  unresponsive_[seat] = t == Termination::kTime || t == Termination::kNoName;
  record_.winner = 1 - seat;
  record_.termination = t;
  record_.detail = detail;
}

void GameRun::sendFinal() {
  const int w = record_.winner;
  const std::string line = "FINAL " + protocolName(w) + " BEATS " + protocolName(1 - w);
  for (int s = 0; s < 2; s++) {
    if (engines_[s].running()) engines_[s].send(line);
  }
}

GameStatus GameRun::run(std::string& message) {
  std::optional<Ending> ending = startEngines();
  if (!ending) ending = handshake();
  if (!ending) ending = playMoves();
  return finish(*ending, message);
}

std::optional<GameRun::Ending> GameRun::startEngines() {
  for (int s = 0; s < 2; s++) {
    std::string error;
    const EngineProcess::StartResult started =
        engines_[s].start(seats_[s]->path, seats_[s]->argv,
                          stderr_path(settings_.stderrDir, record_.game, seats_[s]->name, s),
                          settings_.stderrLimit, error);
    // A log that cannot be opened is the referee's fault, not the engine's: no forfeit, no
    // record.
    if (started == EngineProcess::StartResult::kNoLog) return writeFailed(error);
    if (started == EngineProcess::StartResult::kFailed) {
      forfeit(s, Termination::kDisconnect, error);
      return Ending{GameStatus::kFinished, /*polite=*/true, /*final=*/false, ""};
    }
  }
  return std::nullopt;
}

std::optional<GameRun::Ending> GameRun::stopEvent(const Event& e) {
  if (e.kind == Event::kStop) return Ending{GameStatus::kInterrupted, false, false, ""};
  if (e.kind == Event::kLogFailed) return writeFailed(e.line);
  return std::nullopt;
}

std::optional<GameRun::Ending> GameRun::handshake() {
  // Each engine's first line is its name.
  const Ending over{GameStatus::kFinished, /*polite=*/true, /*final=*/true, ""};
  bool named[2] = {false, false};
  const auto handshakeEnd =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(settings_.handshakeTime));
  while (!(named[0] && named[1])) {
    const bool watch[2] = {true, true};
    Event e = nextEvent(handshakeEnd, watch);
    if (std::optional<Ending> stop = stopEvent(e)) return stop;
    if (e.kind == Event::kTimeout) {
      if (!named[0] && !named[1]) {
        unresponsive_[0] = unresponsive_[1] = true;
        record_.winner = -1;
        record_.termination = Termination::kAborted;
        record_.detail = "neither engine announces its name";
      } else {
        forfeit(named[0] ? 1 : 0, Termination::kNoName);
      }
      return over;
    }
    const int s = e.seat;
    if (e.kind == Event::kClosed) {
      forfeit(s, Termination::kDisconnect);
      return over;
    }
    const std::string line = trim_right(e.line);
    const std::vector<std::string> words = split_words(line);
    if (!words.empty() && words[0] == "#quit") {
      forfeit(s, Termination::kQuit);
      return over;
    }
    if (named[s]) {
      if (line.empty() || line[0] != '#') {
        forfeit(s, Termination::kOutOfTurn, line);
        return over;
      }
    } else if (!words.empty() && words[0] == "#name") {
      std::string name;
      if (!parse_name_line(line, name) || !usable_name(name)) {
        forfeit(s, Termination::kBadName, line);
        return over;
      }
      record_.announced[s] = name;
      named[s] = true;
    } else if (line.empty() || line[0] != '#') {
      forfeit(s, Termination::kBadName, line);
      return over;
    }
  }
  if (record_.announced[0] == record_.announced[1]) {
    return Ending{GameStatus::kNameClash, false, false,
                  "both engines (" + record_.names[0] + " and " + record_.names[1] +
                      ") announce the name '" + escape_bytes(record_.announced[0]) +
                      "'; the protocol cannot tell them apart: give them distinct names"};
  }
  return std::nullopt;
}

GameRun::Ending GameRun::playMoves() {
  const Ending over{GameStatus::kFinished, /*polite=*/true, /*final=*/true, ""};
  Adjudicator board;
  const std::string begin =
      "BEGIN BREAKTHROUGH " + record_.announced[0] + " " + record_.announced[1];
  engines_[0].send(begin);
  engines_[1].send(begin);
  auto asked = Clock::now();
  for (;;) {
    if (board.plies() >= settings_.maxPlies) {
      record_.winner = -1;
      record_.termination = Termination::kPlyLimit;
      return Ending{GameStatus::kFinished, false, false, ""};
    }
    const int mover = board.toMove();
    const bool watch[2] = {true, true};
    Event e = nextEvent(moveDeadline(mover, asked), watch);
    if (std::optional<Ending> stop = stopEvent(e)) return *stop;
    // An engine that does not take its input is as late as one that does not answer.
    if (e.kind == Event::kTimeout || e.kind == Event::kStalled) {
      stopClocks(mover, e.at - asked);
      forfeit(e.kind == Event::kTimeout ? mover : e.seat, Termination::kTime);
      return over;
    }
    const int s = e.seat;
    if (e.kind == Event::kClosed) {
      forfeit(s, Termination::kDisconnect);
      return over;
    }
    const std::string line = trim_right(e.line);
    if (!line.empty() && line[0] == '#') {
      const std::vector<std::string> words = split_words(line);
      if (!words.empty() && words[0] == "#quit") {
        forfeit(s, Termination::kQuit);
        return over;
      }
      continue;
    }
    std::string move;
    const Verdict v = board.submit(s, line, move);
    if (v == Verdict::kOutOfTurn || v == Verdict::kMalformed || v == Verdict::kIllegal) {
      forfeit(s,
              v == Verdict::kOutOfTurn   ? Termination::kOutOfTurn
              : v == Verdict::kMalformed ? Termination::kMalformedMove
                                         : Termination::kIllegalMove,
              line);
      return over;
    }
    const size_t ply = record_.moves.size();
    if (ply < openingLines_.size() && move != openingLines_[ply]) {
      forfeit(s, Termination::kLeftOpening, line);
      return over;
    }
    const Clock::duration used = e.at - asked;
    if (!chargeClock(s, used)) {
      forfeit(s, Termination::kTime);
      return over;
    }
    record_.moves.push_back(move);
    record_.moveMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(used).count());
    // Both get the move in its normal form: the mover's own bytes may hold anything the
    // parser lets through. A failed write shows up as the end of that engine's output on the
    // next event.
    engines_[s].send(move);
    engines_[1 - s].send(move);
    asked = Clock::now();
    if (onMove_) onMove_(board, move);
    if (v == Verdict::kFarRow || v == Verdict::kLastCapture) {
      record_.winner = s;
      record_.termination =
          v == Verdict::kFarRow ? Termination::kFarRow : Termination::kLastCapture;
      return over;
    }
  }
}

GameStatus GameRun::finish(const Ending& ending, std::string& message) {
  if (ending.final && record_.winner >= 0) sendFinal();
  std::vector<EngineProcess*> all{&engines_[0], &engines_[1]};
  std::vector<bool> polite{ending.polite && !unresponsive_[0], ending.polite && !unresponsive_[1]};
  end_engines(all, polite, settings_.grace);
  for (int s = 0; s < 2; s++) {
    record_.peakRssKb[s] = engines_[s].peakRssKb();
    // How an engine that the referee had to end ended tells nothing about the engine.
    const int status = engines_[s].exitStatus();
    if (!engines_[s].signalled() && status != EngineProcess::kNoExit) {
      record_.failedExit[s] = status;
    }
  }
  message = ending.message;
  // The first failure to write counts: the one that ended the game, else one at its end.
  if (ending.status == GameStatus::kWriteFailed) return ending.status;
  for (int s = 0; s < 2; s++) {
    if (!engines_[s].logError().empty()) {
      message = engines_[s].logError();
      return GameStatus::kWriteFailed;
    }
  }
  return ending.status;
}

}  // namespace

GameStatus play_game(int number, const EngineSpec* seats[2], const GameSettings& settings,
                     GameRecord& record, std::string& message, const std::atomic<bool>* cancel,
                     const Opening& opening, const MoveWatcher& onMove) {
  GameRun run(number, seats, settings, record, cancel, opening, onMove);
  return run.run(message);
}
