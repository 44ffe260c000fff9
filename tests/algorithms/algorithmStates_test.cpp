// Result kinds (lines, chains, clones, printing) and the search records of a transposition
// key (keys, equality, printing).
#include "algorithms/algorithmStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_game.h"

namespace {

// A move that shows the level it is printed with and counts its destructions.
class LevelMove : public CountMove {
 public:
  // A null counter turns counting off, so a move built without one needs no variable that outlives
  // it.
  explicit LevelMove(int a, int* deaths = nullptr) : CountMove(a), deaths_(deaths) {}
  ~LevelMove() override {
    if (deaths_ != nullptr) (*deaths_)++;
  }
  void Print(int level, FILE* f) override { fprintf(f, "[%d@%d]", amount, level); }
  _Move* clone(GameState*) const override { return new LevelMove(amount, deaths_); }
  _Move* clone() const override { return new LevelMove(amount, deaths_); }

 private:
  int* deaths_;
};

// Builds the line from its last amount to its first, so that each new move can point at the one
// made before it and the head ends up with the first amount: {1, 2} makes 2, then 1 with nextMove
// set to 2. An empty vector gives null. The caller owns the head, and deleting it frees the rest
// of the line.
_Move* line(std::vector<int> amounts, int* deaths = nullptr) {
  _Move* head = nullptr;
  for (auto it = amounts.rbegin(); it != amounts.rend(); ++it) {
    _Move* m = new LevelMove(*it, deaths);
    m->nextMove = head;
    head = m;
  }
  return head;
}

// Reads a line without taking it over; null gives an empty vector. The unchecked cast holds only
// for lists made of CountMove or classes derived from it.
std::vector<int> amounts(const _Move* list) {
  std::vector<int> v;
  for (const _Move* m = list; m != nullptr; m = m->nextMove) {
    v.push_back(static_cast<const CountMove*>(m)->amount);
  }
  return v;
}

// Runs f while gtest holds back standard output, and returns what was written. gtest allows one
// such capture at a time, so f must not call printed itself.
template <typename F>
std::string printed(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Formats one number through the C library, so an expected string can take over the library's own
// spelling of a NaN, which differs between platforms. The text is cut at 63 characters plus the
// terminator.
std::string cFormat(const char* format, double x) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, format, x);
  return buffer;
}

class CountedResult : public returnValue {
 public:
  CountedResult(_Move* l, int* deaths) : returnValue(l, nullptr), deaths_(deaths) {}
  ~CountedResult() override { (*deaths_)++; }

 private:
  int* deaths_;
};

}  // namespace

TEST(ReturnValue, AppendMovePutsTheMoveInFront) {
  returnValue r;
  EXPECT_EQ(r.moves, nullptr);
  EXPECT_EQ(r.nextValue, nullptr);
  EXPECT_EQ(r.getValue(0), 0.0);
  _Move* a = new LevelMove(1);
  _Move* b = new LevelMove(2);
  r.appendMove(a, nullptr);
  r.appendMove(b, nullptr);
  EXPECT_EQ(r.moves, b);
  EXPECT_EQ(amounts(r.moves), (std::vector<int>{2, 1}));
  r.appendMove(new LevelMove(3), nullptr);
  EXPECT_EQ(amounts(r.moves), (std::vector<int>{3, 2, 1}));
}

TEST(ReturnValue, DeletingAChainDeletesEveryRecordAndLine) {
  int records = 0, moves = 0;
  CountedResult* first = new CountedResult(line({1, 2}, &moves), &records);
  CountedResult* second = new CountedResult(line({3}, &moves), &records);
  CountedResult* third = new CountedResult(line({4, 5, 6}, &moves), &records);
  first->nextValue = second;
  second->nextValue = third;
  delete first;
  EXPECT_EQ(records, 3);
  EXPECT_EQ(moves, 6);

  // A line taken out survives its record.
  CountedResult* r = new CountedResult(line({7, 8}, &moves), &records);
  _Move* kept = r->moves;
  // Clearing the pointer hands the line over to the test; otherwise the record's destructor would
  // delete it and kept would dangle.
  r->moves = nullptr;
  delete r;
  EXPECT_EQ(records, 4);
  EXPECT_EQ(moves, 6);
  EXPECT_EQ(amounts(kept), (std::vector<int>{7, 8}));
  delete kept;
  EXPECT_EQ(moves, 8);
}

