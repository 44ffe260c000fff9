// Chained hash table: buckets, lookups and hits, removal, clearing, ownership, iteration
// order and the statistics printout.
#include "utils/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A record with a chosen key that counts its destructions; equal when the keys are equal.
class KeyRecord : public State {
 public:
  // Records given to a table are made with new, since the table deletes them. Probes live on the
  // stack, often with a null counter so that their own end is not counted.
  KeyRecord(uint64_t k, int* deaths, int t = 0) : key(k), tag(t), deaths_(deaths) {}
  ~KeyRecord() override {
    if (deaths_ != nullptr) (*deaths_)++;
  }
  uint64_t hash_key() override { return key; }
  // The cast is unchecked, so a KeyRecord may only share a table with other KeyRecords. The tag
  // plays no part in equality.
  bool equals(State* other) override { return static_cast<KeyRecord*>(other)->key == key; }

  uint64_t key;
  // Tells records with equal keys apart, which shows which one a lookup found or a removal left.
  int tag;

 private:
  // Borrowed, may be null. The counter must outlive the record, so tests that store counted
  // records declare it before the table, whose destructor still writes to it.
  int* deaths_;
};

int chainLength(const HashTable& t, int bucket) {
  int n = 0;
  for (HNode* node = t.buckets[bucket]; node != nullptr; node = node->nextNode) n++;
  return n;
}

// Uses the table's own cursor, so it starts any iteration in progress over and leaves it at the
// end.
std::vector<int> iterateTags(HashTable& t) {
  std::vector<int> tags;
  t.iterReset();
  while (!t.iterDone()) tags.push_back(static_cast<KeyRecord*>(t.iterNext())->tag);
  return tags;
}

std::string statsOf(const HashTable& t) {
  // PrintStats writes to standard output, so the text is caught between these two calls.
  testing::internal::CaptureStdout();
  t.PrintStats();
  return testing::internal::GetCapturedStdout();
}

// Builds the last part of the printout, numbered from 1. Callers pass ten values, with zeros where
// the table has fewer records.
std::string hitLines(const std::vector<int>& best) {
  std::string s = "Ten best Hit count:\n";
  for (size_t i = 0; i < best.size(); i++) {
    s += std::to_string(i + 1) + ": " + std::to_string(best[i]) + "\n";
  }
  return s;
}

}  // namespace

TEST(HashTable, NewTableIsEmpty) {
  HashTable t(10037);
  EXPECT_EQ(t.tableSize, 10037);
  EXPECT_EQ(t.numItems, 0);
  for (int b = 0; b < t.tableSize; b++) ASSERT_EQ(t.buckets[b], nullptr);
  t.iterReset();
  EXPECT_TRUE(t.iterDone());
  // Asking beyond the end gives null, so a caller may also stop on that.
  EXPECT_EQ(t.iterNext(), nullptr);
  int deaths = 0;
  KeyRecord probe(12345, &deaths);
  EXPECT_EQ(t.IsIn(&probe), nullptr);
  EXPECT_EQ(deaths, 0);
}

TEST(HashTable, BucketIsTheUnsignedKeyModuloTheSize) {
  struct Case {
    uint64_t key;
    int size;
    int bucket;
  };
  // For example 10037 * 3 + 4 = 30115 leaves 4 in a table of 10037, and with a single bucket every
  // key lands in 0.
  const Case cases[] = {
      {0, 7, 0},
      {13, 7, 6},
      {10037ULL * 3 + 4, 10037, 4},
      // 2^63 = 8^21 = 1 (mod 7): a signed key would give a negative bucket.
      {(1ULL << 63) + 5, 7, 6},
      {UINT64_MAX, 7, 1},  // 2^64 = 2 (mod 7)
      {UINT64_MAX, 1, 0},
  };
  for (const Case& c : cases) {
    int deaths = 0;
    HashTable t(c.size);
    t.Add(new KeyRecord(c.key, &deaths));
    EXPECT_EQ(chainLength(t, c.bucket), 1) << c.key << " % " << c.size;
    EXPECT_EQ(t.numItems, 1);
    KeyRecord probe(c.key, nullptr);
    // The lookup must reach the same bucket from a different record with the same key.
    EXPECT_NE(t.IsIn(&probe), nullptr);
  }
}

