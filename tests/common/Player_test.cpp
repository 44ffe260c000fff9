// Player base: move choice with and without an algorithm, the move history (credit, ranks,
// the saved file), the one-ply greedy choice and the evaluation defaults.
#include "common/Player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "algorithms/algorithmStates.h"
#include "common/Algorithm.h"
#include "support/process.h"
#include "support/test_game.h"

namespace {

// Runs each test in a fresh directory: players with a history write "ranks.moves".
class PlayerTest : public InTempDir {
 protected:
  std::string ranks() { return readFile(dir_ + "/ranks.moves"); }
  // A zero result from stat means some entry of that name exists, so a directory called
  // "ranks.moves" would count as well.
  bool ranksExist() {
    struct stat st;
    return stat((dir_ + "/ranks.moves").c_str(), &st) == 0;
  }
};

// A search that returns a chosen line of moves and notes how it was called.
class ScriptedAlgorithm : public Algorithm {
 public:
  // The counters are copied before anything else happens, so a test sees what Player::Play had set
  // them to on entry. The two moves of the line come from the position through getNewMove, which
  // is why tests hand the line back with freeMove.
  returnValue* Play(GameState* state, Player* player) override {
    calls++;
    seenState = state;
    seenPlayer = player;
    seenNodes = nodesExpanded;
    seenIteration = iterationSearchLimit;
    seenDepth = currentDepth;
    // A result object is returned even when there is no move; its move pointer is null while the
    // value stays 0.5.
    if (!giveMove) return new minimaxval(0.5, nullptr);
    CountMove* head = static_cast<CountMove*>(state->getNewMove());
    head->amount = chosen;
    CountMove* next = static_cast<CountMove*>(state->getNewMove());
    next->amount = continuation;
    head->nextMove = next;
    return new minimaxval(0.5, head);
  }
  void resetGameState() override { resets++; }
  const char* getName() override { return "scripted"; }

  int chosen = 2, continuation = 1;
  bool giveMove = true;
  int calls = 0, resets = 0;
  GameState* seenState = nullptr;
  Player* seenPlayer = nullptr;
  // The 99s differ from the values a search should start with (0, -1 and 0), so a counter that was
  // never recorded cannot pass for one that was reset.
  uint64_t seenNodes = 99;
  int seenIteration = 99;
  uint32_t seenDepth = 99;
};

// A player whose evaluation is a table by the last amount added, and which counts ranks.
class TablePlayer : public Player {
 public:
  explicit TablePlayer(Algorithm* a = nullptr) : Player(a) {}
  // The table is indexed by the counter, which equals the amount just added only while the game
  // starts from 0. The counter must stay below 8, the size of valueAfter.
  double cutoffEval(unsigned int seat) override {
    seats.push_back(seat);
    CountGame* g = static_cast<CountGame*>(gameState);
    return valueAfter[g->counter];
  }
  // Counts the call and leaves the ranking itself to the base class, so tests can tell whether
  // moves were ranked at all without changing the choice.
  int rankMove(_Move* m, GameState* s, bool b) override {
    ranked++;
    return Player::rankMove(m, s, b);
  }
  double valueAfter[8] = {};
  std::vector<unsigned int> seats;
  int ranked = 0;
};

// Puts a record straight into the table, bypassing the credit computed by bestMove. The player's
// history is null until setUseHistory(true) has been called, so that call must come first.
void addHistory(Player& p, uint64_t hash, uint64_t rank) {
  historyState* h = new historyState;
  h->moveHash = hash;
  h->rank = rank;
  p.history->Add(h);
}

std::vector<int> amounts(_Move* list) {
  std::vector<int> v;
  for (_Move* m = list; m != nullptr; m = m->nextMove)
    v.push_back(static_cast<CountMove*>(m)->amount);
  return v;
}

}  // namespace

TEST_F(PlayerTest, Construction) {
  ScriptedAlgorithm algo;
  Player p(&algo);
  EXPECT_EQ(p.algorithm, &algo);
  EXPECT_EQ(p.gameState, nullptr);
  EXPECT_FALSE(p.useHistory);
  EXPECT_EQ(p.history, nullptr);
}

