// Algorithm base: limits and counters, move ordering, the result pool, the node log, and the
// iterative-deepening drivers with the transposition-table protocol.
#include "common/Algorithm.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/Game.h"
#include "utils/Timer.h"

// POSIX clock() counts a million units to the second, hence the divisor. It measures the processor
// time of the whole process: time spent asleep does not count, and the time of several threads
// adds up.
double processorSeconds() { return static_cast<double>(clock()) / 1000000.0; }

// ---- returnValue ----

returnValue::~returnValue() {
  delete moves;
  // Each successor is unlinked before it is deleted, so its own destructor finds no chain to walk.
  // However long the chain, the destructor calls nest only one deep.
  while (nextValue != nullptr) {
    returnValue* victim = nextValue;
    nextValue = victim->nextValue;
    victim->nextValue = nullptr;
    delete victim;
  }
}

_Move* returnValue::cloneFirstMove(GameState* state) const {
  return moves != nullptr ? moves->clone(state) : nullptr;
}

returnValue* returnValue::clone(GameState* state) const {
  // Plain records are copied here, iteratively; a successor of another kind is cloned by its
  // own clone, which keeps its values and decides what follows it.
  returnValue* head = new returnValue(cloneFirstMove(state), nullptr);
  returnValue* tail = head;
  for (const returnValue* r = nextValue; r != nullptr; r = r->nextValue) {
    if (typeid(*r) != typeid(returnValue)) {
      tail->nextValue = r->clone(state);
      // tail still stands before the clone just linked, so another turn of the loop would
      // overwrite that link and lose the clone.
      break;
    }
    tail->nextValue = new returnValue(r->cloneFirstMove(state), nullptr);
    tail = tail->nextValue;
  }
  return head;
}

void returnValue::Print(int level) const {
  if (nextValue != nullptr) nextValue->Print(level);
  if (moves != nullptr) moves->Print(level, stdout);
}

// ---- construction ----

Algorithm::Algorithm() { rng.srand(static_cast<uint32_t>(time(nullptr))); }

// Members left out of this list take their initialisers from the header: pool and table start
// null, so two destructors never free the same object. The copy needs its own setReturnValueType
// before getNewReturnValue, which reads the head of the pool unchecked. moveAskedAt is copied as a
// pointer, so both objects read the same time point.
Algorithm::Algorithm(const Algorithm& other)
    : iterationSearchLimit(other.iterationSearchLimit),
      useHashTable(other.useHashTable),
      verifyHashTable(other.verifyHashTable),
      currentDepth(other.currentDepth),
      nodesExpanded(other.nodesExpanded),
      depthLimitSet(other.depthLimitSet),
      nodeLimitSet(other.nodeLimitSet),
      timeLimitSet(other.timeLimitSet),
      moveTimeSet(other.moveTimeSet),
      randomMoveOrder(other.randomMoveOrder),
      depthLimit(other.depthLimit),
      timeLimit(other.timeLimit),
      nodeLimit(other.nodeLimit),
      branchingFactorLimit(other.branchingFactorLimit),
      startTime(other.startTime),
      moveTime(other.moveTime),
      moveAskedAt(other.moveAskedAt),
      moveDeadline(other.moveDeadline) {
  if (useHashTable) hashTable = new HashTable(kHashBuckets);
}

Algorithm::~Algorithm() {
  delete hashTable;
  while (returnValuePool != nullptr) {
    returnValue* r = returnValuePool;
    returnValuePool = r->nextValue;
    r->nextValue = nullptr;
    delete r;
  }
}

// Turning the table off clears only the flag. A table already made stays until the destructor and
// is used again when the flag returns.
void Algorithm::setUseHashTable(bool b) {
  useHashTable = b;
  if (b && hashTable == nullptr) hashTable = new HashTable(kHashBuckets);
}

// ---- counters and limits ----

