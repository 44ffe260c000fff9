// Game-state base: the move pool, legality and random moves, seats and teams, shuffling,
// ownership, and the base defaults.
#include "common/GameState.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/Player.h"
#include "support/planted_draws.h"
#include "support/random_sim.h"
#include "support/test_game.h"

namespace {

// A candidate move that counts the equality questions it is asked.
class AskedMove : public CountMove {
 public:
  explicit AskedMove(int a) : CountMove(a) {}
  bool equals(_Move* other) override {
    // Counts only calls made on this object, so the total shows that the candidate is the one
    // doing the comparing. Had the generated moves been asked about the candidate instead, it
    // would stay 0.
    asked++;
    return CountMove::equals(other);
  }
  int asked = 0;
};

// Only the operations a game must supply; everything else is the base's.
class BareGame : public GameState {
 public:
  void Print(int) const override {}
  _Move* getMoves() override {
    _Move* a = getNewMove();
    // getNewMove hands out a detached move, so the second move's null nextMove ends the two-move
    // list. The caller gives both back with one freeMove.
    a->nextMove = getNewMove();
    return a;
  }
  Player* getNextPlayer() const override { return nullptr; }
  int getNextPlayerNum() const override { return 0; }
  Player* getPreviousPlayer() const override { return nullptr; }
  int getPreviousPlayerNum() const override { return 0; }
  _Move* allocateMoreMoves(int n) override {
    // Every request is recorded before the refusal below, so a test can check how many moves the
    // pool asks for at a time.
    asked.push_back(n);
    if (giveNothing) return nullptr;
    _Move* head = nullptr;
    for (int i = 0; i < n; i++) {
      _Move* m = new _Move;
      m->nextMove = head;
      head = m;
    }
    return head;
  }
  std::vector<int> asked;
  bool giveNothing = false;
};

// The limit ends the walk even if a faulty free has linked the list into a ring. With limit 4, at
// most the first four moves are returned.
std::vector<_Move*> listOf(_Move* m, int limit = 1000) {
  std::vector<_Move*> v;
  for (; m != nullptr && limit-- > 0; m = m->nextMove) v.push_back(m);
  return v;
}

// The cast is unchecked, so pass only moves that came from a CountGame; BareGame allocates plain
// _Move objects.
int amountOf(_Move* m) { return static_cast<CountMove*>(m)->amount; }

}  // namespace

TEST(GameState, Construction) {
  CountGame g;
  EXPECT_EQ(g.singlePlayer, nullptr);
  EXPECT_EQ(g.numPlayers, 0);
  EXPECT_EQ(g.movePool, nullptr);
  EXPECT_EQ(g.game, nullptr);
  EXPECT_EQ(g.rng.stateIndex, 625);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(g.players[i], nullptr);
    EXPECT_EQ(g.teams[i], -1);
  }
}

// What a game gets without supplying them: all moves are its moves, and apply and undo
// leave the base untouched.
TEST(GameState, BaseDefaults) {
  BareGame g;
  _Move m;
  _Move* all = g.getAllMoves();
  EXPECT_EQ(listOf(all).size(), 2U);
  g.freeMove(all);
  // Measured after the list is back, so a move taken or freed by ApplyMove or UndoMove would show
  // as a changed size.
  const int pool = poolSize(g);
  g.ApplyMove(&m);
  g.UndoMove(&m);
  EXPECT_EQ(g.numPlayers, 0);
  EXPECT_EQ(poolSize(g), pool);
  EXPECT_EQ(m.nextMove, nullptr);
}

// The counting game passes the property every game must pass.
TEST(GameStateProperty, CountGameRandomGamesWithUndo) {
  for (int maxStep : {1, 3, 7}) {
    SCOPED_TRACE(maxStep);
    CountGame g(/*targetValue=*/25, maxStep);
    g.addPlayer(new Player(nullptr));
    g.addPlayer(new Player(nullptr));
    const int played = randomSimWithUndo(
        g, [](const CountGame& c) { return std::make_pair(c.counter, c.turn); }, /*games=*/40,
        /*seed=*/1);
    // Every game takes between 25 / maxStep and 25 moves.
    EXPECT_GE(played, 40 * ((25 + maxStep - 1) / maxStep));
    // With maxStep 7 the lower bound rounds 25 / 7 up to 4 moves a game, 160 in all. With maxStep
    // 1 both bounds are 1000, so the count must be exact.
    EXPECT_LE(played, 40 * 25);
  }
}

