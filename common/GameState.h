// Abstract game position: up to six seated players, teams, scores and the move pool.
#pragma once
#include <cstdint>
#include <vector>

#include "common/ProblemState.h"
#include "utils/mt_random.h"

class Game;
class Player;

// A move in a few bits, as searches that keep many moves store it; what the bits mean is the
// game's.
using MoveCode = uint16_t;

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
  virtual int Winner() const { return -1; }
  virtual double score(int) const { return -1.0; }
  virtual HashState* getHashState(HashState*) { return nullptr; }
  virtual _Move* getMoveFromHash(unsigned int) { return nullptr; }
  // Compact move codes, for searches that keep many moves: appends the code of every legal
  // move of the side to move, in getMoves' order. A code names its move only in the position
  // it was made in. The default code is the move's place in the list (at most 65536 moves).
  virtual void getMoveCodes(std::vector<MoveCode>& codes);
  // The code that getMoveCodes gives at place (0-based) here, where the position has that many
  // moves; without the reports of a generation.
  virtual MoveCode getMoveCode(int place);
  // How many codes getMoveCodes gives here, with the reports it makes.
  virtual size_t getMoveCount();
  // The move of code in the current position, from the pool, filled as getMoves fills it; the
  // caller owns it. The code must be one that getMoveCodes gives here.
  virtual _Move* getMoveFromCode(MoveCode code);

  // How a search plays: the moves of one descent, by code, by record or as a whole playout,
  // stand until one takeBackPlayed takes them all back. Taking back is the game's choice: the
  // default undoes its records one by one; a game may restore a copy it saved at the first.
  // Plays the move of code, as ApplyMove of getMoveFromCode(code) would.
  virtual void playCode(MoveCode code) { playRecord(getMoveFromCode(code)); }
  // Plays m (its first move, for a list), which the position keeps until takeBackPlayed hands it
  // back to the pool.
  virtual void playRecord(_Move* m) {
    ApplyMove(m);
    searchLine.push_back(m);
  }
  // Plays getRandomMove's choices until the game is over, exactly as repeated getRandomMove
  // and ApplyMove would (the same moves and the same draws); returns how many it played.
  virtual uint64_t playOut();
  // Takes back the n moves played by playCode, playRecord and playOut since the last
  // takeBackPlayed, which are all of them.
  virtual void takeBackPlayed(uint64_t n);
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
  // The records that playRecord keeps for takeBackPlayed, the last played last.
  std::vector<_Move*> searchLine;
  // Ends the process when the game gives no moves: nothing could be handed out.
  void refillPool();
};
