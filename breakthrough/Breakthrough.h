// Breakthrough on the framework: position and move, playout move, hash record, display,
// player and game driver. Squares are 8 * row + column; seat 0 starts on rows 0 and 1 and
// moves up, seat 1 starts on rows 6 and 7 and moves down.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/Algorithm.h"
#include "common/Game.h"
#include "common/GameState.h"
#include "common/Player.h"
#include "common/States.h"

class BreakthroughMove : public _Move {
 public:
  // Writes "from to to" and "(capture)" for a capture; no newline.
  void Print(int, FILE* f) override;
  _Move* clone(GameState*) const override { return clone(); }
  _Move* clone() const override;

  int player = -1;
  int from = 0;
  int to = 0;
  int pieceIndex = 0;
  // Index of the captured piece in the opponent's row of pieces; -1 when no entry held the
  // target (a broken position: such a move is never applied).
  int capturedIndex = 0;
  bool capture = false;
};

class BreakthroughGameState : public GameState {
 public:
  static constexpr int kPieces = 16;

  BreakthroughGameState() { numPlayers = 0; }

  // The opening position with seat 0 to move; needs the players seated first.
  void Reset(int) override;
  void Print(int) const override;
  // The mover is always the side to move. A move that could only corrupt the position (the
  // placeholder of getMoves, or a capture whose captured piece was not found) is refused:
  // neither it nor its UndoMove changes anything.
  void ApplyMove(_Move* m) override;
  // m must be the last move applied.
  void UndoMove(_Move* m) override;
  // Every legal move of the side to move, last generated first; null once the game is over.
  _Move* getMoves() override;
  bool Done() const override { return gameOver != 0; }
  uint32_t getMoveHash(const _Move* m) override;
  Player* getNextPlayer() const override { return getPlayer(turn); }
  int getNextPlayerNum() const override { return turn; }
  Player* getPreviousPlayer() const override { return getPlayer(getPreviousPlayerNum()); }
  int getPreviousPlayerNum() const override { return Winner(); }
  // Greedy playout move: per piece in index order a winning step, else a capture (+-7 before
  // +-9); with none anywhere, a uniform choice through rng. A single move owned by the caller.
  _Move* getRandomMove() override;
  // The playout of getRandomMove's choices on bit sets kept up to date move by move, without
  // move records. Declines positions whose board and piece lists disagree.
  bool randomPlayout(const std::function<void(uint64_t)>& atEnd) override;
  // The seat that moved last; the winner once the game is over.
  int Winner() const override;
  double score(int seat) const override { return Winner() == seat ? 1.0 : 0.0; }
  _Move* allocateMoreMoves(int n) override;
  using GameState::getHashState;
  // Breakthrough positions are never stored in a transposition table.
  HashState* getHashState(returnValue*) { return nullptr; }

  // Whether square lies on the row where seat's pieces win (seat 0: row 7, seat 1: row 0).
  static bool isFarRow(int seat, int square) { return seat == 0 ? square >= 56 : square <= 7; }
  // First piece index of seat on square, or -1.
  int FindPieceAt(int square, int seat) const;
  // The legal move of the side to move from one square to another, or null; a move from the
  // pool that the caller gives back with freeMove.
  BreakthroughMove* findLegalMove(long long from, long long to);

  static void setcolor(int colour, int attribute);
  static void topscr();
  static void clrscr();
  static void gotoxy(int x, int y);

  int board[64] = {};
  int pieces[2][kPieces] = {};
  int pieceCount[2] = {};
  int turn = 0;
  int gameOver = 0;

 private:
  BreakthroughMove* makeMove(int p, int k, int from, int to, bool capture);
  struct PlayoutChoice {
    int piece, from, to;
    bool capture;
  };
  enum class Choice { kMove, kGameOver, kNoMove };
  // getRandomMove's rule for seat p, given bit sets of p's pieces, of the empty squares and
  // of the opponent's pieces, and where known the index of the piece on each square.
  template <bool kCheckDone>
  Choice choosePlayoutMove(int p, uint64_t own, uint64_t empty, uint64_t opp, const int8_t* pieceOn,
                           PlayoutChoice& c);
};

// Seats two players without an algorithm and resets to the opening; the players belong to
// the position. For programs that only need the rules.
void setup_opening(BreakthroughGameState& state);

// A record of a position by words; no operation of the game creates one.
class BreakthroughHashState : public gameHashState {
 public:
  static constexpr int kMaxWords = 16;
  uint64_t hash_key() override;
  bool equals(State* other) override;
  void Print(int) const override;

  int count = 0;
  int64_t words[kMaxWords] = {};
};

class BreakthroughPlayer : public Player {
 public:
  explicit BreakthroughPlayer(Algorithm* a) : Player(a) {}
  Player* clone() const override { return nullptr; }
  double score(unsigned int seat) override { return cutoffEval(seat); }
  double scoreUpperBound(unsigned int) override { return 100.0; }
  double scoreLowerBound(unsigned int) override { return -100.0; }
  // +100 for the winner and -100 otherwise once decided; else a random whole number in
  // [-100, 99] from the C library's random().
  double cutoffEval(unsigned int seat) override;
  // "BT(algorithm, depth limit, node limit)" in a buffer shared by all such players.
  const char* getName() override;
};

// Resets its position once, before the first game it plays.
class BreakthroughGame : public Game {
 public:
  explicit BreakthroughGame(GameState* s) : Game(s) {}
  int Play() override;

  bool hasReset = false;
};