TEST(GameStateDeathTest, BaseDoneIsFatal) {
  BareGame g;
  // EXPECT_EXIT matches only what the child process writes to stderr. The dup2 call points stdout
  // there, so a message printed to stdout is matched too, and the parent's own stdout is
  // untouched.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        g.Done();
      },
      testing::ExitedWithCode(1), "^Can't call virtual GS::Done\n$");
}

TEST(GameStateDeathTest, AGameThatGivesNoMovesEndsTheProcess) {
  BareGame g;
  g.giveNothing = true;
  // The pool starts empty, so the first getNewMove must call allocateMoreMoves. Its null answer
  // has to end the process with code 1 instead of reaching the caller.
  EXPECT_EXIT(g.getNewMove(), testing::ExitedWithCode(1), "no moves");
}

TEST(GameState, PoolRefillsAHundredAtATime) {
  CountGame g;
  _Move* first = g.getNewMove();
  EXPECT_EQ(g.allocations, 1);
  EXPECT_EQ(poolSize(g), 99);
  EXPECT_EQ(first->nextMove, nullptr);
  std::vector<_Move*> taken{first};
  // The first move left 99 in the pool, and these 99 calls drain it without a new allocation. Only
  // the next request, the 101st, triggers a refill.
  for (int i = 0; i < 99; i++) taken.push_back(g.getNewMove());
  EXPECT_EQ(g.allocations, 1);
  EXPECT_EQ(poolSize(g), 0);
  taken.push_back(g.getNewMove());
  EXPECT_EQ(g.allocations, 2);
  EXPECT_EQ(poolSize(g), 99);
  for (_Move* m : taken) {
    // A move must come out detached, because freeMove follows nextMove. A leftover link would push
    // moves that are still in the pool a second time.
    EXPECT_EQ(m->nextMove, nullptr);
    g.freeMove(m);
  }
  EXPECT_EQ(poolSize(g), 200);

  BareGame bare;
  bare.freeMove(bare.getNewMove());
  EXPECT_EQ(bare.asked, std::vector<int>{100});
}

TEST(GameState, RecycledMovesKeepTheirFields) {
  CountGame g;
  CountMove* m = static_cast<CountMove*>(g.getNewMove());
  m->amount = 7;
  // Marks two fields to show that neither freeMove nor getNewMove clears a move. Code that
  // generates moves must therefore set every field it relies on, or it inherits values from an
  // earlier use.
  m->sortKey = -3;
  g.freeMove(m);
  CountMove* again = static_cast<CountMove*>(g.getNewMove());
  EXPECT_EQ(again, m);
  EXPECT_EQ(again->amount, 7);
  EXPECT_EQ(again->sortKey, -3);
  g.freeMove(again);
}

TEST(GameState, FreeMoveIsLastInFirstOut) {
  CountGame g;
  _Move* p = g.getNewMove();
  g.freeMove(p);
  ASSERT_EQ(g.movePool, p);
  _Move* a = g.getNewMove();  // p again
  _Move* b = g.getNewMove();
  _Move* c = g.getNewMove();
  _Move* top = g.movePool;
  const int before = poolSize(g);
  // Builds the list a, b, c by hand. freeMove pushes its moves one by one from the front, so they
  // land in the pool reversed, as c, b, a above the old top.
  a->nextMove = b;
  b->nextMove = c;
  g.freeMove(a);
  EXPECT_EQ(listOf(g.movePool, 4), (std::vector<_Move*>{c, b, a, top}));
  EXPECT_EQ(poolSize(g), before + 3);
  g.freeMove(nullptr);
  EXPECT_EQ(g.movePool, c);
  EXPECT_EQ(poolSize(g), before + 3);
  // The next moves handed out are the last ones freed.
  EXPECT_EQ(g.getNewMove(), c);
  EXPECT_EQ(g.getNewMove(), b);
  // Only c and b are out at this point. The move a went back with the list and was not taken
  // again, so freeing it here would put it in the pool twice.
  g.freeMove(c);
  g.freeMove(b);
}