void Algorithm::resetCounters(GameState* state) {
  nodesExpanded = 0;
  currentDepth = 0;
  // -1 means that no iteration has been set up: setupNextIteration then logs nothing, and
  // searchExpired ignores the iteration limit.
  iterationSearchLimit = -1;
  clearHashTable(state);
  startTime = processorSeconds();
  if (moveTimeSet) {
    const SearchClock::time_point asked =
        moveAskedAt != nullptr ? *moveAskedAt : SearchClock::now();
    // Time between the request and this call counts against the move time. With 1000 ms and a
    // request made 100 ms ago, the search ends 998 ms after the request, so it has 898 ms left.
    moveDeadline = MoveDeadline(asked, moveTime, kReplyReserve);
  }
}

// This limit runs on processor time since resetCounters, while deadlinePassed follows the move
// time's own clock.
bool Algorithm::timeExpired() {
  if (!timeLimitSet) return false;
  return processorSeconds() - startTime > timeLimit;
}

void Algorithm::logNodes() {
  // The drivers here do not reset nodesExpanded between iterations, so a line gives the running
  // total, not the cost of one iteration.
  const std::string line = std::string(getName()) + "\t" + std::to_string(iterationSearchLimit) +
                           "\t" + std::to_string(static_cast<long>(nodesExpanded)) + "\n";
  appendToLog("nodes.out", line.c_str());
}

void Algorithm::clearHashTable(GameState*) {
  if (hashTable == nullptr) return;
  hashTable->iterReset();
  while (!hashTable->iterDone()) {
    HashState* h = static_cast<HashState*>(hashTable->iterNext());
    // The lines are deleted ahead of Clear and their pointers nulled, so that a result destroyed
    // later cannot delete its line a second time.
    if (h->result != nullptr && h->result->moves != nullptr) {
      delete h->result->moves;
      h->result->moves = nullptr;
    }
  }
  hashTable->Clear();
}

// ---- moves ----

_Move* Algorithm::getMoves(GameState* state, Player* p) {
  _Move* list = state->getMoves();
  // A list of one move needs no order: it goes back without a sort key, and rng is not advanced.
  if (list == nullptr || list->nextMove == nullptr) return list;
  _Move head;
  uint64_t n = 0;
  while (list != nullptr) {
    _Move* m = list;
    list = m->nextMove;
    m->nextMove = nullptr;
    m->sortKey = randomMoveOrder ? static_cast<int64_t>(rng.rand_long())
                                 : static_cast<int64_t>(p->rankMove(m, state, false));
    head.insert(m);
    n++;
  }
  // keep walks to the last move that stays. With a limit of 3 and five moves it steps twice from
  // the first, and the fourth and fifth go back to the pool. A limit of 0 means no cut.
  if (branchingFactorLimit != 0 && n > branchingFactorLimit) {
    _Move* keep = head.nextMove;
    for (uint64_t i = 1; i < branchingFactorLimit; i++) keep = keep->nextMove;
    _Move* rest = keep->nextMove;
    keep->nextMove = nullptr;
    state->freeMove(rest);
  }
  _Move* sorted = head.nextMove;
  head.nextMove = nullptr;
  return sorted;
}

// ---- result pool ----

void Algorithm::setReturnValueType(returnValue* prototype) {
  // Pooled records hang together through nextValue, so this one delete frees the whole old pool.
  // The prototype then becomes its only record.
  delete returnValuePool;
  returnValuePool = prototype;
  prototype->nextValue = nullptr;
}

// The last record of the pool is the prototype and is never handed out, only cloned. With a pool
// of A, B and prototype P, two calls return A and B, and the third returns a clone of P.
// setReturnValueType must have run before.
returnValue* Algorithm::getNewReturnValue(GameState* state) {
  returnValue* h = returnValuePool;
  if (h->nextValue == nullptr) return h->clone(state);
  returnValuePool = h->nextValue;
  h->nextValue = nullptr;
  h->moves = nullptr;
  return h;
}

