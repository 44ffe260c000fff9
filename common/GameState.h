// Abstract game position: up to six seated players, teams, scores and the move pool.
#pragma once
#include <cstdint>
#include <vector>

#include "common/ProblemState.h"
#include "utils/function_ref.h"
#include "utils/mt_random.h"

class Game;
class Player;

class GameState : public ProblemState {
 public:
  static constexpr int kMaxPlayers = 6;
  static constexpr int kPoolRefill = 100;

  GameState();
  // Deletes the move pool, then every seated player.
  ~GameState() override;

  // Forgets the seats without deleting the players; games replace it.
  void Reset(int) override { numPlayers = 0; }
  void Print(int) const override = 0;
  void ApplyMove(_Move*) override {}
  void UndoMove(_Move*) override {}
  // A new list of every legal move of the side to move, from the pool; the caller owns it.
  _Move* getMoves() override = 0;
  // Fatal in the base (exit status 1).
  bool Done() const override;
  uint32_t getMoveHash(const _Move*) override { return 0; }
  virtual Player* getNextPlayer() const = 0;
  virtual int getNextPlayerNum() const = 0;
  virtual Player* getPreviousPlayer() const = 0;
  virtual int getPreviousPlayerNum() const = 0;
  // Whether m equals (by m->equals) one of the legal moves; m is left alone.
  virtual bool IsLegalMove(_Move* m);
  virtual _Move* getAllMoves() { return getMoves(); }
  // One detached move chosen uniformly among getMoves() with rng (reservoir sampling).
  // Asked only while the game is not over.
  virtual _Move* getRandomMove();
  // A shortcut for searches: plays the game to its end with getRandomMove's choices, exactly
  // as repeated getRandomMove, ApplyMove and freeMove would (the same moves and the same
  // draws), calls atEnd with the number of moves played while the final position stands,
  // then restores the position (or leaves it, while a kept position waits to be put back).
  // False, with nothing done, where the game has no shortcut.
  virtual bool randomPlayout(function_ref<void(uint64_t)> atEnd) {
    (void)atEnd;
    return false;
  }
  virtual int Winner() const { return -1; }
  virtual double score(int) const { return -1.0; }
  virtual HashState* getHashState(HashState*) { return nullptr; }
  virtual _Move* getMoveFromHash(unsigned int) { return nullptr; }
  // Compact move codes, for searches that keep many moves: appends the code of every legal
  // move of the side to move, in getMoves' order. A code names its move only in the position
  // it was made in. The default code is the move's place in the list (at most 65536 moves).
  virtual void getMoveCodes(std::vector<uint16_t>& codes);
  // The move of code in the current position, from the pool, filled as getMoves fills it; the
  // caller owns it. The code must be one that getMoveCodes gives here.
  virtual _Move* getMoveFromCode(uint16_t code);
  // The move of code played and taken back without a record of the caller's, for searches
  // that step through a tree of codes. applyCode(code) does exactly what ApplyMove of
  // getMoveFromCode(code) does and returns a token; undoCode(token), with the position as
  // applyCode left it, does what UndoMove and freeMove of that move do. The default goes
  // through a move record from the pool; a game may play its codes directly.
  virtual uintptr_t applyCode(uint16_t code) {
    _Move* m = getMoveFromCode(code);
    ApplyMove(m);
    return reinterpret_cast<uintptr_t>(m);
  }
  virtual void undoCode(uintptr_t token) {
    _Move* m = reinterpret_cast<_Move*>(token);
    UndoMove(m);
    freeMove(m);
  }
  // For searches that walk down a tree of codes and come back up: where the game can put a
  // position back at once, keepPosition keeps the current one and returns true. Until
  // restorePosition puts it back, the caller takes back none of the moves that applyCode makes
  // (restorePosition does); a playout may leave its final position. False, with nothing kept,
  // where the game cannot.
  virtual bool keepPosition() { return false; }
  virtual void restorePosition() {}
  virtual int HashCurrentState(int) const { return 0; }
  virtual bool isImperfectInformation() { return false; }
  virtual GameState* getiiGameState(bool, int, Player*) { return nullptr; }
  // n new moves of the game's move class (sortKey 0) chained into one list.
  virtual _Move* allocateMoreMoves(int n) = 0;

  // A detached move from the pool; its fields still hold their last use.
  _Move* getNewMove() {
    if (movePool == nullptr) refillPool();
    _Move* m = movePool;
    movePool = m->nextMove;
    m->nextMove = nullptr;
    return m;
  }
  // Returns m and every move behind it to the pool (in reverse list order); null is ignored.
  void freeMove(_Move* m) {
    while (m != nullptr) {
      _Move* next = m->nextMove;
      m->nextMove = movePool;
      movePool = m;
      m = next;
    }
  }
  // Takes over other's whole pool when this one is empty.
  void copyMoveList(GameState* other);

  // Seats p at the next free seat and tells p its position. With all six seats taken it
  // refuses (message on standard error, false); p then stays the caller's.
  bool addPlayer(Player* p);
  Player* getPlayer(int seat) const {
    return seat >= 0 && seat < numPlayers ? players[seat] : nullptr;
  }
  // Lowest seat holding p, or -1.
  int getPlayerNum(Player* p) const;
  // Out-of-range seats and unseated players are refused with a message on standard error.
  void setTeam(int seat, int team);
  void setTeam(Player* p, int team);
  // -1 for a seat outside the table.
  int getTeam(int seat);
  void deletePlayers();
  // Fisher-Yates shuffle of the players over the occupied seats; teams and scores stay.
  void randomlySwitchPlayers();

  double playerScores[kMaxPlayers];
  mt_random rng;
  Player* players[kMaxPlayers];
  int teams[kMaxPlayers];
  int32_t numPlayers = 0;
  _Move* movePool = nullptr;
  Game* game = nullptr;

 private:
  // Ends the process when the game gives no moves: nothing could be handed out.
  void refillPool();
};