TEST(ReturnValue, LongChainIsFreedWithoutRecursion) {
  int records = 0;
  CountedResult* head = new CountedResult(nullptr, &records);
  returnValue* tail = head;
  // The loop adds 99,999 records behind the head. A destructor that freed its successor by
  // recursion would need a nested call for each record and could exhaust the stack.
  for (int i = 1; i < 100000; i++) {
    tail->nextValue = new CountedResult(nullptr, &records);
    tail = tail->nextValue;
  }
  delete head;
  EXPECT_EQ(records, 100000);
}

TEST(ReturnValue, CloneOfAPlainChainKeepsOneMovePerRecord) {
  CountGame g;
  returnValue* second = new returnValue(line({3, 4}), nullptr);
  // first lives on the stack and owns second, so second is freed when the test ends and must not
  // be deleted by hand.
  returnValue first(line({1, 2}), second);
  returnValue* copy = first.clone(&g);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &first);
  // Only the head of each line is cloned: {1, 2} becomes {1}, while the chain keeps its two
  // records.
  EXPECT_EQ(amounts(copy->moves), std::vector<int>{1});
  ASSERT_NE(copy->nextValue, nullptr);
  EXPECT_NE(copy->nextValue, second);
  EXPECT_NE(copy->moves, first.moves);
  EXPECT_EQ(amounts(copy->nextValue->moves), std::vector<int>{3});
  EXPECT_EQ(copy->nextValue->nextValue, nullptr);
  // The original is untouched.
  EXPECT_EQ(amounts(first.moves), (std::vector<int>{1, 2}));
  EXPECT_EQ(amounts(second->moves), (std::vector<int>{3, 4}));
  delete copy;

  returnValue empty;
  returnValue* emptyCopy = empty.clone(&g);
  EXPECT_EQ(emptyCopy->moves, nullptr);
  EXPECT_EQ(emptyCopy->nextValue, nullptr);
  delete emptyCopy;
}

TEST(ReturnValue, CloneOfAChainClonesEachSuccessorByItsOwnKind) {
  CountGame g;
  // The chain is plain, plain, maxnval, plain. A plain record copies its successor through that
  // successor's own virtual clone, so copying goes on until it reaches the maxnval, whose clone
  // stops there; the record holding 7 has no counterpart in the copy.
  maxnval* tail = new maxnval;
  tail->values[2] = 0.25;
  tail->moves = line({5, 6});
  tail->nextValue = new returnValue(line({7}), nullptr);
  returnValue* middle = new returnValue(line({3}), tail);
  returnValue head(line({1}), middle);
  returnValue* copy = head.clone(&g);
  ASSERT_NE(copy->nextValue, nullptr);
  returnValue* copiedTail = copy->nextValue->nextValue;
  ASSERT_NE(copiedTail, nullptr);
  // The successor keeps its kind and its values; a maxnval's clone has no successor.
  EXPECT_EQ(copiedTail->getValue(2), 0.25);
  EXPECT_NE(dynamic_cast<maxnval*>(copiedTail), nullptr);
  EXPECT_EQ(amounts(copiedTail->moves), std::vector<int>{5});
  EXPECT_EQ(copiedTail->nextValue, nullptr);
  delete copy;
}