TEST(GameState, CopyMoveListTakesOverOnlyIntoAnEmptyPool) {
  CountGame from, into;
  // A new game has no pool until its first request. Taking one move and giving it back leaves
  // exactly 100 in it, a trick many tests here use to get a stable size to compare with.
  from.freeMove(from.getNewMove());
  _Move* pool = from.movePool;
  // The moves change owner and are not duplicated. The source must end with a null pool, or both
  // destructors would delete the same moves.
  into.copyMoveList(&from);
  EXPECT_EQ(into.movePool, pool);
  EXPECT_EQ(from.movePool, nullptr);
  EXPECT_EQ(poolSize(into), 100);

  CountGame other;
  other.freeMove(other.getNewMove());
  _Move* otherPool = other.movePool;
  // The target already holds moves, so the call must leave both pools as they are: neither merged
  // nor dropped.
  into.copyMoveList(&other);
  EXPECT_EQ(into.movePool, pool);
  EXPECT_EQ(other.movePool, otherPool);
}

TEST(GameState, IsLegalMoveAsksEveryMoveAndReturnsThemAll) {
  struct Case {
    int amount;
    bool legal;
  };
  // Generation lists 3, 2, 1: amount 1 is the last generated move.
  const Case cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {0, false}};
  for (const Case& c : cases) {
    CountGame g(10, 3);
    g.freeMove(g.getNewMove());
    const int before = poolSize(g);
    AskedMove candidate(c.amount);
    EXPECT_EQ(g.IsLegalMove(&candidate), c.legal) << c.amount;
    // A candidate of 3 matches the first generated move, yet the other two are still compared. The
    // walk covers the whole list whatever the answer.
    EXPECT_EQ(candidate.asked, 3) << "no early exit";
    EXPECT_EQ(candidate.amount, c.amount);
    EXPECT_EQ(candidate.nextMove, nullptr);
    EXPECT_EQ(poolSize(g), before);
    // Given back as freeMove does: the list 3, 2, 1 lands as 1, 2, 3.
    std::vector<_Move*> top = listOf(g.movePool, 3);
    EXPECT_EQ(amountOf(top[0]), 1);
    EXPECT_EQ(amountOf(top[1]), 2);
    EXPECT_EQ(amountOf(top[2]), 3);
  }
  CountGame over(0, 3);  // already over: no moves
  AskedMove candidate(1);
  EXPECT_FALSE(over.IsLegalMove(&candidate));
  EXPECT_EQ(candidate.asked, 0);
}

// Without codes of its own a game's code is the move's place in getMoves' list (3, 2, 1 here).
TEST(GameState, DefaultMoveCodesArePlacesInTheList) {
  CountGame g(10, 3);
  g.freeMove(g.getNewMove());
  const int before = poolSize(g);
  // The 7 is there beforehand to show that getMoveCodes adds to the caller's vector without
  // clearing it. A caller that reuses a vector must empty it first.
  std::vector<uint16_t> codes = {7};  // appended to
  g.getMoveCodes(codes);
  EXPECT_EQ((std::vector<uint16_t>{7, 0, 1, 2}), codes);
  EXPECT_EQ(poolSize(g), before);
  EXPECT_EQ(g.getMoveCount(), 3u);
  for (int place = 0; place < 3; place++) EXPECT_EQ(g.getMoveCode(place), place);
  EXPECT_EQ(poolSize(g), before);
  const int amounts[] = {3, 2, 1};
  for (uint16_t code = 0; code < 3; code++) {
    // The list is generated afresh, the move at the given place is kept and the others are freed.
    // Code 1 yields amount 2 while 3 and 1 go back, which leaves the pool one short until the
    // caller frees the result.
    _Move* m = g.getMoveFromCode(code);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(amountOf(m), amounts[code]);
    EXPECT_EQ(m->nextMove, nullptr);
    EXPECT_EQ(poolSize(g), before - 1);  // the rest of the list is back
    g.freeMove(m);
  }
  // Code 3 is one past the last place. The answer is null, and the list generated for the lookup
  // must still go back in full.
  EXPECT_EQ(g.getMoveFromCode(3), nullptr);
  EXPECT_EQ(poolSize(g), before);

  CountGame over(0, 3);
  codes.clear();
  over.getMoveCodes(codes);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(over.getMoveCount(), 0u);
}