TEST(HashTable, EqualKeysFindTheNewestAndCountItsHits) {
  int deaths = 0;
  HashTable t(11);
  KeyRecord* older = new KeyRecord(4, &deaths, 1);
  KeyRecord* newer = new KeyRecord(4, &deaths, 2);
  t.Add(older);
  t.Add(newer);
  EXPECT_EQ(t.numItems, 2);
  KeyRecord probe(4, &deaths);
  EXPECT_EQ(t.IsIn(&probe), newer);
  ASSERT_NE(t.buckets[4], nullptr);
  // New records go to the head of the chain, which is why the newest of equal keys is met first
  // and the older one behind it collects no hits.
  EXPECT_EQ(t.buckets[4]->record, newer);
  EXPECT_EQ(t.buckets[4]->hits, 1);
  EXPECT_EQ(t.buckets[4]->nextNode->hits, 0);
  EXPECT_EQ(t.IsIn(&probe), newer);
  EXPECT_EQ(t.buckets[4]->hits, 2);
  // A miss in a filled bucket counts nothing.
  KeyRecord miss(15, nullptr);
  // 15 % 11 is 4, so the search walks both records of that bucket and matches neither.
  EXPECT_EQ(t.IsIn(&miss), nullptr);
  EXPECT_EQ(t.buckets[4]->hits, 2);
  EXPECT_EQ(deaths, 0);  // lookups never take the probe or a record
}

TEST(HashTable, LookupAsksTheStoredRecordWithTheProbe) {
  // A stored record that only matches probes with a larger tag shows who is asked.
  class Picky : public State {
   public:
    explicit Picky(int v) : value(v) {}
    uint64_t hash_key() override { return 0; }
    // The comparison is deliberately one-sided. Asked of the stored 5, a probe of 4 fails and one
    // of 6 matches; if the probe were asked instead, the two results would be reversed.
    bool equals(State* other) override { return static_cast<Picky*>(other)->value > value; }
    int value;
  };
  HashTable t(3);
  Picky* stored = new Picky(5);
  t.Add(stored);
  Picky low(4), high(6);
  EXPECT_EQ(t.IsIn(&low), nullptr);
  EXPECT_EQ(t.IsIn(&high), stored);
}

