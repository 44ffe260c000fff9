// Move lists (destruction, append, sorted insertion), the move base defaults, and the
// composite transposition record.
#include "common/States.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithmStates.h"
#include "common/Algorithm.h"

namespace {

// A move that counts its destructions and notes whether it still had a successor when its
// own destructor began (an iterative list destructor detaches every victim first).
class CountedMove : public _Move {
 public:
  // Both counters are borrowed and are written from the destructor, so they must be declared
  // before any move or list head that is destroyed with them in scope.
  CountedMove(int t, int* deaths, int* attached) : tag(t), deaths_(deaths), attached_(attached) {}
  ~CountedMove() override {
    (*deaths_)++;
    // The derived destructor body runs before the base one, so nextMove still shows what the move
    // held when its deletion began.
    if (nextMove != nullptr) (*attached_)++;
  }
  int tag;

 private:
  int* deaths_;
  int* attached_;
};

// Casts each node without a check, so every move in the list must be a CountedMove. A list with a
// plain _Move at its head has to be passed from head.nextMove. A null list gives an empty vector.
std::vector<int> tagsOf(_Move* list) {
  std::vector<int> tags;
  for (_Move* m = list; m != nullptr; m = m->nextMove)
    tags.push_back(static_cast<CountedMove*>(m)->tag);
  return tags;
}

}  // namespace

TEST(Move, FreshMoveAndBaseDefaults) {
  _Move m;
  EXPECT_EQ(m.sortKey, 0);
  EXPECT_EQ(m.nextMove, nullptr);
  EXPECT_EQ(m.clone(), nullptr);
  EXPECT_EQ(m.clone(nullptr), nullptr);
  _Move other;
  EXPECT_FALSE(m.equals(&other));
  // Under the base, a move is not even equal to itself, so comparing moves means something only
  // where equals is overridden.
  EXPECT_FALSE(m.equals(&m));
  EXPECT_EQ(m.getHash(), 0U);
}

// With 100000 moves, a destructor that deleted its successor recursively would nest one call per
// move and could exhaust the stack. Counting the moves that were still attached shows the
// difference directly: recursion would give 99999, detaching first gives 1.
TEST(Move, DestroyingTheHeadFreesALongListIteratively) {
  int deaths = 0, attached = 0;
  _Move* head = new CountedMove(0, &deaths, &attached);
  _Move* tail = head;
  // Keeping the tail makes each link a constant-time step; calling append on the head would walk
  // the whole list for each move.
  for (int i = 1; i < 100000; i++) {
    tail->nextMove = new CountedMove(i, &deaths, &attached);
    tail = tail->nextMove;
  }
  delete head;
  EXPECT_EQ(deaths, 100000);
  // Only the head still held its list when its destructor started.
  EXPECT_EQ(attached, 1);
}

TEST(Move, DestroyingAMiddleMoveFreesOnlyItsTail) {
  int deaths = 0, attached = 0;
  CountedMove* a = new CountedMove(1, &deaths, &attached);
  CountedMove* b = new CountedMove(2, &deaths, &attached);
  CountedMove* c = new CountedMove(3, &deaths, &attached);
  a->nextMove = b;
  b->nextMove = c;
  // Must come before the delete: otherwise a would keep a dangling pointer to b, and deleting a
  // would free b and c a second time.
  a->nextMove = nullptr;  // detach b's list from a
  delete b;
  // Deleting b takes its successor c along, which makes two; a is ahead of b and is untouched.
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(a->nextMove, nullptr);
  delete a;
  EXPECT_EQ(deaths, 3);
}