// The defaults play a search's moves by records: a code, a whole list (its first move) and a
// playout of getRandomMove's choices with its draws; one takeBackPlayed undoes them all, last
// first, and every record goes back to the pool.
TEST(GameState, SearchMovesByRecordsComeBackWithOneTakeBack) {
  CountGame g(20, 3);
  g.addPlayer(new Player(nullptr));
  g.addPlayer(new Player(nullptr));
  g.Reset(0);
  g.freeMove(g.getNewMove());
  const int pool = poolSize(g);
  // Copied before any move is played. playCode and playRecord must draw nothing, or the playout
  // would start at a different number from this reference.
  mt_random reference = g.rng;

  g.playCode(0);               // +3
  g.playRecord(g.getMoves());  // the list 3, 2, 1 plays +3
  EXPECT_EQ(g.counter, 6);
  EXPECT_EQ(g.turn, 0);
  const uint64_t played = g.playOut();
  EXPECT_TRUE(g.Done());
  // The playout's moves, drawn as getRandomMove draws: one number per move after the first.
  int counter = 6;
  uint64_t moves = 0;
  while (counter < 20) {
    // The first move is chosen without a draw, then 2 replaces it below 1/2 and 1 below 1/3. The
    // list stays 3, 2, 1 near the target, so the counter can pass 20: a 3 played from 19 ends at
    // 22.
    int chosen = 3;
    double k = 1.0;
    for (int amount = 2; amount >= 1; amount--) {
      k += 1.0;
      if (reference.rand_double() < 1.0 / k) chosen = amount;
    }
    counter += chosen;
    moves++;
  }
  EXPECT_EQ(played, moves);
  EXPECT_EQ(g.counter, counter);
  // An equal next number shows that both generators have advanced equally far, so the playout drew
  // exactly two numbers per move.
  EXPECT_EQ(g.rng.rand_long(), reference.rand_long());

  // playOut counts only its own moves, so the two played before it are added. If it played 5, then
  // 7 are taken back, which brings the counter from its final value to 0.
  g.takeBackPlayed(played + 2);
  EXPECT_EQ(g.counter, 0);
  EXPECT_EQ(g.turn, 0);
  EXPECT_EQ(poolSize(g), pool);

  CountGame over(0, 3);
  over.addPlayer(new Player(nullptr));
  EXPECT_EQ(over.playOut(), 0u) << "a finished game plays nothing";
}

TEST(GameState, RandomMoveWithOneMoveDrawsNothing) {
  CountGame g(10, 1);
  mt_random before = g.rng;
  _Move* m = g.getRandomMove();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(amountOf(m), 1);
  EXPECT_EQ(m->nextMove, nullptr);
  // Checked before the next line, whose rand_long calls advance both generators.
  EXPECT_EQ(g.rng.stateIndex, before.stateIndex);
  EXPECT_EQ(g.rng.rand_long(), before.rand_long());
  g.freeMove(m);
}

TEST(GameState, RandomMoveIsReservoirSampling) {
  for (int maxStep : {2, 3, 5}) {
    CountGame g(100, maxStep);
    mt_random reference = g.rng;
    g.freeMove(g.getNewMove());
    const int pool = poolSize(g);
    // Indexed directly by amount, so slot 0 stays unused.
    std::vector<int> seen(maxStep + 1, 0);
    for (int round = 0; round < 300; round++) {
      // Hand computation: the list is maxStep, ..., 1; the i-th move after the first
      // replaces the choice when its draw is below 1/(i+1).
      int expected = maxStep;
      double k = 1.0;
      // With maxStep 3, amount 2 takes over with chance 1/2 and amount 1 with chance 1/3. The
      // first choice survives with 1/2 times 2/3, also 1/3, so all moves are equally likely
      // without knowing the list's length beforehand.
      for (int amount = maxStep - 1; amount >= 1; amount--) {
        k += 1.0;
        if (reference.rand_double() < 1.0 / k) expected = amount;
      }
      _Move* m = g.getRandomMove();
      ASSERT_EQ(amountOf(m), expected) << "maxStep " << maxStep << " round " << round;
      ASSERT_EQ(m->nextMove, nullptr);
      ASSERT_EQ(poolSize(g), pool - 1);
      seen[amountOf(m)]++;
      g.freeMove(m);
    }
    EXPECT_EQ(g.rng.rand_long(), reference.rand_long());
    for (int a = 1; a <= maxStep; a++) EXPECT_GT(seen[a], 0) << a;
  }
}

