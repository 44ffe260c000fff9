// The match loop.
#include "breakthrough/match/MatchLoop.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "breakthrough/match/MatchPlayer.h"
#include "breakthrough/match/MatchProtocol.h"
#include "breakthrough/rules/Notation.h"
#include "utils/lines.h"

bool read_match_line(FILE* in, FILE* err, std::string& line) {
  if (!read_server_line(in, err, line)) {
    line.clear();
    return false;
  }
  // Trimmed as the line came, newline and all: an empty line keeps its newline.
  line += '\n';
  size_t len = line.size();
  while (len > 1 && isspace(static_cast<unsigned char>(line[len - 1]))) len--;
  line.resize(len);
  // What a C string of the line holds, as the client's message has always held it.
  const size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
  return true;
}

bool send_match_line(FILE* out, FILE* err, const std::string& line) {
  if (fprintf(out, "%s\n", line.c_str()) < 0 || fflush(out) != 0) {
    fprintf(err, "Cannot write to the server: %s.\n", strerror(errno));
    fflush(err);
    return false;
  }
  return true;
}

MatchLoop::MatchLoop(FILE* in, FILE* out, FILE* err, MatchSide& side, std::string name)
    : in_(in), out_(out), err_(err), side_(side), name_(std::move(name)) {}

int MatchLoop::run() {
  int status = send("#name " + name_);
  if (status == kGoesOn) status = waitForStart();
  while (status == kGoesOn && !over_) {
    // Once the game is decided on the board there is nothing to choose: wait for FINAL.
    if (turn_ == seat_ && !side_.decided()) {
      std::string move;
      if (!side_.move(move)) return kExitNoMove;
      status = sendMove(move);
      if (status == kGoesOn && !over_) turnTo(1 - turn_);
    } else {
      status = readOpponent();
    }
  }
  if (status != kGoesOn) return status;
  report(final_report(line_, name_, opponent_));
  return 0;
}

int MatchLoop::waitForStart() {
  BeginLine begin;
  while (begin.kind == BeginLine::kOther) {
    const int status = read("the BEGIN line");
    if (status != kGoesOn) return status;
    begin = classify_begin_line(line_, name_);
  }
  if (begin.kind == BeginLine::kNotNamed) {
    report(not_named_report(line_, name_));
    const int status = send("#quit");
    return status == kGoesOn ? 1 : status;
  }
  seat_ = begin.seat;
  opponent_ = begin.opponent;
  side_.begin(seat_, opponent_);
  turnTo(0);
  return kGoesOn;
}

int MatchLoop::sendMove(const std::string& move) {
  int status = send(move);
  if (status == kGoesOn) status = read("the echo of my move");
  if (status != kGoesOn) return status;
  // The result may come in place of the echo, when the opponent loses during my turn.
  if (is_final_line(line_)) {
    over_ = true;
    return kGoesOn;
  }
  const std::string echo = echo_report(move, line_);
  if (!echo.empty()) report(echo);
  return kGoesOn;
}

int MatchLoop::readOpponent() {
  const int status = read("the opponent's move");
  if (status != kGoesOn) return status;
  const std::vector<std::string> words = split_words(line_);
  if (words.size() == 6 && words[0] == "MOVE") {
    // The fourth word is not checked; squares that are not on the board make no legal move.
    if (!side_.relayed(square_from_words(words[1], words[2]),
                       square_from_words(words[4], words[5]))) {
      report(illegal_move_report(line_));
      // The turn goes on as if the opponent had moved, so that the board and the loop stay
      // in step; a decided board stays as it is.
      if (!side_.decided()) side_.pass();
    }
    turnTo(1 - turn_);
  } else if (is_final_line(line_)) {
    over_ = true;
  } else {
    report(unknown_command_report(line_));
  }
  return kGoesOn;
}

int MatchLoop::send(const std::string& text) {
  return send_match_line(out_, err_, text) ? kGoesOn : kExitOutputFailed;
}

int MatchLoop::read(const char* waitingFor) {
  if (!read_match_line(in_, err_, line_)) {
    report(input_ended_report(waitingFor));
    return kExitInputClosed;
  }
  side_.lineRead(line_);
  return kGoesOn;
}

void MatchLoop::report(const std::string& text) {
  fputs(text.c_str(), err_);
  fflush(err_);
}

void MatchLoop::turnTo(int seat) {
  turn_ = seat;
  side_.turnTo(seat);
}

bool opening_move(OpeningTrack& track, const BreakthroughPosition& position, int& from, int& to) {
  if (!track.next(from, to)) return false;
  BreakthroughPosition::Move move;
  if (position.legalMove(from, to, move)) return true;
  track.leave();
  return false;
}
