// Chained hash table: prepend on Add, iterative chain deletion, occupancy statistics.
#include "utils/hash.h"

#include <cstdio>

// Stores owned records in singly linked chains, one per bucket, picked by the record's hash modulo
// the table size. Add, IsIn and Remove each work on a single chain, while the iterator keeps its
// bucket and node in the table itself, so one walk runs at a time. A node owns its record and its
// successors, so it must be unlinked before it is deleted alone.
int creationCounter = 0;

HNode::~HNode() {
  delete record;
  record = nullptr;
  while (nextNode != nullptr) {
    // The victim is detached before its deletion, so its own destructor finds no successor and a
    // long chain causes no deep recursion.
    HNode* victim = nextNode;
    nextNode = victim->nextNode;
    victim->nextNode = nullptr;
    delete victim;
  }
}

HashTable::HashTable(int n) : buckets(new HNode*[n]()), tableSize(n) {}

HashTable::~HashTable() {
  for (int i = 0; i < tableSize; i++) delete buckets[i];
  delete[] buckets;
}

void HashTable::Add(State* r) {
  int b = bucketOf(r);
  buckets[b] = new HNode(r, buckets[b]);
  numItems++;
}

State* HashTable::IsIn(State* probe) const {
  for (HNode* n = buckets[bucketOf(probe)]; n != nullptr; n = n->nextNode) {
    if (n->record->equals(probe)) {
      n->hits++;
      return n->record;
    }
  }
  return nullptr;
}

void HashTable::Remove(State* probe) {
  HNode** link = &buckets[bucketOf(probe)];
  // link trails n as the address of the pointer leading to it, so the chain's head needs no
  // special case.
  for (HNode* n = *link; n != nullptr; link = &n->nextNode, n = n->nextNode) {
    if (n->record->equals(probe)) {
      *link = n->nextNode;
      // Without this cut, deleting n would also delete the rest of the chain.
      n->nextNode = nullptr;
      delete n;
      numItems--;
      return;
    }
  }
}

void HashTable::Clear() {
  numItems = 0;
  for (int i = 0; i < tableSize; i++) {
    delete buckets[i];
    buckets[i] = nullptr;
  }
}

void HashTable::advanceToFilledBucket() {
  for (; iterBucket < tableSize; iterBucket++) {
    if (buckets[iterBucket] != nullptr) {
      iterNode = buckets[iterBucket];
      return;
    }
  }
}

void HashTable::iterReset() {
  iterBucket = 0;
  iterNode = nullptr;
  advanceToFilledBucket();
}

State* HashTable::iterNext() {
  if (iterNode == nullptr) return nullptr;
  // The record is taken before the position moves on, so iterNode is already past it when the
  // caller gets it.
  State* result = iterNode->record;
  if (iterNode->nextNode != nullptr) {
    iterNode = iterNode->nextNode;
  } else {
    iterBucket++;
    iterNode = nullptr;
    advanceToFilledBucket();
  }
  return result;
}

void HashTable::PrintStats() const {
  int minKeys = numItems, maxKeys = 0, filled = 0;
  int best[10] = {};
  for (int b = 0; b < tableSize; b++) {
    int len = 0;
    for (HNode* n = buckets[b]; n != nullptr; n = n->nextNode) {
      len++;
      for (int i = 0; i < 10; i++) {
        if (n->hits > best[i]) {
          // best stays in descending order: 7 against 9, 5, 2 moves 5 and 2 down a place.
          for (int j = 9; j > i; j--) best[j] = best[j - 1];
          best[i] = n->hits;
          break;
        }
      }
    }
    if (len < minKeys) minKeys = len;
    if (len > maxKeys) maxKeys = len;
    if (len > 0) filled++;
  }
  printf("There are %d items in the table (tsize %d).\n", numItems, tableSize);
  fflush(stdout);
  printf("Minimum keys in bucket: %d\n", minKeys);
  fflush(stdout);
  printf("Maximum keys in bucket: %d\n", maxKeys);
  fflush(stdout);
  printf("Average keys in bucket: %d\n", numItems / tableSize);
  fflush(stdout);
  // An empty table has no filled bucket to divide by: its adjusted average is 0.
  printf("%d buckets have keys, adjusted average %d\n", filled, filled > 0 ? numItems / filled : 0);
  fflush(stdout);
  printf("Ten best Hit count:\n");
  fflush(stdout);
  for (int i = 0; i < 10; i++) {
    printf("%d: %d\n", i + 1, best[i]);
    fflush(stdout);
  }
}
