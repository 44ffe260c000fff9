// Generic game driver: plays whole games between seated players, logs every play to
// moves.out and keeps a running score tally in the position's playerScores.
#pragma once
#include <cstdint>
#include <vector>

#include "common/GameState.h"
#include "common/Player.h"

class Game {
 public:
  // Does not own the position; a null position is reported and the driver then refuses
  // every play.
  explicit Game(GameState* s);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  virtual ~Game();

  // Seats p (in the driver and on the position). Beyond six players it refuses with a
  // message on standard error and changes nothing; p then stays the caller's.
  virtual void addPlayer(Player* p);
  // Plays until the game is over or moveLimit plays were made; always 0.
  virtual int Play();
  virtual void doOnePlay();
  virtual void Print();
  virtual bool Done();
  // Seat with the highest score (lowest such seat on ties); 0 without players.
  virtual int Winner() const;
  virtual bool PlayerWon(int seat) const;
  // Number of seats with a strictly higher score.
  virtual int Rank(int seat);
  virtual void addScore(int seat, double v);
  // Drops the move history and zeroes the tally; the position is not reset.
  virtual void Reset();

  void setMoveLimit(unsigned int n) { moveLimit = n; }
  double score(int seat) { return gameState->playerScores[seat]; }

  std::vector<_Move*> moveHistory;
  bool verbose = true;
  int playerCount = 0;
  uint32_t moveLimit = 4294967295U;
  Player** players = nullptr;
  GameState* gameState = nullptr;

 private:
  void scoreAll();
  void clearHistory();
};

// Appends text to a log file in one write, never through a symbolic link (a link is reported
// once on standard error, then skipped); a file that cannot be opened or written is skipped,
// and a write that fails leaves the file as it was.
void appendToLog(const char* file, const char* text);
