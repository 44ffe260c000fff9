// Chained hash table of polymorphic records that it owns, and the record base State.
#pragma once
#include <cstdint>

// Number of State records ever built; every construction stores it in id and adds one.
extern int creationCounter;

class State {
 public:
  State() : id(creationCounter++) {}
  virtual ~State() = default;
  virtual uint64_t hash_key() = 0;
  // The stored record is asked, with the probe as argument.
  virtual bool equals(State* other) = 0;
  virtual int type() { return 0; }
  virtual void Print(int) const {}

  int id;
};

class HNode {
 public:
  HNode(State* r, HNode* next) : record(r), nextNode(next) {}
  // Deletes the record and the whole chain behind this node, iteratively.
  ~HNode();

  State* record;
  HNode* nextNode;
  int hits = 0;
};

class HashTable {
 public:
  // n buckets, at least 1; fixed for the table's life.
  explicit HashTable(int n);
  ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Takes ownership of r; no duplicate check, so the newest equal record is found first.
  void Add(State* r);
  // The stored record equal to the probe (its hit count goes up), or null. The probe stays the
  // caller's.
  State* IsIn(State* probe) const;
  // Deletes the first stored record equal to the probe.
  void Remove(State* probe);
  // Deletes every record.
  void Clear();

  void iterReset();
  bool iterDone() const { return iterNode == nullptr; }
  State* iterNext();

  void PrintStats() const;

  HNode** buckets;
  int tableSize;
  int numItems = 0;
  int iterBucket = 0;
  HNode* iterNode = nullptr;

 private:
  int bucketOf(State* r) const {
    return static_cast<int>(r->hash_key() % static_cast<uint64_t>(tableSize));
  }
  void advanceToFilledBucket();
};
