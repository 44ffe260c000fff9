// Move lists and the composite transposition record.
#include "common/States.h"

#include <cstdlib>

#include "common/Algorithm.h"

// Implements chained moves and a record that joins a game part and an algorithm part under one
// hash key. A move owns the chain behind it, so it must be detached before it is deleted alone.
// The destructor unhooks each victim first, which avoids recursion down a long list.
_Move::~_Move() {
  while (nextMove != nullptr) {
    _Move* victim = nextMove;
    nextMove = victim->nextMove;
    victim->nextMove = nullptr;
    delete victim;
  }
}

void _Move::Print(int, FILE* f) {
  fprintf(f, "Can't print me--I'm generic!\n\n");
  exit(0);
}

void _Move::append(_Move* m) {
  if (m == nullptr) return;
  _Move* last = this;
  while (last->nextMove != nullptr) last = last->nextMove;
  last->nextMove = m;
}

void _Move::insert(_Move* m) {
  _Move* c = this;
  while (c->nextMove != nullptr) {
    // Key 5 inserted into 7, 5, 3 lands behind the existing 5. The key of the starting move itself
    // is not compared.
    if (m->sortKey > c->nextMove->sortKey) {
      m->nextMove = c->nextMove;
      c->nextMove = m;
      return;
    }
    c = c->nextMove;
  }
  // The link of m is left as it was, so m must arrive detached.
  c->nextMove = m;
}

HashState::~HashState() {
  delete result;
  delete algRecord;
  delete gameRecord;
}

uint64_t HashState::hash_key() { return gameRecord->hash_key() ^ algRecord->hash_key(); }

bool HashState::equals(State* other) {
  HashState* o = static_cast<HashState*>(other);
  if (algRecord == nullptr || gameRecord == nullptr) return false;
  return algRecord->equals(o->algRecord) && gameRecord->equals(o->gameRecord);
}

void HashState::Print(int) const {
  if (result != nullptr) {
    printf("Return value:\n");
    result->Print(0);
  }
  if (algRecord != nullptr) {
    printf("Algorithm State:\n");
    algRecord->Print(0);
  }
  if (gameRecord != nullptr) {
    printf("Game Hash State:\n");
    gameRecord->Print(0);
  }
}