TEST(MinimaxVal, ConstructionCloneAndValue) {
  CountGame g;
  minimaxval empty;
  EXPECT_EQ(empty.moves, nullptr);
  EXPECT_EQ(empty.nextValue, nullptr);
  minimaxval v(0.25, line({4, 5}));
  v.nextValue = new minimaxval(9.0, line({6}));
  for (int seat : {0, 1, 5}) EXPECT_EQ(v.getValue(seat), 0.25);
  returnValue* c = v.clone(&g);
  EXPECT_NE(dynamic_cast<minimaxval*>(c), nullptr);
  EXPECT_EQ(c->getValue(0), 0.25);
  EXPECT_EQ(amounts(c->moves), std::vector<int>{4});
  EXPECT_EQ(c->nextValue, nullptr);
  delete c;
  minimaxval noLine(1.0, nullptr);
  returnValue* c2 = noLine.clone(&g);
  EXPECT_EQ(c2->moves, nullptr);
  EXPECT_EQ(c2->getValue(3), 1.0);
  delete c2;
}

TEST(MaxnVal, ValuesAndClone) {
  CountGame g;
  maxnval v;
  for (int seat = 0; seat < 6; seat++) EXPECT_EQ(v.values[seat], 0.0);
  EXPECT_EQ(v.moves, nullptr);
  EXPECT_EQ(v.nextValue, nullptr);
  // Gives -1.0, -0.5, 0.0, 0.5, 1.0 and 1.5: six different values, so a seat read from the wrong
  // slot would show.
  for (int seat = 0; seat < 6; seat++) v.values[seat] = 0.5 * seat - 1.0;
  v.moves = line({2, 3});
  v.nextValue = new maxnval;
  returnValue* c = v.clone(&g);
  for (int seat = 0; seat < 6; seat++) EXPECT_EQ(c->getValue(seat), v.getValue(seat)) << seat;
  EXPECT_EQ(c->getValue(3), 0.5);
  EXPECT_EQ(amounts(c->moves), std::vector<int>{2});
  EXPECT_EQ(c->nextValue, nullptr);
  delete c;
}

TEST(OutcomePDF, CloneKeepsTheTableAndTheUtility) {
  CountGame g;
  // The table's rows differ in length and the last is empty; the clone must keep that shape as
  // well as the numbers. getValue does not report the utility: it gives 0.0 although realUtility
  // is 0.75.
  outcomePDF pdf({{0.5, 0.5}, {1.0}, {}}, 0.75, line({8, 9}));
  pdf.nextValue = new minimaxval(1.0, nullptr);
  EXPECT_EQ(pdf.getValue(0), 0.0);
  returnValue* c = pdf.clone(&g);
  outcomePDF* copy = dynamic_cast<outcomePDF*>(c);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->outcomes, (std::vector<std::vector<double>>{{0.5, 0.5}, {1.0}, {}}));
  EXPECT_EQ(copy->realUtility, 0.75);
  EXPECT_EQ(amounts(copy->moves), std::vector<int>{8});
  EXPECT_EQ(copy->nextValue, nullptr);
  delete c;
}

TEST(ResultPrint, PlainChainsPrintFromTheLast) {
  returnValue* b = new returnValue(line({2, 20}), nullptr);
  returnValue a(line({1, 10}), b);
  // Each record prints its successor before itself, and only the head of its own line, so 20 and
  // 10 do not appear. The level passes unchanged down the chain.
  EXPECT_EQ(printed([&] { a.Print(0); }), "[2@0][1@0]");
  EXPECT_EQ(printed([&] { a.Print(3); }), "[2@3][1@3]");
  returnValue empty;
  EXPECT_EQ(printed([&] { empty.Print(1); }), "");
}

TEST(ResultPrint, MinimaxVal) {
  struct Case {
    const char* name;
    double value;
    bool withLine;
    int level;
    const char* expected;
  };
  const Case cases[] = {
      {"value and first move", 0.25, true, 0, " 0.25 [4@0]"},
      {"level goes to the move", 0.25, true, 2, " 0.25 [4@2]"},
      {"rounded to two places", -1.006, true, 1, " -1.01 [4@1]"},
      {"wide value", 123.456, true, 0, " 123.46 [4@0]"},
      {"no line: nothing of its own", 0.25, false, 0, ""},
  };
  for (const Case& c : cases) {
    minimaxval v(c.value, c.withLine ? line({4, 5}) : nullptr);
    EXPECT_EQ(printed([&] { v.Print(c.level); }), c.expected) << c.name;
  }
  // The successor is printed first, always at level 1.
  minimaxval head(0.5, line({1}));
  head.nextValue = new minimaxval(-0.5, line({2}));
  EXPECT_EQ(printed([&] { head.Print(0); }), " -0.50 [2@1] 0.50 [1@0]");
  minimaxval bare;
  bare.nextValue = new returnValue(line({3}), nullptr);
  EXPECT_EQ(printed([&] { bare.Print(0); }), "[3@1]");
}

