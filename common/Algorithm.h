// Search results (returnValue) and the base of every search algorithm: limits, counters,
// counted move application, move ordering, the result pool, the node log and the
// iterative-deepening drivers with their transposition-table protocol.
#pragma once
#include <cstdint>

#include "common/GameState.h"
#include "common/Player.h"
#include "common/States.h"
#include "utils/TimeControl.h"
#include "utils/hash.h"
#include "utils/mt_random.h"

// A search result: a line of moves with its value(s), chainable through nextValue. Owns its
// line and every result chained behind it; both are freed iteratively.
class returnValue {
 public:
  returnValue() = default;
  returnValue(_Move* line, returnValue* next) : moves(line), nextValue(next) {}
  returnValue(const returnValue&) = delete;
  returnValue& operator=(const returnValue&) = delete;
  virtual ~returnValue();
  // Clones the whole chain, each record with the first move of its line only.
  virtual returnValue* clone(GameState* state) const;
  // Prints the chain from its last record back to the first, each with its first move.
  virtual void Print(int level) const;
  virtual double getValue(int) const { return 0.0; }
  // Puts m in front of the line.
  virtual void appendMove(_Move* m, GameState*) {
    m->nextMove = moves;
    moves = m;
  }

  _Move* moves = nullptr;
  returnValue* nextValue = nullptr;

 protected:
  // A clone of the first move of the line, or null.
  _Move* cloneFirstMove(GameState* state) const;
};

// Processor time in seconds.
double processorSeconds();

class Algorithm {
 public:
  static constexpr int kHashBuckets = 49979693;
  static constexpr unsigned kMaxHashRecords = 2000000;
  // Time left for the reply within a move time.
  static constexpr std::chrono::microseconds kReplyReserve{2000};

  Algorithm();
  // Copies limits, flags and counters; no pool, no search player, a new empty table if one is
  // used, and an unseeded rng.
  Algorithm(const Algorithm& other);
  Algorithm& operator=(const Algorithm&) = delete;
  virtual ~Algorithm();

  virtual Algorithm* clone() const { return nullptr; }
  // Iterative-deepening move choice; never null.
  virtual returnValue* Play(GameState* state, Player* player);
  // Iterative-deepening evaluation of every root move: a chain of results; never null.
  virtual returnValue* Analyze(GameState* state, Player* player);
  // The search of one node; the base ends the process with status 10.
  virtual returnValue* DispatchSearch(unsigned int depth, int seat, GameState* state);
  virtual HashState* getHashState(GameState* state, HashState* record);
  virtual void resetGameState() {}
  // Stores the result under the record (the table owns both), or deletes both.
  virtual void addHashTable(HashState* record, returnValue* result);
  virtual const char* getName() { return "undefined"; }

  void setSearchDepthLimit(int d) {
    depthLimitSet = true;
    depthLimit = d;
  }
  void setSearchTimeLimit(double seconds) {
    timeLimitSet = true;
    timeLimit = seconds;
  }
  void setSearchNodeLimit(unsigned long n) {
    nodeLimitSet = true;
    nodeLimit = n;
  }
  // Wall time per search: each search ends kReplyReserve before limit has passed since *asked,
  // read as the search starts (the moment the move was asked for), or since the start of the
  // search when asked is null. asked must outlive the searches.
  void setSearchMoveTime(std::chrono::milliseconds limit,
                         const SearchClock::time_point* asked = nullptr) {
    moveTimeSet = true;
    moveTime = limit;
    moveAskedAt = asked;
  }
  void setBranchingFactorLimit(unsigned long n) { branchingFactorLimit = n; }
  void setUseHashTable(bool b);
  void setVerifyHashTable(bool b) { verifyHashTable = b; }
  int getIterationSearchLimit() { return iterationSearchLimit; }

  // Starts a new search: counters to their start, table emptied, clock noted, and the deadline
  // of the move time set.
  void resetCounters(GameState* state);
  void ApplyMove(GameState* state, _Move* m) {
    nodesExpanded++;
    currentDepth++;
    state->ApplyMove(m);
  }
  void UndoMove(GameState* state, _Move* m) {
    currentDepth--;
    state->UndoMove(m);
  }
  // Whether the search must not go deeper or further from the current node.
  bool searchExpired(GameState* state) {
    if (state->Done()) return true;
    const uint32_t iterLimit = static_cast<uint32_t>(iterationSearchLimit);
    const uint32_t depthMax = static_cast<uint32_t>(depthLimit);
    if (depthLimitSet && currentDepth > depthMax) return true;
    if (iterationSearchLimit != -1 && currentDepth >= iterLimit) return true;
    if (depthLimitSet && iterLimit > depthMax) return true;
    if (timeLimitSet && processorSeconds() - startTime > timeLimit) return true;
    if (nodeLimitSet && nodesExpanded >= nodeLimit) return true;
    if (deadlinePassed()) return true;
    return false;
  }
  bool timeExpired();
  // Whether the current search has passed its deadline; the clock is read only with a move time.
  bool deadlinePassed() const { return moveTimeSet && moveDeadline.expired(); }
  // Appends "name<TAB>iteration<TAB>nodes" to nodes.out (appendToLog: never through a link).
  void logNodes();
  void clearHashTable(GameState* state);

  // Legal moves ordered for search (random keys or the player's ranks) and cut to
  // branchingFactorLimit; the caller owns the list. The side to move must have a move.
  _Move* getMoves(GameState* state, Player* p);
  _Move* getRandomMove(GameState* state) { return state->getRandomMove(); }

  // The algorithm owns the prototype from now on.
  void setReturnValueType(returnValue* prototype);
  // A pooled record (moves and nextValue cleared) or a fresh clone of the prototype.
  returnValue* getNewReturnValue(GameState* state);
  // r and its chain go back to the pool; their lines are not freed here.
  void freeReturnValue(returnValue* r);

  // Iterative-deepening helpers.
  returnValue* analyzeHelper(unsigned int depth, unsigned int seat, GameState* state);
  int setupNextIteration(GameState* state, Player* player);
  State* checkHashTable(HashState* probe);

  Player* searchPlayer = nullptr;
  HashTable* hashTable = nullptr;
  int32_t iterationSearchLimit = -1;
  bool useHashTable = false;
  bool verifyHashTable = false;
  mt_random rng;
  uint32_t currentDepth = 0;
  uint64_t nodesExpanded = 0;
  bool depthLimitSet = false;
  bool nodeLimitSet = false;
  bool timeLimitSet = false;
  bool moveTimeSet = false;
  bool randomMoveOrder = false;
  int32_t depthLimit = -1;
  double timeLimit = 999999999999999.9;
  uint64_t nodeLimit = 4294967295ULL;
  uint64_t branchingFactorLimit = 4294967295ULL;
  double startTime = 0.0;
  std::chrono::milliseconds moveTime{0};
  const SearchClock::time_point* moveAskedAt = nullptr;
  // The current search's, set by resetCounters.
  MoveDeadline moveDeadline;
  returnValue* returnValuePool = nullptr;

 private:
  // The highest seat holding player, or fallback when it holds none.
  static int seatOf(GameState* state, Player* player, int fallback);
  // The first move of getMoves alone, in a plain result; the rest of the list is deleted.
  returnValue* fallbackResult(GameState* state, int seat, returnValue* best);
};