TEST_F(PlayerTest, WithoutAlgorithmPlaysTheFirstGeneratedMove) {
  CountGame g(10, 3);
  // Players seated in a CountGame are created with new because the position owns them and frees
  // them; a player that is never seated can live on the stack.
  Player* p = new Player(nullptr);
  g.addPlayer(p);
  g.Reset(0);
  // One move is taken and handed back before counting, so the baseline is measured after the first
  // request for a move.
  g.freeMove(g.getNewMove());
  const int pool = poolSize(g);
  _Move* m = p->Play();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<CountMove*>(m)->amount, 3);  // generated list is 3, 2, 1
  EXPECT_EQ(m->nextMove, nullptr);
  // Three moves were generated and one is still held by the test, so the other two must have gone
  // back to the pool.
  EXPECT_EQ(poolSize(g), pool - 1);
  g.freeMove(m);
}

// With a step limit of 1 there is a single legal move. History is on, yet the move is returned
// without a rankMove call, since there is nothing to compare it with.
TEST_F(PlayerTest, WithoutAlgorithmASingleMoveIsNotRanked) {
  CountGame g(10, 1);
  TablePlayer* p = new TablePlayer;
  g.addPlayer(p);
  p->setUseHistory(true);
  _Move* m = p->Play();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(static_cast<CountMove*>(m)->amount, 1);
  EXPECT_EQ(p->ranked, 0);
  g.freeMove(m);
}

// Moves are generated as 3, 2, 1 and a later one must rank strictly higher to win, so ranks of 5
// for amounts 1 and 2 give 2. Ranks are compared as 32-bit ints: 2^32 + 1 becomes 1 and beats the
// unrecorded moves at 0, while 0xFFFFFFFF becomes -1, so amount 3 loses to amount 2, the first
// unrecorded one.
TEST_F(PlayerTest, WithoutAlgorithmTheBestRankedMoveIsPlayed) {
  struct Case {
    const char* name;
    uint64_t rank[4];  // by amount 1..3; 0 = no record
    int expected;
  };
  const Case cases[] = {
      {"no records: first generated", {0, 0, 0, 0}, 3},
      {"highest rank", {0, 4, 9, 1}, 2},
      {"equal ranks: the one generated first", {0, 5, 5, 0}, 2},
      {"rank truncated to 32 bits", {0, (1ULL << 32) + 1, 0, 0}, 1},
      {"truncation can make a rank negative", {0, 0, 0, 0xFFFFFFFFULL}, 2},
  };
  for (const Case& c : cases) {
    CountGame g(10, 3);
    TablePlayer* p = new TablePlayer;
    g.addPlayer(p);
    p->setUseHistory(true);
    for (int a = 1; a <= 3; a++) {
      // A CountMove hashes to its amount, so the amount serves as the record's key.
      if (c.rank[a] != 0) addHistory(*p, static_cast<uint64_t>(a), c.rank[a]);
    }
    g.freeMove(g.getNewMove());
    const int pool = poolSize(g);
    _Move* m = p->Play();
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(static_cast<CountMove*>(m)->amount, c.expected) << c.name;
    EXPECT_EQ(m->nextMove, nullptr) << c.name;
    EXPECT_EQ(p->ranked, 3) << c.name;
    EXPECT_EQ(poolSize(g), pool - 1) << c.name;
    g.freeMove(m);
  }
}

// The credit is 1 shifted left by iterationSearchLimit - currentDepth: 5 - 2 = 3 gives 8. A second
// credit for the same move adds to its record, making 16, and bestMove returns the new total.
TEST_F(PlayerTest, HistoryCreditIsTwoToTheRemainingDepth) {
  ScriptedAlgorithm algo;
  CountGame g;
  Player* p = new Player(&algo);
  g.addPlayer(p);
  p->setUseHistory(true);
  ASSERT_NE(p->history, nullptr);
  EXPECT_EQ(p->history->tableSize, 10037);
  algo.iterationSearchLimit = 5;
  algo.currentDepth = 2;
  CountMove m(2);
  EXPECT_EQ(p->bestMove(&m, &g), 8U);
  EXPECT_EQ(p->bestMove(&m, &g), 16U);
  EXPECT_EQ(p->history->numItems, 1);
  EXPECT_EQ(p->rankMove(&m, &g, false), 16);
  CountMove other(3);
  // Ranking a move with no record gives 0 and must not create one, as the unchanged item count
  // shows.
  EXPECT_EQ(p->rankMove(&other, &g, false), 0);
  EXPECT_EQ(p->history->numItems, 1);
}