TEST(ResultPrint, MaxnVal) {
  maxnval v;
  // Only the first four values are printed; 7.0 and 8.0 fall under the dots. Four decimals turn
  // 0.123456 into 0.1235.
  const double values[6] = {1.0, -0.5, 0.123456, 100.0, 7.0, 8.0};
  for (int i = 0; i < 6; i++) v.values[i] = values[i];
  v.moves = line({4});
  maxnval* next = new maxnval;
  next->values[0] = 2.0;
  next->moves = line({5});
  v.nextValue = next;
  const std::string own = "(1.0000, -0.5000, 0.1235, 100.0000...)\n";
  const std::string nextOwn = "(2.0000, 0.0000, 0.0000, 0.0000...)\n";
  // Level 0 prints the value row alone. At levels 1 and 2 the output nests: own row, then the
  // whole successor, then own move, which is why 5 comes before 4.
  EXPECT_EQ(printed([&] { v.Print(0); }), own);
  EXPECT_EQ(printed([&] { v.Print(1); }), own + nextOwn + "[5@1]" + "[4@1]");
  EXPECT_EQ(printed([&] { v.Print(2); }), own + nextOwn + "[5@2]" + "[4@2]");
  maxnval alone;
  EXPECT_EQ(printed([&] { alone.Print(1); }), "(0.0000, 0.0000, 0.0000, 0.0000...)\n");
}

TEST(ResultPrint, OutcomePDF) {
  // Each number is followed by a tab, so a tab also stands before each line break; on the utility
  // line a move, if there is one, goes between the two.
  outcomePDF pdf({{0.5, 0.5}, {1.0}}, 0.75);
  EXPECT_EQ(printed([&] { pdf.Print(0); }),
            "(0)\t0.5000\t0.5000\t\n"
            "(1)\t1.0000\t\n"
            "Real util: 0.7500\t\n");
  // The first move is printed at level 1 whatever the level; the successor never.
  outcomePDF withLine({{0.25}}, -1.0, line({6, 7}));
  withLine.nextValue = new minimaxval(3.0, line({9}));
  EXPECT_EQ(printed([&] { withLine.Print(4); }), "(0)\t0.2500\t\nReal util: -1.0000\t[6@1]\n");
  outcomePDF none({}, 0.0);
  EXPECT_EQ(printed([&] { none.Print(0); }), "Real util: 0.0000\t\n");
}

TEST(MinimaxState, FieldsKeyAndPrint) {
  minimaxState s(-1.0, 1.0, 0, 2, 4);
  EXPECT_EQ(s.alpha, -1.0);
  EXPECT_EQ(s.beta, 1.0);
  EXPECT_TRUE(std::isnan(s.answer));
  EXPECT_EQ(s.nextPlayer, 0);
  EXPECT_EQ(s.depth, 2);
  EXPECT_EQ(s.depthLimit, 4);
  EXPECT_EQ(s.type(), 0);
  // 2 << 23 is 16,777,216 and the limit adds 4; seat 0 adds nothing. The bounds take no part in
  // the key, so records that differ only in their window share a key and equals has to tell them
  // apart.
  EXPECT_EQ(s.hash_key(), 2ULL * (1ULL << 23) + 4);
  const std::string expected =
      "depth 2/4, a=-1.00, b=1.00 ans=" + cFormat("%1.2f", std::log(-1.0)) + ", next=0\n";
  EXPECT_EQ(printed([&] { s.Print(7); }), expected);
  s.answer = 0.125;
  s.nextPlayer = 1;
  EXPECT_EQ(printed([&] { s.Print(0); }), "depth 2/4, a=-1.00, b=1.00 ans=0.12, next=1\n");
}