// The chain is put in front of the pool, which keeps the prototype last. The caller settles the
// lines first: a moves pointer left in a pooled record is overwritten by getNewReturnValue or
// deleted by the destructor.
void Algorithm::freeReturnValue(returnValue* r) {
  if (r == nullptr) return;
  returnValue* t = r;
  while (t->nextValue != nullptr) t = t->nextValue;
  t->nextValue = returnValuePool;
  returnValuePool = r;
}

// ---- iterative deepening ----

returnValue* Algorithm::DispatchSearch(unsigned int, int, GameState*) {
  printf("Error; using default Play/Analyze, but not overriding Algorithm::DispatchSearch\n");
  exit(10);
}

int Algorithm::seatOf(GameState* state, Player* player, int fallback) {
  int seat = -1;
  for (int i = 0; i < state->numPlayers; i++) {
    if (state->getPlayer(i) == player) seat = i;
  }
  return seat >= 0 ? seat : fallback;
}

int Algorithm::setupNextIteration(GameState* state, Player* player) {
  // The log line comes first because it needs the limit of the iteration just finished, which the
  // next statements replace.
  if (iterationSearchLimit != -1) logNodes();
  currentDepth = 0;
  iterationSearchLimit = player->getNextDepth(iterationSearchLimit);
  clearHashTable(state);
  return iterationSearchLimit;
}

returnValue* Algorithm::fallbackResult(GameState* state, int seat, returnValue* best) {
  delete best;
  _Move* list = getMoves(state, state->getPlayer(seat));
  if (list != nullptr) {
    delete list->nextMove;
    list->nextMove = nullptr;
  }
  return new returnValue(list, nullptr);
}

// Searches to one depth after another and returns the result of the last iteration that finished
// within the limits, or fallbackResult when none gave a move. The limits count from resetCounters,
// which is not called here.
returnValue* Algorithm::Play(GameState* state, Player* player) {
  searchPlayer = player;
  const int seat = seatOf(state, player, state->getNextPlayerNum());
  setupNextIteration(state, player);
  printf("depth %2d: ", iterationSearchLimit);
  returnValue* best = nullptr;
  std::vector<int32_t> history;
  for (;;) {
    if (searchExpired(state)) break;
    Timer timer;
    timer.StartTimer();
    returnValue* r = DispatchSearch(0, seat, state);
    timer.EndTimer();
    printf("%6.1f seconds elapsed %10lu nodes expanded\t", timer.elapsedTime,
           static_cast<unsigned long>(nodesExpanded));
    if (r != nullptr) {
      r->Print(1);
      // A limit reached during the search means that this iteration may be cut short, so its
      // result is dropped and the one from the depth before stands.
      if (searchExpired(state)) {
        delete r;
        break;
      }
      delete best;
      best = r;
    }
    int next = setupNextIteration(state, player);
    printf("depth %2d: ", next);
    fflush(stdout);
    // Compared as unsigned, a maximum depth of -1 becomes 4294967295, which no depth exceeds, so
    // it sets no bound.
    if (static_cast<uint32_t>(iterationSearchLimit) >
        static_cast<uint32_t>(player->getMaxDepth())) {
      break;
    }
    if (nodeLimitSet && 4 * nodesExpanded > nodeLimit) {
      printf("Special: Stopping because nodes is rapidly approaching search limit\n");
      break;
    }
    history.push_back(static_cast<int32_t>(nodesExpanded));
    size_t n = history.size();
    if (n >= 3) {
      // history holds running totals, so the differences are the nodes of single iterations.
      // Totals of 100, 350 and 600 give 250 twice, and the loop stops: searching deeper has added
      // no more nodes than before.
      uint32_t last = static_cast<uint32_t>(history[n - 1]) - static_cast<uint32_t>(history[n - 2]);
      uint32_t before =
          static_cast<uint32_t>(history[n - 2]) - static_cast<uint32_t>(history[n - 3]);
      if (last == before) {
        printf("Special: Stopping because not making any progress\n");
        break;
      }
    }
  }
  if (best != nullptr && best->moves != nullptr) return best;
  return fallbackResult(state, seat, best);
}

