// Breakthrough on the framework: position and move, playout move, hash record, display,
// player and game driver. Squares are 8 * row + column; seat 0 starts on rows 0 and 1 and
// moves up, seat 1 starts on rows 6 and 7 and moves down.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "breakthrough/rules/Position.h"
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

// The position of the framework's interface over the core, which holds the board, the piece
// lists, the counts, the turn and gameOver.
class BreakthroughGameState : public GameState, public BreakthroughPosition {
 public:
  BreakthroughGameState() { numPlayers = 0; }

  // The position's fields, which set-up code may write directly and then syncBitSets.
  using BreakthroughPosition::board;
  using BreakthroughPosition::gameOver;
  using BreakthroughPosition::pieceCount;
  using BreakthroughPosition::pieces;
  using BreakthroughPosition::turn;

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
  // The seat that moved last; the winner once the game is over.
  int Winner() const override;
  double score(int seat) const override { return Winner() == seat ? 1.0 : 0.0; }
  _Move* allocateMoreMoves(int n) override;
  // Codes as breakthrough_code makes them, in getMoves' order; the placeholder of a position
  // without moves has a code of its own. Generating the codes reports a capture of a piece
  // that no list holds as getMoves does; making the move from its code does not again.
  void getMoveCodes(std::vector<MoveCode>& codes) override;
  MoveCode getMoveCode(int place) override;
  size_t getMoveCount() override;
  _Move* getMoveFromCode(MoveCode code) override;
  // With two seats and seat 0 or 1 to move, a search's moves are played on the core, without
  // records, and taken back by restoring the position saved before the first of them (the
  // random generator goes on); elsewhere they go the records' way, as the defaults do.
  void playCode(MoveCode code) override;
  void playRecord(_Move* m) override;
  uint64_t playOut() override;
  void takeBackPlayed(uint64_t n) override;
  using GameState::getHashState;
  // Breakthrough positions are never stored in a transposition table.
  HashState* getHashState(returnValue*) { return nullptr; }

  // The rules' legal move of the side to move from one square to another as a record, or null;
  // a move from the pool that the caller gives back with freeMove.
  BreakthroughMove* findLegalMove(long long from, long long to);

  static void setcolor(int colour, int attribute);
  static void topscr();
  static void clrscr();
  static void gotoxy(int x, int y);

 private:
  BreakthroughMove* makeMove(int p, const BreakthroughStep& m, bool report = true);
  // Whether the search's moves since the last takeBackPlayed go on the core: decided at the first.
  bool searchOnCore();

  enum class SearchMoves { kNone, kOnCore, kRecords };
  SearchMoves searchMoves = SearchMoves::kNone;
  BreakthroughPosition beforeSearchMoves;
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
  bool fixedFinalValues() const override { return true; }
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