TEST(MinimaxState, KeysWrapInThirtyTwoBitsAndWidenWithTheirSign) {
  struct Case {
    short next, depth, limit;
    uint64_t key;
  };
  // The key is depth << 23 plus seat << 15 plus limit, worked out in 32 bits and then widened to
  // 64. Seat 3, depth 1 and limit 5 give 8,388,608 + 98,304 + 5 = 8,486,917.
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 1ULL << 15},
      {3, 1, 5, (1ULL << 23) + 3 * (1ULL << 15) + 5},
      {0, 255, 0, 0x7F800000ULL},
      // 256 << 23 sets bit 31: the key is negative and sign-extended.
      {0, 256, 0, 0xFFFFFFFF80000000ULL},
      {0, 512, 0, 0},  // 512 << 23 wraps away
      // A negative depth counts as its unsigned 16-bit value: 65535 << 23 wraps to 0xFF800000.
      {0, -1, 0, 0xFFFFFFFFFF800000ULL},
      // Negative seat and limit are added with their signs.
      {-1, 0, 0, 0xFFFFFFFFFFFF8000ULL},
      {0, 1, -1, (1ULL << 23) - 1},
      {0, 0, -1, UINT64_MAX},
  };
  for (const Case& c : cases) {
    minimaxState s(0.0, 0.0, c.next, c.depth, c.limit);
    EXPECT_EQ(s.hash_key(), c.key) << c.next << " " << c.depth << " " << c.limit;
  }
}

TEST(MinimaxState, Equality) {
  const double nan = std::log(-1.0);
  struct Case {
    const char* name;
    double storedAlpha, storedBeta, storedAnswer;
    short storedNext, storedDepth, storedLimit;
    double probeAlpha, probeBeta;
    short probeNext, probeDepth, probeLimit;
    bool expected;
  };
  // The stored answer decides how far it can be reused. If it differs from both bounds it is exact
  // and the probe's window does not matter; equal to alpha it holds only for the same alpha, equal
  // to beta only for the same beta. With 1 at both edges both must match, so a probe with window 1
  // to 2 fails on beta. Even an exact answer needs the same seat, depth and limit.
  const Case cases[] = {
      {"exact answer, any window", -1, 1, 0.5, 0, 2, 4, -9, 9, 0, 2, 4, true},
      {"exact answer, other seat", -1, 1, 0.5, 0, 2, 4, -1, 1, 1, 2, 4, false},
      {"exact answer, other depth", -1, 1, 0.5, 0, 2, 4, -1, 1, 0, 3, 4, false},
      {"exact answer, other limit", -1, 1, 0.5, 0, 2, 4, -1, 1, 0, 2, 5, false},
      {"answer at alpha, same alpha", -1, 1, -1, 0, 2, 4, -1, 7, 0, 2, 4, true},
      {"answer at alpha, other alpha", -1, 1, -1, 0, 2, 4, -2, 1, 0, 2, 4, false},
      {"answer at beta, same beta", -1, 1, 1, 0, 2, 4, -7, 1, 0, 2, 4, true},
      {"answer at beta, other beta", -1, 1, 1, 0, 2, 4, -1, 2, 0, 2, 4, false},
      {"answer at both edges", 1, 1, 1, 0, 2, 4, 1, 2, 0, 2, 4, false},
      {"answer outside the window counts as exact", -1, 1, 5, 0, 2, 4, 3, 4, 0, 2, 4, true},
  };
  for (const Case& c : cases) {
    minimaxState stored(c.storedAlpha, c.storedBeta, c.storedNext, c.storedDepth, c.storedLimit);
    stored.answer = c.storedAnswer;
    minimaxState probe(c.probeAlpha, c.probeBeta, c.probeNext, c.probeDepth, c.probeLimit);
    EXPECT_TRUE(std::isnan(probe.answer));
    EXPECT_EQ(stored.equals(&probe), c.expected) << c.name;
    // A record without an answer hands the question to the one that has it.
    EXPECT_EQ(probe.equals(&stored), c.expected) << c.name << " (asked the other way)";
    // The probe's answer is never looked at.
    probe.answer = 12345.0;
    EXPECT_EQ(stored.equals(&probe), c.expected) << c.name << " (probe with an answer)";
  }
  // Neither has an answer: not equal, and no endless hand-over.
  minimaxState a(-1, 1, 0, 2, 4), b(-1, 1, 0, 2, 4);
  EXPECT_FALSE(a.equals(&b));
  EXPECT_FALSE(b.equals(&a));
  EXPECT_FALSE(a.equals(&a));
  // NaN bounds compare equal to nothing.
  minimaxState nanAlpha(nan, 1, 0, 2, 4);
  nanAlpha.answer = 0.0;
  minimaxState window(nan, 1, 0, 2, 4);
  // Still equal: the answer 0.0 matches neither the NaN alpha nor the beta of 1, so it counts as
  // exact and the bounds are not compared.
  EXPECT_TRUE(nanAlpha.equals(&window));
}