TEST(GameState, SeatingTwoPlayers) {
  int deaths = 0;
  CountGame g;
  // Planted so that the zeros checked below can only come from addPlayer clearing the score of the
  // seat it fills.
  g.playerScores[0] = g.playerScores[1] = 42.0;
  CountedPlayer* a = new CountedPlayer(&deaths);
  CountedPlayer* b = new CountedPlayer(&deaths);
  EXPECT_TRUE(g.addPlayer(a));
  EXPECT_TRUE(g.addPlayer(b));
  EXPECT_EQ(g.numPlayers, 2);
  EXPECT_EQ(g.getPlayer(0), a);
  EXPECT_EQ(g.getPlayer(1), b);
  EXPECT_EQ(g.getPlayer(2), nullptr);
  EXPECT_EQ(g.getPlayer(-1), nullptr);
  EXPECT_EQ(g.teams[0], 0);
  EXPECT_EQ(g.teams[1], 1);
  EXPECT_EQ(g.teams[2], -1);
  EXPECT_EQ(g.playerScores[0], 0.0);
  EXPECT_EQ(g.playerScores[1], 0.0);
  EXPECT_EQ(a->gameState, &g);
  EXPECT_EQ(b->gameState, &g);
  EXPECT_EQ(g.getPlayerNum(a), 0);
  EXPECT_EQ(g.getPlayerNum(b), 1);
  CountedPlayer stranger(&deaths);
  EXPECT_EQ(g.getPlayerNum(&stranger), -1);
  EXPECT_EQ(g.getPlayerNum(nullptr), -1);
}

TEST(GameState, TheSamePlayerTwiceIsFoundAtItsLowestSeat) {
  CountGame g;
  Player* p = new Player(nullptr);
  g.addPlayer(p);
  g.addPlayer(p);
  EXPECT_EQ(g.getPlayerNum(p), 0);
  // The destructor deletes the player in each seat, so leaving p in both would delete it twice.
  g.players[1] = nullptr;  // one owner only
}

TEST(GameState, SeventhPlayerIsRefusedAndNothingChanges) {
  int deaths = 0;
  CountGame g;
  std::vector<Player*> seated;
  for (int i = 0; i < 6; i++) {
    seated.push_back(new CountedPlayer(&deaths));
    ASSERT_TRUE(g.addPlayer(seated.back()));
  }
  // Each seat gets a different score, and seat 3 an unusual team, so a refused addPlayer that
  // reset or overwrote any seat would be noticed.
  for (int i = 0; i < 6; i++) g.playerScores[i] = 10.0 + i;
  g.setTeam(3, 0);
  CountedPlayer* extra = new CountedPlayer(&deaths);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(g.addPlayer(extra));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err, "");
  EXPECT_EQ(g.numPlayers, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(g.players[i], seated[i]);
    EXPECT_EQ(g.teams[i], i == 3 ? 0 : i);
    EXPECT_EQ(g.playerScores[i], 10.0 + i);
  }
  EXPECT_EQ(extra->gameState, nullptr);
  EXPECT_EQ(g.getPlayerNum(extra), -1);
  delete extra;  // still the caller's
  EXPECT_EQ(deaths, 1);
}

TEST(GameState, Teams) {
  CountGame g;
  Player* a = new Player(nullptr);
  Player* b = new Player(nullptr);
  g.addPlayer(a);
  g.addPlayer(b);
  g.setTeam(1, 0);
  EXPECT_EQ(g.getTeam(1), 0);
  // This overload finds the seat from the player. Team 5 is accepted with only two players seated,
  // so team numbers are not limited to occupied seats.
  g.setTeam(a, 5);
  EXPECT_EQ(g.getTeam(0), 5);
  EXPECT_EQ(g.teams[0], 5);
  // Seats that exist but are empty can be given a team.
  g.setTeam(4, 2);
  EXPECT_EQ(g.getTeam(4), 2);
  for (int seat : {-1, 6, 100}) EXPECT_EQ(g.getTeam(seat), -1) << seat;
}