TEST(HashTable, RemoveCases) {
  // Keys 3, 10 and 17 share bucket 3 of seven; the chain reads 17, 10, 3.
  struct Case {
    const char* name;
    uint64_t removeKey;
    int deathsAfter;
    int itemsAfter;
    std::vector<int> tagsAfter;  // iteration order
  };
  // 24 % 7 is 3, so that probe walks the full chain without a match, while 6 falls into a bucket
  // that was never filled.
  const Case cases[] = {
      {"head of chain", 17, 1, 3, {2, 1, 4}},
      {"middle of chain", 10, 1, 3, {3, 1, 4}},
      {"tail of chain", 3, 1, 3, {3, 2, 4}},
      {"only record of its bucket", 5, 1, 3, {3, 2, 1}},
      {"no match in a filled bucket", 24, 0, 4, {3, 2, 1, 4}},
      {"no match in an empty bucket", 6, 0, 4, {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    // Every case fills a new table, as a removal would change the chain for the next one.
    int deaths = 0;
    HashTable t(7);
    t.Add(new KeyRecord(3, &deaths, 1));
    t.Add(new KeyRecord(10, &deaths, 2));
    t.Add(new KeyRecord(17, &deaths, 3));
    t.Add(new KeyRecord(5, &deaths, 4));
    KeyRecord probe(c.removeKey, nullptr);
    t.Remove(&probe);
    EXPECT_EQ(deaths, c.deathsAfter) << c.name;
    EXPECT_EQ(t.numItems, c.itemsAfter) << c.name;
    EXPECT_EQ(iterateTags(t), c.tagsAfter) << c.name;
    if (c.removeKey == 5) {
      // The emptied bucket must be null again and not point to the deleted node.
      EXPECT_EQ(t.buckets[5], nullptr);
    }
  }
}

TEST(HashTable, RemoveTakesTheNewestOfEqualKeysAndMayBeGivenTheRecordItself) {
  int deaths = 0;
  HashTable t(5);
  t.Add(new KeyRecord(2, &deaths, 1));
  KeyRecord* newest = new KeyRecord(2, &deaths, 2);
  t.Add(newest);
  // After this call newest points to a deleted record and may not be used again.
  t.Remove(newest);  // the stored record as its own probe: deleted by the table
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(t.numItems, 1);
  EXPECT_EQ(iterateTags(t), std::vector<int>{1});
}

TEST(HashTable, ClearDeletesEveryRecordOnceAndLeavesAUsableTable) {
  int deaths = 0;
  HashTable t(13);
  // The keys are multiples of 3, which spread over all 13 buckets with three or four records in
  // each, so Clear has chains to free everywhere.
  for (int i = 0; i < 40; i++) t.Add(new KeyRecord(static_cast<uint64_t>(i * 3), &deaths, i));
  t.Clear();
  EXPECT_EQ(deaths, 40);
  EXPECT_EQ(t.numItems, 0);
  for (int b = 0; b < t.tableSize; b++) ASSERT_EQ(t.buckets[b], nullptr);
  t.iterReset();
  EXPECT_TRUE(t.iterDone());
  t.Clear();
  // A second Clear finds nothing, so the count stays at 40; a bucket left pointing at freed
  // records would show up here.
  EXPECT_EQ(deaths, 40);
  t.Add(new KeyRecord(1, &deaths, 99));
  EXPECT_EQ(t.numItems, 1);
  EXPECT_EQ(iterateTags(t), std::vector<int>{99});
}

TEST(HashTable, DestructorDeletesEveryRecordOnceEvenInALongChain) {
  int deaths = 0;
  {
    HashTable t(3);
    // One chain of 100,000 records: freed without recursion.
    for (int i = 0; i < 100000; i++) t.Add(new KeyRecord(0, &deaths, i));
    t.Add(new KeyRecord(1, &deaths));
    EXPECT_EQ(chainLength(t, 0), 100000);
  }
  // The inner block ends the table's life before the count is read: 100,000 records in bucket 0
  // and one in bucket 1.
  EXPECT_EQ(deaths, 100001);
}

TEST(HashTable, IterationOrderIsBucketByBucketNewestFirst) {
  int deaths = 0;
  HashTable t(10);
  // Keys 7 and 17 share bucket 7, and key 3 sits in bucket 3. The order is therefore tag 2 first,
  // then 3 before 1, whatever the order of adding.
  t.Add(new KeyRecord(7, &deaths, 1));
  t.Add(new KeyRecord(3, &deaths, 2));
  t.Add(new KeyRecord(17, &deaths, 3));
  t.iterReset();
  ASSERT_FALSE(t.iterDone());
  EXPECT_EQ(static_cast<KeyRecord*>(t.iterNext())->tag, 2);
  EXPECT_EQ(static_cast<KeyRecord*>(t.iterNext())->tag, 3);
  ASSERT_FALSE(t.iterDone());
  EXPECT_EQ(static_cast<KeyRecord*>(t.iterNext())->tag, 1);
  EXPECT_TRUE(t.iterDone());
  EXPECT_EQ(t.iterNext(), nullptr);
  EXPECT_EQ(t.iterNext(), nullptr);
  // Reset starts over.
  EXPECT_EQ(iterateTags(t), (std::vector<int>{2, 3, 1}));
}

TEST(HashTable, IterationReachesTheFirstAndLastBuckets) {
  int deaths = 0;
  HashTable t(10);
  // Key 9 takes the last bucket, 0 and 10 the first. In the table of size 1 below, the only bucket
  // is both.
  t.Add(new KeyRecord(9, &deaths, 1));
  t.Add(new KeyRecord(0, &deaths, 2));
  t.Add(new KeyRecord(10, &deaths, 3));
  EXPECT_EQ(iterateTags(t), (std::vector<int>{3, 2, 1}));
  HashTable single(1);
  single.Add(new KeyRecord(5, &deaths, 7));
  single.Add(new KeyRecord(6, &deaths, 8));
  EXPECT_EQ(iterateTags(single), (std::vector<int>{8, 7}));
}

TEST(HashTable, StatsOfTheSmallExample) {
  int deaths = 0;
  HashTable t(4);
  // Keys 1, 5 and 9 share bucket 1; key 2 sits alone in bucket 2.
  for (uint64_t k : {1, 5, 9, 2}) t.Add(new KeyRecord(k, &deaths));
  // Each successful lookup adds one hit to the record found, so times lookups set its count.
  auto hit = [&t](uint64_t key, int times) {
    KeyRecord probe(key, nullptr);
    for (int i = 0; i < times; i++) t.IsIn(&probe);
  };
  hit(1, 5);
  hit(9, 5);
  hit(2, 2);
  // Four items over four buckets average 1, over the two filled ones 2. Key 5 was never looked up,
  // so its 0 and six more zeros fill the ten lines.
  const std::string expected =
      "There are 4 items in the table (tsize 4).\n"
      "Minimum keys in bucket: 0\n"
      "Maximum keys in bucket: 3\n"
      "Average keys in bucket: 1\n"
      "2 buckets have keys, adjusted average 2\n" +
      hitLines({5, 5, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(statsOf(t), expected);
}

TEST(HashTable, StatsOfAnEmptyTablePrintZeroAdjustedAverage) {
  HashTable t(5);
  // With no filled bucket the adjusted average has no divisor, and 0 is printed in its place.
  const std::string expected =
      "There are 0 items in the table (tsize 5).\n"
      "Minimum keys in bucket: 0\n"
      "Maximum keys in bucket: 0\n"
      "Average keys in bucket: 0\n"
      "0 buckets have keys, adjusted average 0\n" +
      hitLines({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(statsOf(t), expected);
}

TEST(HashTable, StatsKeepTheTenLargestHitCounts) {
  int deaths = 0;
  HashTable t(2);
  // Every bucket filled (chains of 6 and 7), so the minimum is a real chain length;
  // twelve distinct hit counts, of which the two smallest drop out.
  const int hits[] = {4, 12, 1, 7, 9, 2, 11, 3, 10, 6, 8, 5, 0};
  // Even keys go to bucket 0 (seven of them) and odd keys to bucket 1 (six). The average 13 / 2 is
  // printed as the whole number 6.
  for (uint64_t k = 0; k < 13; k++) t.Add(new KeyRecord(k, &deaths));
  for (uint64_t k = 0; k < 13; k++) {
    KeyRecord probe(k, nullptr);
    for (int i = 0; i < hits[k]; i++) t.IsIn(&probe);
  }
  const std::string expected =
      "There are 13 items in the table (tsize 2).\n"
      "Minimum keys in bucket: 6\n"
      "Maximum keys in bucket: 7\n"
      "Average keys in bucket: 6\n"
      "2 buckets have keys, adjusted average 6\n" +
      hitLines({12, 11, 10, 9, 8, 7, 6, 5, 4, 3});
  EXPECT_EQ(statsOf(t), expected);
}

TEST(State, CreationNumbersCountUp) {
  // The counter is shared by all State objects of the program, so the test reads its present value
  // and does not assume zero.
  const int before = creationCounter;
  KeyRecord a(1, nullptr);
  KeyRecord b(2, nullptr);
  EXPECT_EQ(a.id, before);
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(creationCounter, before + 2);
  EXPECT_EQ(a.type(), 0);
}