TEST(MaxnState, KeyEqualityAndPrint) {
  maxnState s(2.7, 1, 3);
  EXPECT_EQ(s.bound, 2.7);
  EXPECT_EQ(s.player, 1);
  EXPECT_EQ(s.depth, 3);
  EXPECT_EQ(s.type(), 0);
  // The bound is cut to the integer 2 (bit 1), player 1 goes to bit 10 and depth 3 to bits 20 and
  // 21.
  EXPECT_EQ(s.hash_key(), (1ULL << 1) | (1ULL << 10) | (1ULL << 20) | (1ULL << 21));
  maxnState same(2.7, 1, 3), lowerBound(2.0, 1, 3), otherSeat(2.7, 2, 3), otherDepth(2.7, 1, 4);
  // Bounds of 2.7 and 2.0 are both cut to 2 and so share a key; equals compares the full bound and
  // keeps them apart.
  EXPECT_EQ(lowerBound.hash_key(), s.hash_key());
  EXPECT_TRUE(s.equals(&same));
  EXPECT_FALSE(s.equals(&lowerBound));
  EXPECT_FALSE(s.equals(&otherSeat));
  EXPECT_FALSE(s.equals(&otherDepth));
  EXPECT_EQ(printed([&] { s.Print(5); }), "depth 3\n");
  maxnState negativeDepth(0.0, 0, -2);
  EXPECT_EQ(printed([&] { negativeDepth.Print(0); }), "depth -2\n");
}

TEST(MaxnState, KeyCases) {
  struct Case {
    double bound;
    short player, depth;
    uint64_t key;
  };
  // The parts are joined by OR, not added: bound 1024 and seat 1 both set bit 10, and the key
  // stays 1 << 10 where a sum would give 1 << 11. Depth 2048 << 20 sets bit 31, so widening fills
  // the upper half with ones, while the 5 cut from 5.99 stays in the low bits.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.9, 0, 0, 0},             // truncation toward zero
      {-1.5, 0, 0, UINT64_MAX},    // -1 fills all 32 bits, widened with its sign
      {1024.0, 0, 0, 1ULL << 10},  // a large bound reaches the seat's bits
      {1024.0, 1, 0, 1ULL << 10},  // and overlaps them
      {0.0, -1, 0, 0xFFFFFFFFFFFFFC00ULL},
      {0.0, 0, -1, 0xFFFFFFFFFFF00000ULL},  // 65535 << 20 sets bit 31
      {5.99, 0, 2048, 0xFFFFFFFF80000005ULL},
      {0.0, 0, 4096, 0},  // shifted out of 32 bits
  };
  for (const Case& c : cases) {
    maxnState s(c.bound, c.player, c.depth);
    EXPECT_EQ(s.hash_key(), c.key) << c.bound << " " << c.player << " " << c.depth;
  }
}