TEST(Move, Append) {
  int deaths = 0, attached = 0;
  // The head is on the stack and the moves appended to it are on the heap. Its destructor frees
  // them at the end of the test, so none of them may be deleted by hand.
  CountedMove a(1, &deaths, &attached);
  a.append(nullptr);
  EXPECT_EQ(a.nextMove, nullptr);

  CountedMove* b = new CountedMove(2, &deaths, &attached);
  a.append(b);
  EXPECT_EQ(a.nextMove, b);

  // A list appended keeps its own tail; append always goes to the very end.
  CountedMove* c = new CountedMove(3, &deaths, &attached);
  c->nextMove = new CountedMove(4, &deaths, &attached);
  a.append(c);
  EXPECT_EQ(tagsOf(&a), (std::vector<int>{1, 2, 3, 4}));
  a.append(nullptr);
  EXPECT_EQ(tagsOf(&a), (std::vector<int>{1, 2, 3, 4}));
  // Starts from the middle of the list, yet 5 still lands behind 4, because b shares its tail with
  // a.
  b->append(new CountedMove(5, &deaths, &attached));
  EXPECT_EQ(tagsOf(&a), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Insertion keeps the moves behind the head in descending key order, with a new move placed after
// those of equal key. For keys 5, 7, 5, 9 the tags grow as 0, then 1 0, then 1 0 2, then 3 1 0 2.
TEST(Move, SortedInsertion) {
  struct Case {
    const char* name;
    std::vector<int64_t> keys;  // inserted in this order; tags are the insertion indices
    std::vector<int> order;     // expected tags behind the head
  };
  // The signed case would come out as 0, 2, 3, 1, 4 if keys were compared as unsigned, since -1
  // would then be the largest. Its extremes would also overflow a comparison done by subtraction.
  const Case cases[] = {
      {"equal keys keep insertion order", {5, 7, 5, 9}, {3, 1, 0, 2}},
      {"ascending input", {1, 2, 3}, {2, 1, 0}},
      {"descending input", {3, 2, 1}, {0, 1, 2}},
      {"all equal", {4, 4, 4, 4}, {0, 1, 2, 3}},
      {"signed comparison", {-1, 5, INT64_MIN, INT64_MAX, 0}, {3, 1, 4, 0, 2}},
      {"single", {42}, {0}},
  };
  for (const Case& c : cases) {
    int deaths = 0, attached = 0;
    // An extreme head key would change the result if the head took part in the ordering: INT64_MIN
    // would belong behind the other moves and INT64_MAX in front of them.
    for (int64_t headKey : {INT64_MIN, int64_t{0}, INT64_MAX}) {
      // The head is never compared, whatever its own key.
      _Move head;
      head.sortKey = headKey;
      for (size_t i = 0; i < c.keys.size(); i++) {
        CountedMove* m = new CountedMove(static_cast<int>(i), &deaths, &attached);
        m->sortKey = c.keys[i];
        head.insert(m);
      }
      EXPECT_EQ(tagsOf(head.nextMove), c.order) << c.name << ", head key " << headKey;
      EXPECT_EQ(head.sortKey, headKey);
    }
  }
}

TEST(Move, InsertedKeysFiveSevenFiveNine) {
  _Move head;
  std::vector<_Move*> made;
  for (int64_t k : {5, 7, 5, 9}) {
    _Move* m = new _Move;
    m->sortKey = k;
    made.push_back(m);
    head.insert(m);
  }
  std::vector<_Move*> got;
  for (_Move* m = head.nextMove; m != nullptr; m = m->nextMove) got.push_back(m);
  // Compares addresses rather than keys, so it also shows that insert links the very objects it is
  // given and tells the two moves of key 5 apart.
  EXPECT_EQ(got, (std::vector<_Move*>{made[3], made[1], made[0], made[2]}));
}

TEST(MoveDeathTest, BasePrintSaysSoAndEndsWithStatusZero) {
  _Move m;
  // The stream is passed in, so the message reaches standard error, where the death test looks,
  // without redirecting anything.
  EXPECT_EXIT(m.Print(0, stderr), testing::ExitedWithCode(0), "^Can't print me--I'm generic!\n\n$");
}

namespace {

using Log = std::vector<std::string>;

class LoggedResult : public returnValue {
 public:
  explicit LoggedResult(Log* log) : log_(log) {}
  // Writes to the log during destruction, so a Log must be declared before the HashState that owns
  // the part, to be destroyed after it.
  ~LoggedResult() override { log_->push_back("result"); }
  void Print(int level) const override { printf("result %d\n", level); }

 private:
  Log* log_;
};

// Key parts that log their destruction and their equality questions.
class TestAlgRecord : public algorithmState {
 public:
  TestAlgRecord(uint64_t k, int v, Log* log) : key(k), value(v), log_(log) {}
  ~TestAlgRecord() override { log_->push_back("alg"); }
  uint64_t hash_key() override { return key; }
  // Logs before comparing, so even a question answered with false leaves a trace. The cast relies
  // on the caller pairing algorithm part with algorithm part, and the key plays no role in the
  // answer.
  bool equals(State* other) override {
    log_->push_back("alg equals");
    return static_cast<TestAlgRecord*>(other)->value == value;
  }
  void Print(int level) const override { printf("alg %d\n", level); }
  uint64_t key;
  int value;

 private:
  Log* log_;
};

class TestGameRecord : public gameHashState {
 public:
  TestGameRecord(uint64_t k, int v, Log* log) : key(k), value(v), log_(log) {}
  ~TestGameRecord() override { log_->push_back("game"); }
  uint64_t hash_key() override { return key; }
  bool equals(State* other) override {
    log_->push_back("game equals");
    return static_cast<TestGameRecord*>(other)->value == value;
  }
  void Print(int level) const override { printf("game %d\n", level); }
  uint64_t key;
  int value;

 private:
  Log* log_;
};

}  // namespace

TEST(HashState, OwnsItsPartsAndDeletesThemInOrder) {
  Log log;
  {
    HashState empty;
    EXPECT_EQ(empty.result, nullptr);
    EXPECT_EQ(empty.algRecord, nullptr);
    EXPECT_EQ(empty.gameRecord, nullptr);
    EXPECT_EQ(empty.type(), 0);
  }
  {
    HashState h;
    h.result = new LoggedResult(&log);
    h.algRecord = new TestAlgRecord(0, 0, &log);
    h.gameRecord = new TestGameRecord(0, 0, &log);
  }
  // The order is fixed as result, algorithm part, game part, although the record itself is already
  // gone when the log is read.
  EXPECT_EQ(log, (Log{"result", "alg", "game"}));
  log.clear();
  {
    // Absent parts are null and are skipped on destruction, so a partly filled record is valid.
    HashState h;
    h.gameRecord = new TestGameRecord(0, 0, &log);
  }
  EXPECT_EQ(log, (Log{"game"}));
}

TEST(HashState, KeyIsTheExclusiveOrOfItsParts) {
  Log log;
  HashState h;
  h.algRecord = new TestAlgRecord(0xF0F0, 0, &log);
  h.gameRecord = new TestGameRecord(0xFF00000000000F0FULL, 0, &log);
  // The low 16 bits give 0xF0F0 ^ 0x0F0F = 0xFFFF, and the top byte 0xFF comes through from the
  // game key alone.
  EXPECT_EQ(h.hash_key(), 0xFF0000000000FFFFULL);
}

TEST(HashState, Equality) {
  struct Case {
    const char* name;
    bool thisAlg, thisGame;   // which parts the asked record has
    int algValue, gameValue;  // the other record has values 1 and 2
    bool expected;
    Log questions;
  };
  const Case cases[] = {
      {"both parts equal", true, true, 1, 2, true, {"alg equals", "game equals"}},
      {"game part differs", true, true, 1, 3, false, {"alg equals", "game equals"}},
      {"algorithm part differs: game not asked", true, true, 9, 2, false, {"alg equals"}},
      {"no algorithm part", false, true, 1, 2, false, {}},
      {"no game part", true, false, 1, 2, false, {}},
  };
  for (const Case& c : cases) {
    Log log;
    HashState other;
    other.algRecord = new TestAlgRecord(0, 1, &log);
    other.gameRecord = new TestGameRecord(0, 2, &log);
    HashState h;
    // A part the case leaves out stays null, and the expected answer is then false with neither
    // part asked, even though the other record has both.
    if (c.thisAlg) h.algRecord = new TestAlgRecord(0, c.algValue, &log);
    if (c.thisGame) h.gameRecord = new TestGameRecord(0, c.gameValue, &log);
    EXPECT_EQ(h.equals(&other), c.expected) << c.name;
    // Read while both records are alive; their destructors add "alg" and "game" entries to the
    // same log later.
    EXPECT_EQ(log, c.questions) << c.name;
  }
}

TEST(HashState, ResultPlaysNoPartInEquality) {
  Log log;
  HashState a, b;
  a.algRecord = new TestAlgRecord(0, 1, &log);
  a.gameRecord = new TestGameRecord(0, 2, &log);
  // Only a gets a result and b keeps a null one, yet the two still compare equal.
  a.result = new minimaxval(1.0, nullptr);
  b.algRecord = new TestAlgRecord(0, 1, &log);
  b.gameRecord = new TestGameRecord(0, 2, &log);
  EXPECT_TRUE(a.equals(&b));
}

TEST(HashState, PrintShowsThePartsPresent) {
  Log log;
  HashState full;
  full.result = new LoggedResult(&log);
  full.algRecord = new TestAlgRecord(0, 0, &log);
  full.gameRecord = new TestGameRecord(0, 0, &log);
  testing::internal::CaptureStdout();
  // Level 3 goes in but the parts report level 0, so the caller's level is not passed on to them.
  full.Print(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Return value:\nresult 0\nAlgorithm State:\nalg 0\nGame Hash State:\ngame 0\n");

  HashState partial;
  partial.gameRecord = new TestGameRecord(0, 0, &log);
  testing::internal::CaptureStdout();
  partial.Print(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Game Hash State:\ngame 0\n");

  HashState none;
  testing::internal::CaptureStdout();
  none.Print(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(HashState, BaseRecordsOfTheParts) {
  Log log;
  TestGameRecord g(0, 0, &log);
  // TestGameRecord does not override type, so this 0 is the inherited answer.
  EXPECT_EQ(g.type(), 0);
  // The base algorithm record keys everything to 0 and prints nothing.
  class BareAlgRecord : public algorithmState {
   public:
    bool equals(State*) override { return true; }
  };
  BareAlgRecord a;
  EXPECT_EQ(a.hash_key(), 0U);
  EXPECT_EQ(a.type(), 0);
  testing::internal::CaptureStdout();
  a.Print(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
