// Breakthrough positions for the templated searches, over BreakthroughGameState's rules.
#include "breakthrough/BreakthroughSearchGame.h"

#include <cstring>

#include "breakthrough/BreakthroughEval.h"

namespace {

std::unique_ptr<BreakthroughGameState> seatedState() {
  auto s = std::make_unique<BreakthroughGameState>();
  s->addPlayer(new BreakthroughPlayer(nullptr));
  s->addPlayer(new BreakthroughPlayer(nullptr));
  return s;
}

inline bool farRow(int p, int sq) { return p == 0 ? sq >= 56 : sq <= 7; }

}  // namespace

BreakthroughSearchGame::BreakthroughSearchGame() : state_(seatedState()) { state_->Reset(0); }

BreakthroughSearchGame::BreakthroughSearchGame(const BreakthroughGameState& s)
    : state_(seatedState()) {
  copyFrom(s);
}

BreakthroughSearchGame::BreakthroughSearchGame(const BreakthroughSearchGame& other)
    : guardThreats(other.guardThreats), state_(seatedState()) {
  copyFrom(*other.state_);
}

BreakthroughSearchGame& BreakthroughSearchGame::operator=(const BreakthroughSearchGame& other) {
  if (this != &other) {
    copyFrom(*other.state_);
    guardThreats = other.guardThreats;
  }
  return *this;
}

void BreakthroughSearchGame::copyFrom(const BreakthroughGameState& s) {
  std::memcpy(state_->board, s.board, sizeof s.board);
  std::memcpy(state_->pieces, s.pieces, sizeof s.pieces);
  std::memcpy(state_->pieceCount, s.pieceCount, sizeof s.pieceCount);
  state_->turn = s.turn;
  state_->gameOver = s.gameOver;
  state_->rng = s.rng;
}

BreakthroughSearchGame::Move BreakthroughSearchGame::fromGameMove(const BreakthroughMove& m) {
  Move out;
  out.from = static_cast<int8_t>(m.from);
  out.to = static_cast<int8_t>(m.to);
  out.piece = static_cast<int8_t>(m.pieceIndex);
  out.captured = static_cast<int8_t>(m.capturedIndex);
  out.capture = m.capture;
  return out;
}

int BreakthroughSearchGame::moves(Move* out) {
  _Move* list = state_->getMoves();
  int n = 0;
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    const BreakthroughMove* b = static_cast<const BreakthroughMove*>(m);
    // The placeholder of a side without moves.
    if (b->from == b->to) continue;
    out[n++] = fromGameMove(*b);
  }
  state_->freeMove(list);
  return n;
}

void BreakthroughSearchGame::load(const Move& m) {
  scratch_.player = state_->turn;
  scratch_.from = m.from;
  scratch_.to = m.to;
  scratch_.pieceIndex = m.piece;
  scratch_.capturedIndex = m.captured;
  scratch_.capture = m.capture;
}

void BreakthroughSearchGame::apply(const Move& m) {
  load(m);
  state_->ApplyMove(&scratch_);
}

void BreakthroughSearchGame::undo(const Move& m) {
  load(m);
  state_->UndoMove(&scratch_);
}

double BreakthroughSearchGame::evaluate() const { return breakthrough_evaluate(*state_); }

bool BreakthroughSearchGame::samePosition(const BreakthroughSearchGame& other) const {
  const BreakthroughGameState& a = *state_;
  const BreakthroughGameState& b = *other.state_;
  return a.turn == b.turn && a.gameOver == b.gameOver &&
         std::memcmp(a.board, b.board, sizeof a.board) == 0 &&
         std::memcmp(a.pieces, b.pieces, sizeof a.pieces) == 0;
}

_Move* BreakthroughSearchGame::guardedMove() {
  BreakthroughGameState& s = *state_;
  const int p = s.turn;
  const uint64_t mine = breakthrough_runners(s, p);
  const uint64_t theirs = breakthrough_runners(s, 1 - p);
  if (mine == 0 && theirs == 0) return s.getRandomMove();
  _Move* list = s.getMoves();
  _Move* prev = nullptr;
  for (_Move* m = list; m != nullptr; prev = m, m = m->nextMove) {
    const BreakthroughMove* b = static_cast<const BreakthroughMove*>(m);
    if (mine != 0 ? farRow(p, b->to) : b->capture && ((theirs >> b->to) & 1)) {
      (prev != nullptr ? prev->nextMove : list) = m->nextMove;
      m->nextMove = nullptr;
      s.freeMove(list);
      return m;
    }
  }
  s.freeMove(list);
  return s.getRandomMove();
}

double BreakthroughSearchGame::playout(int plies, uint64_t& applied) {
  BreakthroughGameState& s = *state_;
  const int side = s.turn;
  if (s.gameOver) return s.Winner() == side ? 1.0 : 0.0;
  if (plies < 0 && !guardThreats) {
    double value = 0.0;
    const bool ran = s.randomPlayout([&](uint64_t n) {
      applied += n;
      value = s.Winner() == side ? 1.0 : 0.0;
    });
    if (ran) return value;
  }
  // The moves of a playout, undone in reverse; a full playout is longer than any stack kept
  // here, so it undoes in chunks from a growing list.
  _Move* line = nullptr;
  for (int i = 0; (plies < 0 || i < plies) && !s.gameOver; i++) {
    _Move* m = guardThreats ? guardedMove() : s.getRandomMove();
    s.ApplyMove(m);
    applied++;
    m->nextMove = line;
    line = m;
  }
  double value;
  if (s.gameOver) {
    value = s.Winner() == side ? 1.0 : 0.0;
  } else {
    const double e = breakthrough_evaluate(s);
    value = s.turn == side ? e : 1.0 - e;
  }
  for (_Move* m = line; m != nullptr; m = m->nextMove) s.UndoMove(m);
  s.freeMove(line);
  return value;
}