returnValue* Algorithm::Analyze(GameState* state, Player* player) {
  searchPlayer = player;
  const int seat = seatOf(state, player, 0);
  setupNextIteration(state, player);
  returnValue* best = nullptr;
  while (!searchExpired(state)) {
    returnValue* r = analyzeHelper(0, static_cast<unsigned int>(seat), state);
    if (r != nullptr) {
      if (searchExpired(state)) {
        delete r;
        break;
      }
      delete best;
      best = r;
    }
    if (static_cast<uint32_t>(iterationSearchLimit) >
        static_cast<uint32_t>(player->getMaxDepth())) {
      break;
    }
    // nodeLimit applies here even if it was never set: its default of 4294967295 ends the loop
    // above 1431655765 nodes.
    if (3 * nodesExpanded > nodeLimit) break;
    setupNextIteration(state, player);
  }
  if (best != nullptr && best->moves != nullptr) return best;
  return fallbackResult(state, seat, best);
}

// Plays each root move, searches the position behind it and takes the move back. Results are put
// at the front of the chain, so it runs against the order of getMoves; returnValue::Print, which
// starts from the last record, restores that order.
returnValue* Algorithm::analyzeHelper(unsigned int depth, unsigned int seat, GameState* state) {
  _Move* list = getMoves(state, state->getPlayer(static_cast<int>(seat)));
  returnValue* chain = nullptr;
  while (list != nullptr) {
    _Move* m = list;
    list = m->nextMove;
    m->nextMove = nullptr;
    nodesExpanded++;
    currentDepth++;
    state->ApplyMove(m);
    returnValue* r = DispatchSearch(depth + 1, state->getNextPlayerNum(), state);
    currentDepth--;
    state->UndoMove(m);
    if (r != nullptr) {
      // One result per root move: whatever the search chained behind it is dropped.
      delete r->nextValue;
      // The root move goes in front of the line found behind it: root move a and line b, c become
      // a, b, c.
      m->nextMove = r->moves;
      r->moves = m;
      r->nextValue = chain;
      chain = r;
    } else {
      delete m;
    }
  }
  return chain;
}

// ---- transposition table ----

HashState* Algorithm::getHashState(GameState* state, HashState* record) {
  // Only middle depths use the table. With two players p2 is 4, so at an iteration limit of 10
  // records are made for depths 4 to 6.
  const uint32_t d = currentDepth;
  const uint32_t p2 = 2U * static_cast<uint32_t>(state->numPlayers);
  const uint32_t upper = static_cast<uint32_t>(iterationSearchLimit) - p2;
  if (d > upper || d < p2) return nullptr;
  // Once the table is over its size no record is made, so lookups stop as well as stores until
  // clearHashTable runs.
  if (hashTable != nullptr && static_cast<unsigned>(hashTable->numItems) > kMaxHashRecords) {
    return nullptr;
  }
  return state->getHashState(record);
}

void Algorithm::addHashTable(HashState* record, returnValue* result) {
  // getHashState returns null for nodes that stay out of the table. The result is still consumed,
  // so the caller must not use it afterwards.
  if (record == nullptr) {
    delete result;
    return;
  }
  if (hashTable == nullptr) {
    if (record->result != result) delete result;
    delete record;
    return;
  }
  // A record must arrive without a result; one that already has a result ends the process with
  // status 0.
  if (record->result != nullptr) {
    printf("Trying to add a return value where I shouldn't...\n");
    exit(0);
  }
  record->result = result;
  hashTable->Add(record);
}

State* Algorithm::checkHashTable(HashState* probe) {
  // A null probe from getHashState counts as a miss, so callers can pass it on unchecked.
  if (probe == nullptr || hashTable == nullptr) return nullptr;
  return hashTable->IsIn(probe);
}