// The difference is taken as an unsigned 32-bit number and reduced modulo 64. So 70 shifts by 6,
// 64 shifts by 0 and credits 1, and 2 - 3 becomes 0xFFFFFFFF, which shifts by 63.
TEST_F(PlayerTest, HistoryCreditShiftIsTakenModulo64) {
  struct Case {
    int iterationLimit;
    uint32_t depth;
    uint64_t credit;
  };
  const Case cases[] = {
      {0, 0, 1},          {63, 0, 1ULL << 63},
      {70, 0, 1ULL << 6}, {-1, 0, 1ULL << 63},  // 0xFFFFFFFF mod 64 = 63
      {2, 3, 1ULL << 63},                       // a negative remaining depth wraps the same way
      {64, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptedAlgorithm algo;
    CountGame g;
    Player* p = new Player(&algo);
    g.addPlayer(p);
    p->setUseHistory(true);
    algo.iterationSearchLimit = c.iterationLimit;
    algo.currentDepth = c.depth;
    CountMove m(1);
    EXPECT_EQ(p->bestMove(&m, &g), c.credit) << c.iterationLimit << " - " << c.depth;
    // Hash 1 is below the table size of 10037, so the record sits in bucket 1.
    historyState* h = static_cast<historyState*>(p->history->buckets[1]->record);
    EXPECT_EQ(h->rank, c.credit);
    EXPECT_EQ(h->moveHash, 1U);
  }
}

TEST_F(PlayerTest, HistoryOffOrNoAlgorithmCreditsNothing) {
  ScriptedAlgorithm algo;
  algo.iterationSearchLimit = 5;
  algo.currentDepth = 2;
  CountGame g;
  CountMove m(2);

  // History is off by default, so no table is created and both calls return 0 without needing one.
  Player* off = new Player(&algo);
  g.addPlayer(off);
  EXPECT_EQ(off->bestMove(&m, &g), 0U);
  EXPECT_EQ(off->rankMove(&m, &g, false), 0);
  EXPECT_EQ(off->history, nullptr);

  // Here the table exists, but the depth that sets the credit comes from the algorithm. Without
  // one, bestMove returns 0 and adds no record.
  Player* alone = new Player(nullptr);
  g.addPlayer(alone);
  alone->setUseHistory(true);
  EXPECT_EQ(alone->bestMove(&m, &g), 0U);
  EXPECT_EQ(alone->history->numItems, 0);

  // Turning the history off keeps the table but ranks nothing, and lookups stop counting.
  Player* toggled = new Player(&algo);
  g.addPlayer(toggled);
  toggled->setUseHistory(true);
  EXPECT_EQ(toggled->bestMove(&m, &g), 8U);
  EXPECT_EQ(toggled->rankMove(&m, &g, false), 8);
  EXPECT_EQ(toggled->history->buckets[2]->hits, 1);
  HashTable* table = toggled->history;
  toggled->setUseHistory(false);
  EXPECT_EQ(toggled->history, table);
  EXPECT_EQ(toggled->rankMove(&m, &g, false), 0);
  EXPECT_EQ(toggled->bestMove(&m, &g), 0U);
  // The count is still 1 because with history off neither rankMove nor bestMove touches the
  // record.
  EXPECT_EQ(toggled->history->buckets[2]->hits, 1);
  toggled->setUseHistory(true);
  EXPECT_EQ(toggled->history, table);
  EXPECT_EQ(toggled->rankMove(&m, &g, false), 8);
}

TEST_F(PlayerTest, SaveHistoryWritesTheTableInIterationOrder) {
  CountGame g;
  Player* p = new Player(nullptr);
  g.addPlayer(p);
  p->saveHistory();  // no table: nothing written
  EXPECT_FALSE(ranksExist());
  p->setUseHistory(true);
  // 10038 shares bucket 1 with 1 and, added later, comes first.
  addHistory(*p, 2, 7);
  // The file keeps the full 64-bit rank, unlike rankMove, which cuts it to an int.
  addHistory(*p, 1, 1ULL << 40);
  addHistory(*p, 10038, 3);
  p->saveHistory();
  EXPECT_EQ(ranks(), "10038\t3\n1\t1099511627776\n2\t7\n");
  // Rewritten, not appended.
  p->history->Clear();
  addHistory(*p, 5, 1);
  p->saveHistory();
  EXPECT_EQ(ranks(), "5\t1\n");
}

TEST_F(PlayerTest, SaveHistoryThatCannotOpenTheFileSaysSo) {
  ASSERT_EQ(mkdir("ranks.moves", 0700), 0);  // a directory cannot be opened for writing
  Player p(nullptr);
  p.setUseHistory(true);
  addHistory(p, 4, 4);
  testing::internal::CaptureStderr();
  p.saveHistory();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR, could not save results!\n");
  // A failed save leaves the records in memory untouched.
  EXPECT_EQ(p.history->numItems, 1);
  p.useHistory = false;  // the destructor would try again
}

TEST_F(PlayerTest, DestructorSavesTheHistoryWhenOn) {
  {
    Player p(nullptr);
    p.setUseHistory(true);
    addHistory(p, 9, 2);
  }
  EXPECT_EQ(ranks(), "9\t2\n");
  // The first block's file has to go, or the check after the second block would find it and fail.
  ASSERT_EQ(unlink("ranks.moves"), 0);
  {
    Player p(nullptr);
    p.setUseHistory(true);
    addHistory(p, 9, 2);
    // The record is still in the table; it is the flag at destruction time that decides whether
    // the file is written.
    p.setUseHistory(false);
  }
  EXPECT_FALSE(ranksExist());
}

TEST_F(PlayerTest, PlayThroughTheAlgorithm) {
  ScriptedAlgorithm algo;
  CountGame g;
  Player* p = new Player(&algo);
  g.addPlayer(p);
  g.addPlayer(new Player(&algo));
  // These values are all different from the reset ones, so the checks below can only hold if Play
  // resets the counters itself.
  algo.nodesExpanded = 1234;
  algo.currentDepth = 3;
  algo.iterationSearchLimit = 7;
  _Move* line = p->Play();
  EXPECT_EQ(algo.calls, 1);
  EXPECT_EQ(algo.seenState, &g);
  EXPECT_EQ(algo.seenPlayer, p);
  // The counters were reset before the search.
  EXPECT_EQ(algo.seenNodes, 0U);
  EXPECT_EQ(algo.seenIteration, -1);
  EXPECT_EQ(algo.seenDepth, 0U);
  // The whole line comes back, continuation included.
  EXPECT_EQ(amounts(line), (std::vector<int>{2, 1}));
  g.freeMove(line);
  EXPECT_FALSE(ranksExist());

  // A search that yields no move makes Play return null; it does not fall back to the first
  // generated move as a player without an algorithm does.
  algo.giveMove = false;
  EXPECT_EQ(p->Play(), nullptr);
}

// Play writes the table out on each call. The scripted search credits nothing, so the file holds
// just the records added here, and the second save replaces the first, listing bucket 1 before
// bucket 3.
TEST_F(PlayerTest, PlayThroughTheAlgorithmSavesTheHistory) {
  ScriptedAlgorithm algo;
  CountGame g;
  Player* p = new Player(&algo);
  g.addPlayer(p);
  p->setUseHistory(true);
  p->history->Add([] {
    historyState* h = new historyState;
    h->moveHash = 3;
    h->rank = 12;
    return h;
  }());
  _Move* line = p->Play();
  EXPECT_EQ(ranks(), "3\t12\n");
  g.freeMove(line);
  addHistory(*p, 1, 1);
  line = p->Play();
  EXPECT_EQ(ranks(), "1\t1\n3\t12\n");
  g.freeMove(line);
}

// The first move, 3, is taken whatever its value, and a later one replaces it only if strictly
// better. With -5, -1, -1 for amounts 3, 2, 1, move 2 displaces 3 and move 1 merely ties, so one
// best move is displaced.
TEST_F(PlayerTest, GreedyBestMove) {
  struct Case {
    const char* name;
    double after[4];  // cutoffEval after adding amount 1..3 (counter starts at 0)
    int expected;
    int deletedBest;  // displaced best moves (deleted, not pooled)
  };
  const Case cases[] = {
      {"all zero: the first move", {0, 0, 0, 0}, 3, 0},
      {"negative values: the first, then strictly better", {0, -1, -1, -5}, 2, 1},
      {"increasing along generation", {0, 3, 2, 1}, 1, 2},
      {"best first", {0, 1, 2, 9}, 3, 0},
  };
  for (const Case& c : cases) {
    CountGame g(10, 3);
    Player* other = new Player(nullptr);
    TablePlayer* p = new TablePlayer;
    g.addPlayer(other);
    g.addPlayer(p);
    for (int a = 1; a <= 3; a++) p->valueAfter[a] = c.after[a];
    g.freeMove(g.getNewMove());
    const int pool = poolSize(g);
    _Move* m = p->getGreedyBestMove();
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(static_cast<CountMove*>(m)->amount, c.expected) << c.name;
    EXPECT_EQ(m->nextMove, nullptr) << c.name;
    // Each move is tried on the real position, so the counter must be back at 0 afterwards.
    EXPECT_EQ(g.counter, 0) << c.name;
    // The player holds seat 1 and evaluates from its own seat.
    EXPECT_EQ(p->seats, (std::vector<unsigned int>{1, 1, 1})) << c.name;
    // Losing candidates return to the pool, but a displaced best move is deleted, so the pool
    // shrinks by one more for each of those.
    EXPECT_EQ(poolSize(g), pool - 1 - c.deletedBest) << c.name;
    delete m;
  }
}

TEST_F(PlayerTest, GreedyBestMoveWithoutMoves) {
  // With a target of 0 the game is over at the start and there are no legal moves.
  CountGame g(0, 3);
  Player* p = new Player(nullptr);
  g.addPlayer(p);
  testing::internal::CaptureStdout();
  EXPECT_EQ(p->getGreedyBestMove(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "No Best Move!!!!\n");
}

TEST_F(PlayerTest, EvaluationsGoThroughTheVirtualScore) {
  class Scored : public Player {
   public:
    Scored() : Player(nullptr) {}
    double score(unsigned int seat) override { return 10.0 + seat; }
  };
  CountGame g;
  Scored* p = new Scored;
  g.addPlayer(p);
  g.addPlayer(new Player(nullptr));
  EXPECT_EQ(p->cutoffEval(1), 11.0);
  // The vectors start with the wrong length, 4 here and 1 further down, to show that cutoffEvals
  // resizes its argument to the number of players, two in this game.
  std::vector<double> v{7.0, 7.0, 7.0, 7.0};
  p->cutoffEvals(v);
  EXPECT_EQ(v, (std::vector<double>{10.0, 11.0}));

  // The base score asks the position.
  g.Reset(0);
  g.counter = 10;  // over; seat 1 (the previous mover at turn 0) won
  Player* base = g.getPlayer(1);
  EXPECT_EQ(base->score(1), 1.0);
  EXPECT_EQ(base->score(0), 0.0);
  std::vector<double> w{3.0};
  base->cutoffEvals(w);
  EXPECT_EQ(w, (std::vector<double>{0.0, 1.0}));
}

TEST_F(PlayerTest, SimpleDefaults) {
  ScriptedAlgorithm algo;
  Player p(nullptr);
  const double huge = 999999999999999.9;
  EXPECT_EQ(p.scoreUpperBound(0), huge);
  EXPECT_EQ(p.scoreLowerBound(3), -huge);
  EXPECT_EQ(p.scoreMaxDelta(), huge);
  EXPECT_EQ(p.getMaxsum(nullptr), huge);
  // Doubles of this size are 0.125 apart, so the literal is stored as 999999999999999.875 and does
  // not round up to 1e15.
  EXPECT_LT(huge, 1e15);
  EXPECT_EQ(p.scoreMinDelta(), 0.001);
  EXPECT_EQ(p.getMaxDepth(), -1);
  EXPECT_EQ(p.getiiModel(), nullptr);
  double untouched = 4.5;
  // A false result means no end-game value was supplied, and the output argument must keep what
  // the caller put there.
  EXPECT_FALSE(p.endGameEval(0, untouched));
  EXPECT_EQ(untouched, 4.5);
  const int depths[][2] = {{-1, 1}, {0, 1}, {3, 4}, {-2, -1}};
  for (const auto& d : depths) EXPECT_EQ(p.getNextDepth(d[0]), d[1]) << d[0];
  // A bid of 0 is answered with 1, and the other bids tried, negative included, with 0.
  const int bids[][2] = {{0, 1}, {7, 0}, {1, 0}, {-1, 0}};
  for (const auto& b : bids) EXPECT_EQ(p.getBid(b[0]), b[1]) << b[0];
  CountMove m(1);
  p.Played(0, &m);
  EXPECT_STREQ(p.getName(), "no algorithm");
  Player named(&algo);
  EXPECT_STREQ(named.getName(), "scripted");
}

// The algorithm is reset once per call, whatever the sign of the score. A player without an
// algorithm must accept a score too.
TEST_F(PlayerTest, AddScoreResetsTheAlgorithm) {
  ScriptedAlgorithm algo;
  Player p(&algo);
  p.addScore(1.0);
  p.addScore(-1.0);
  EXPECT_EQ(algo.resets, 2);
  Player alone(nullptr);
  alone.addScore(1.0);
}

TEST_F(PlayerTest, CloneSharesOnlyTheAlgorithm) {
  ScriptedAlgorithm algo;
  CountGame g;
  Player* p = new Player(&algo);
  g.addPlayer(p);
  p->setUseHistory(true);
  Player* c = p->clone();
  EXPECT_EQ(c->algorithm, &algo);
  EXPECT_EQ(c->gameState, nullptr);
  EXPECT_FALSE(c->useHistory);
  EXPECT_EQ(c->history, nullptr);
  delete c;
  // Turned off so that the original, which the position still owns, does not write a file when it
  // is destroyed.
  p->useHistory = false;
}

// Equality looks at the hash alone: a and b match although their ranks are 0 and 5. The largest
// 64-bit hash must print as an unsigned number, not as -1.
TEST_F(PlayerTest, HistoryRecord) {
  historyState a, b;
  a.moveHash = 77;
  b.moveHash = 77;
  b.rank = 5;
  EXPECT_EQ(a.hash_key(), 77U);
  EXPECT_EQ(a.rank, 0U);
  EXPECT_TRUE(a.equals(&b));
  b.moveHash = 78;
  EXPECT_FALSE(a.equals(&b));
  EXPECT_EQ(a.type(), 0);
  a.moveHash = 18446744073709551615ULL;
  testing::internal::CaptureStdout();
  a.Print(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "18446744073709551615\n");
}

// Both players die with the position at the end of the inner block. If either deleted the
// algorithm, deaths would already be above 0 there and the later delete would free it a second
// time.
TEST_F(PlayerTest, PlayersNeverDeleteTheirSharedAlgorithm) {
  class CountedAlgorithm : public ScriptedAlgorithm {
   public:
    explicit CountedAlgorithm(int* deaths) : deaths_(deaths) {}
    ~CountedAlgorithm() override { (*deaths_)++; }

   private:
    int* deaths_;
  };
  int deaths = 0;
  CountedAlgorithm* shared = new CountedAlgorithm(&deaths);
  {
    CountGame g;
    g.addPlayer(new Player(shared));
    g.addPlayer(new Player(shared));
    _Move* line = g.getPlayer(0)->Play();
    g.freeMove(line);
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(shared->calls, 1);
  delete shared;
  EXPECT_EQ(deaths, 1);
}