TEST(GameState, TeamsOfUnseatedPlayersAndMissingSeatsAreRefused) {
  CountGame g;
  g.addPlayer(new Player(nullptr));
  g.addPlayer(new Player(nullptr));
  Player stranger(nullptr);
  struct Case {
    const char* name;
    int seat;  // -2: use the unseated player
  };
  const Case cases[] = {
      {"unseated player", -2}, {"negative seat", -1}, {"seat 6", 6}, {"far seat", 1000}};
  for (const Case& c : cases) {
    // The snapshot is retaken for each case, so a stray write to any of the six seats is blamed on
    // the call that made it.
    int teamsBefore[6];
    for (int i = 0; i < 6; i++) teamsBefore[i] = g.teams[i];
    testing::internal::CaptureStderr();
    if (c.seat == -2) {
      g.setTeam(&stranger, 3);
    } else {
      g.setTeam(c.seat, 3);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name;
    for (int i = 0; i < 6; i++) EXPECT_EQ(g.teams[i], teamsBefore[i]) << c.name;
    EXPECT_EQ(g.numPlayers, 2) << c.name;
  }
}

TEST(GameState, DeletePlayersThenDestroyDeletesEachOnce) {
  int deaths = 0;
  {
    CountGame g;
    g.addPlayer(new CountedPlayer(&deaths));
    g.addPlayer(new CountedPlayer(&deaths));
    g.addPlayer(new CountedPlayer(&deaths));
    g.deletePlayers();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(g.numPlayers, 0);
    // Cleared seats matter as much as the deletions: the destructor looks at the seats again and
    // would otherwise delete the same players a second time. The fourth death below is the player
    // seated afterwards.
    for (int i = 0; i < 6; i++) EXPECT_EQ(g.players[i], nullptr);
    EXPECT_EQ(g.getPlayer(0), nullptr);
    // Seats are handed out again from 0.
    Player* again = new CountedPlayer(&deaths);
    g.addPlayer(again);
    EXPECT_EQ(g.getPlayerNum(again), 0);
  }
  EXPECT_EQ(deaths, 4);
}

TEST(GameState, DestructorDeletesPlayersForgottenByTheBaseReset) {
  int deaths = 0;
  {
    CountGame g;
    g.addPlayer(new CountedPlayer(&deaths));
    g.addPlayer(new CountedPlayer(&deaths));
    // The qualified name calls the base version even if CountGame overrides Reset. It forgets the
    // players without deleting them: getPlayer answers null, but the game still owns both and its
    // destructor must delete them.
    g.GameState::Reset(0);
    EXPECT_EQ(g.numPlayers, 0);
    EXPECT_EQ(g.getPlayer(0), nullptr);
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(GameState, DestructorDeletesThePoolButNotMovesHeldOutside) {
  int deaths = 0, attached = 0;
  class CountedMove : public CountMove {
   public:
    CountedMove(int* d, int* a) : deaths_(d), attached_(a) {}
    ~CountedMove() override {
      (*deaths_)++;
      // This body runs before the base destructors, so nextMove is still as the deleter left it.
      // Deleting the 99 pooled moves by recursion along the links would count 98 here, all but the
      // last.
      if (nextMove != nullptr) (*attached_)++;
    }
    int* deaths_;
    int* attached_;
  };
  class CountedGame : public CountGame {
   public:
    CountedGame(int* d, int* a) : deaths_(d), attached_(a) {}
    _Move* allocateMoreMoves(int n) override {
      _Move* head = nullptr;
      for (int i = 0; i < n; i++) {
        _Move* m = new CountedMove(deaths_, attached_);
        m->nextMove = head;
        head = m;
      }
      return head;
    }
    int* deaths_;
    int* attached_;
  };
  _Move* kept = nullptr;
  {
    CountedGame g(&deaths, &attached);
    kept = g.getNewMove();
  }
  // One allocation made 100 moves and one is held outside, so the game deletes 99. A move not
  // returned to the pool belongs to whoever holds it.
  EXPECT_EQ(deaths, 99);
  EXPECT_EQ(attached, 1);  // only the head held the pool: freed without recursion
  delete kept;
  EXPECT_EQ(deaths, 100);
}

TEST(GameState, RandomlySwitchPlayersIsAFisherYatesShuffle) {
  for (int n : {1, 2, 3, 6}) {
    CountGame g;
    std::vector<Player*> order;
    for (int i = 0; i < n; i++) {
      order.push_back(new Player(nullptr));
      g.addPlayer(order.back());
      g.playerScores[i] = 0.5 * i;
    }
    // Team 9 marks seat 0. After each shuffle it must still be there, because teams and scores
    // belong to seats and only the players move.
    g.setTeam(0, 9);
    for (int round = 0; round < 20; round++) {
      mt_random reference = g.rng;
      for (int i = 0; i < n; i++) {
        // The index j runs from i to n - 1. The last seat can only swap with itself but still
        // draws a number, so a shuffle uses n draws, even for a single player.
        uint32_t j =
            static_cast<uint32_t>(i) + reference.rand_long() % static_cast<uint32_t>(n - i);
        std::swap(order[i], order[j]);
      }
      g.randomlySwitchPlayers();
      for (int i = 0; i < n; i++) {
        ASSERT_EQ(g.players[i], order[i]) << n << " seats, round " << round;
        ASSERT_EQ(g.teams[i], i == 0 ? 9 : i);
        ASSERT_EQ(g.playerScores[i], 0.5 * i);
        // Players are not told; they find their seat by asking.
        ASSERT_EQ(g.getPlayerNum(order[i]), i);
      }
      EXPECT_EQ(g.numPlayers, n);
      EXPECT_EQ(g.rng.rand_long(), reference.rand_long());
    }
  }
}

TEST(GameState, IsLegalMoveConsultsAllMoves) {
  // A game whose full move list holds a move its side to move may not choose.
  class Hidden : public CountGame {
   public:
    _Move* getAllMoves() override {
      CountMove* extra = static_cast<CountMove*>(getNewMove());
      extra->amount = 7;
      // Puts the hidden 7 in front of the ordinary moves. IsLegalMove accepts it only if it walks
      // getAllMoves; with getMoves the 7 would be refused.
      extra->nextMove = getMoves();
      return extra;
    }
  };
  Hidden g;
  CountMove seven(7), two(2);
  EXPECT_TRUE(g.IsLegalMove(&seven));
  EXPECT_TRUE(g.IsLegalMove(&two));
  // All 100 moves of the single allocation are back, the extra one included, so IsLegalMove frees
  // the whole list it was given.
  EXPECT_EQ(poolSize(g), 100);
}

TEST(GameState, RandomMoveOfAFinishedGameIsNull) {
  CountGame g(0, 3);
  mt_random before = g.rng;
  EXPECT_EQ(g.getRandomMove(), nullptr);
  EXPECT_EQ(g.rng.rand_long(), before.rand_long());
}

TEST(GameState, RandomMoveReplacesOnlyOnADrawStrictlyBelowTheShare) {
  struct Case {
    uint32_t draw;  // the one draw for the second of two moves; the share is 1/2
    int expected;
  };
  // The two draws in the middle pin the boundary. Strict comparison gives each move exactly half
  // of the 32-bit values, 0 to 0x7fffffff for the second and the rest for the first; accepting
  // equality would tip the balance by one value.
  const Case cases[] = {
      {0x7fffffffU, 1},  // just below 1/2: the second move replaces the first
      {0x80000000U, 2},  // exactly 1/2: the first stays
      {0U, 1},
      {0xffffffffU, 2},
  };
  for (const Case& c : cases) {
    CountGame g(10, 2);  // moves listed 2, 1
    plantNextDraw(g.rng, c.draw);
    _Move* m = g.getRandomMove();
    EXPECT_EQ(amountOf(m), c.expected) << c.draw;
    g.freeMove(m);
  }
}
