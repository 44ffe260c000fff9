// The trained models: their weights file read strictly and under its limit, their features
// unchanged by the game's symmetries and inside their groups, and the shipped weights' sense on
// plain positions.
#include "breakthrough/BreakthroughModel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "support/positions.h"
#include "support/process.h"

namespace {

// Each number is followed by a space, so further text can be joined on without running into the
// last one: numbers(2) gives "0.5 0.5 ".
std::string numbers(int n, const char* word = "0.5") {
  std::string t;
  for (int i = 0; i < n; i++) t += std::string(word) + " ";
  return t;
}

// Puts together a whole weights text: the layout line, then a named section of 0.5s for each kind
// of weight. extra lands behind the last value, which makes " 1" one number too many.
std::string file(int moveWeights, int valueWeights, const std::string& extra = "") {
  return model::layout_line() + "\nmove\n" + numbers(moveWeights) + "\nvalue\n" +
         numbers(valueWeights) + extra + "\n";
}

TEST(ModelWeights, FilesAreReadStrictly) {
  const int m = model::kMoveFeatures, v = model::kValueFeatures;
  // reason is a piece of the message expected on refusal; an empty one means that the text must be
  // read.
  const struct {
    const char* what;
    std::string text;
    const char* reason;  // empty: read
  } cases[] = {
      {"a whole file", file(m, v), ""},
      {"windows line ends", model::layout_line() + "\r\nmove " + numbers(m) + "value " + numbers(v),
       ""},
      {"another layout",
       "bt-model move-groups=6 move-features=200 value-features=113\n" +
           file(m, v).substr(file(m, v).find('\n') + 1),
       "another feature layout"},
      {"empty", "", "another feature layout"},
      {"cut in the move weights", file(m, v).substr(0, model::layout_line().size() + 40),
       "section ends after"},
      {"cut in the value weights", file(m, v - 3), "section ends after"},
      {"no value section", model::layout_line() + "\nmove\n" + numbers(m),
       "'value' section is missing"},
      {"a move weight too many",
       model::layout_line() + "\nmove\n" + numbers(m + 1) + "value\n" + numbers(v),
       "'value' section is missing"},
      {"a value weight too many", file(m, v, " 1"), "more numbers follow"},
      {"a word", model::layout_line() + "\nmove\n" + numbers(m - 1) + "x\nvalue\n" + numbers(v),
       "not a finite number"},
      {"nan",
       model::layout_line() + "\nmove\n" + numbers(m) + "value\n" + numbers(v - 1, "1") + "nan",
       "not a finite number"},
      {"infinity", model::layout_line() + "\nmove\ninf " + numbers(m - 1) + "value\n" + numbers(v),
       "not a finite number"},
      {"out of range",
       model::layout_line() + "\nmove\n1e999 " + numbers(m - 1) + "value\n" + numbers(v),
       "not a finite number"},
      {"a number with a tail",
       model::layout_line() + "\nmove\n0.5x " + numbers(m - 1) + "value\n" + numbers(v),
       "not a finite number"},
  };
  for (const auto& c : cases) {
    model::Weights w;
    std::string why;
    const bool read = model::Weights::parse(c.text, w, why);
    EXPECT_EQ(read, c.reason[0] == '\0') << c.what << ": " << why;
    if (read) {
      EXPECT_EQ(w.value.back(), 0.5f) << c.what;
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST(ModelWeights, TextReadsBackTheSameAndMissingFilesAreRefused) {
  model::Weights w;
  for (size_t i = 0; i < w.move.size(); i++) w.move[i] = 1.0f / static_cast<float>(i + 3);
  for (size_t i = 0; i < w.value.size(); i++) w.value[i] = -3.0e-7f * static_cast<float>(i);
  model::Weights back;
  std::string why;
  ASSERT_TRUE(model::Weights::parse(w.text(), back, why)) << why;
  EXPECT_EQ(back.move, w.move);
  EXPECT_EQ(back.value, w.value);
}

// What the file is decides before its words do: it is read in pieces up to the limit of a
// weights file, a FIFO as it comes, and every name and word is quoted escaped.
TEST(ModelWeights, FilesAreReadUnderTheirLimit) {
  const std::string dir = makeTempDir();
  const std::string whole = file(model::kMoveFeatures, model::kValueFeatures);
  const size_t limit = 1 << 20;  // a weights file's, as the client's page gives it
  const auto padded = [&](size_t size) { return whole + std::string(size - whole.size(), ' '); };
  const auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  write(dir + "/at-limit", padded(limit));
  write(dir + "/past-limit", padded(limit + 1));
  write(dir + "/" + std::string(250, 'w'), whole);
  ASSERT_EQ(mkdir((dir + "/a-dir").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string path;
    const char* reason;  // empty: read
  } cases[] = {
      {"at the limit", dir + "/at-limit", ""},
      {"one byte past it", dir + "/past-limit",
       "larger than the limit of 1 MiB for a weights file"},
      {"a 250-byte name", dir + "/" + std::string(250, 'w'), ""},
      {"missing", dir + "/missing", "No such file or directory"},
      {"a directory", dir + "/a-dir", "is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model::Weights w;
    std::string why;
    const bool read = model::Weights::load(c.path, w, why);
    EXPECT_EQ(read, c.reason[0] == '\0') << why;
    if (!read) {
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_NE(why.find("'" + c.path + "'"), std::string::npos) << why;
    }
  }

  // A name that is no UTF-8 and a word with a control sequence are quoted escaped.
  model::Weights w;
  std::string why;
  EXPECT_FALSE(model::Weights::load(dir + "/bad\xff\x1b", w, why));
  EXPECT_NE(why.find("/bad\\xff\\x1b'"), std::string::npos) << why;
  EXPECT_EQ(why.find('\xff'), std::string::npos) << why;
  write(dir + "/word", model::layout_line() + "\nmove\n\x1b[2J" + std::string(500, 'y') + "\n");
  EXPECT_FALSE(model::Weights::load(dir + "/word", w, why));
  // Quoted in part: the message stays a line to read.
  EXPECT_NE(why.find("of 'move' is '\\x1b[2Jyyy"), std::string::npos) << why;
  EXPECT_NE(why.find("...', not a finite number"), std::string::npos) << why;
  EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
  EXPECT_LT(why.size(), 200u) << why;

  // A FIFO is read as it comes, from a writer that waits for the reader.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 3000; tries++) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    for (size_t at = 0; at < whole.size(); at += 1000) {
      const std::string piece = whole.substr(at, 1000);
      if (::write(fd, piece.data(), piece.size()) < 0) break;
    }
    close(fd);
  });
  const bool read = model::Weights::load(fifo, w, why);
  writer.join();
  EXPECT_TRUE(read) << why;
  EXPECT_EQ(w.value.back(), 0.5f);
}

// ---- features ----

BreakthroughPosition named(const std::vector<const char*>& w, const std::vector<const char*>& b,
                           int turn) {
  BreakthroughGameState s;
  setPositionNamed(s, w, b, turn);
  return s;
}

// The square mirrored left to right (flip files), or turned upside down (flip rows).
int mapped(int sq, bool swapSeats) {
  // A square is row * 8 + file. For b2, square 9, the mirror keeps row 1 and gives 8 + 7 - 1 = 14,
  // g2; the turn keeps file 1 and gives 6 * 8 + 1 = 49, b7. Either mapping undoes itself when
  // applied twice.
  return swapSeats ? (7 - (sq >> 3)) * 8 + (sq & 7) : (sq & ~7) + 7 - (sq & 7);
}

// The position mirrored left to right, or with the seats swapped and the board turned upside
// down.
BreakthroughPosition transformed(const BreakthroughPosition& s, bool swapSeats) {
  std::vector<int> lists[2];
  for (int p = 0; p < 2; p++) {
    for (int k = 0; k < BreakthroughPosition::kPieces; k++) {
      const int sq = s.square(p, k);
      if (sq < 0) continue;
      lists[swapSeats ? 1 - p : p].push_back(mapped(sq, swapSeats));
    }
  }
  BreakthroughGameState t;
  setPosition(t, lists[0], lists[1], swapSeats ? 1 - s.toMove() : s.toMove());
  return t;
}

TEST(ModelFeatures, SameUnderTheGamesSymmetriesAndInsideTheirGroups) {
  // Positions with captures, runners, edge files and pieces in the way.
  const BreakthroughPosition positions[] = {
      named({"a1", "b2", "c3", "d4", "e4", "h2", "g5"}, {"b4", "d5", "e6", "h7", "a8", "f3"}, 0),
      named({"a2", "h2", "c6", "d5"}, {"b3", "c7", "g2", "e8", "d6"}, 1),
      named({"a7", "b6", "c5", "h5", "g1"}, {"b7", "a6", "h6", "g6", "c2"}, 0),
  };
  // Group k owns the feature numbers from groupStart[k] up to but not including groupStart[k + 1]:
  // group 0 has 0 to 31, group 1 has 32 to 55. The checks read one entry past the last group, so
  // the list must stay one longer than kMoveGroups.
  const int groupStart[] = {0, 32, 56, 92, 101, 133, 197, model::kMoveFeatures};
  for (const BreakthroughPosition& s : positions) {
    BreakthroughSearchGame g(s);
    BreakthroughSearchGame::Move moves[BreakthroughSearchGame::kMaxMoves];
    const int n = g.moves(moves);
    ASSERT_GT(n, 0);
    uint8_t value[model::kValueFeatures];
    model::value_features(s, value);
    // false is the left-to-right mirror, not the position left as it is.
    for (const bool swap : {false, true}) {
      const BreakthroughPosition t = transformed(s, swap);
      uint8_t other[model::kValueFeatures];
      model::value_features(t, other);
      EXPECT_TRUE(std::equal(value, value + model::kValueFeatures, other)) << "swap " << swap;
      const model::MoveContext c = model::move_context(s), d = model::move_context(t);
      for (int i = 0; i < n; i++) {
        const int from = breakthrough_code::from(moves[i]), to = breakthrough_code::to(moves[i]);
        // The image is built from the mapped squares, not taken by index from the other position's
        // move list, where the moves may stand in another order. The capture flag carries over,
        // since a symmetry leaves captures as they are.
        const uint16_t image = breakthrough_code::make(mapped(from, swap), mapped(to, swap),
                                                       breakthrough_code::capture(moves[i]));
        int16_t f[model::kMoveGroups], e[model::kMoveGroups];
        model::move_features(c, moves[i], f);
        model::move_features(d, image, e);
        for (int k = 0; k < model::kMoveGroups; k++) {
          EXPECT_EQ(f[k], e[k]) << "group " << k << " of move " << from << "-" << to << " swap "
                                << swap;
          EXPECT_GE(f[k], groupStart[k]);
          EXPECT_LT(f[k], groupStart[k + 1]);
        }
      }
    }
  }
}

TEST(ModelFeatures, SafetyCountsAttackersAndDefendersAfterTheMove) {
  // White d4 to d5 or to c5 and e5. Black c6 attacks d5 (and b5); e6 attacks d5 and f5. White's
  // c4 defends d5 and b5; the piece moving d4-c5 no longer defends c5 from d4.
  const BreakthroughPosition s = named({"d4", "c4", "a1"}, {"c6", "e6", "h8"}, 0);
  const model::MoveContext c = model::move_context(s);
  const auto safety = [&](const char* from, const char* to) {
    int16_t f[model::kMoveGroups];
    model::move_features(c, breakthrough_code::make(squareNamed(from), squareNamed(to), false), f);
    // Group 2 starts at 56 and spends four features on each pair of counts; the division drops
    // which of the four was set. Two attackers and one defender make cell 7, features 84 to 87,
    // and 7 / 3 and 7 % 3 give back 2 and 1.
    const int cell = (f[2] - 56) / 4;  // attackers * 3 + defenders
    return std::make_pair(cell / 3, cell % 3);
  };
  EXPECT_EQ(safety("d4", "d5"), std::make_pair(2, 1));
  EXPECT_EQ(safety("d4", "e5"), std::make_pair(0, 0));
  EXPECT_EQ(safety("d4", "c5"), std::make_pair(0, 0));
  // Only c6 attacks b5, and c4 was its defender until it moved there itself.
  EXPECT_EQ(safety("c4", "b5"), std::make_pair(1, 0));
}

// ---- the shipped weights ----

TEST(ShippedModel, PrefersCapturingARunnerAndValuesMaterial) {
  const model::Weights& w = model::Weights::shipped();
  // Black's d2 is one step from the far row: capturing it must be the most likely move.
  const BreakthroughPosition s = named({"c1", "e1", "a2", "b2", "g2", "h2", "a3", "f3"},
                                       {"d2", "a7", "b7", "c7", "h7", "g8"}, 0);
  BreakthroughSearchGame g(s);
  BreakthroughSearchGame::Move moves[BreakthroughSearchGame::kMaxMoves];
  const int n = g.moves(moves);
  float logits[BreakthroughSearchGame::kMaxMoves];
  w.moveLogits(s, moves, n, logits);
  // The logits stand in the order of moves, so the distance from the start of the array is also
  // the move's index.
  const int best = static_cast<int>(std::max_element(logits, logits + n) - logits);
  // Both c1 and e1 can take on d2, so the target square is tested and not the origin.
  EXPECT_EQ(breakthrough_code::to(moves[best]), squareNamed("d2"));
  EXPECT_TRUE(breakthrough_code::capture(moves[best]));
  // A piece more, all else the same, is worth more to the side that has it.
  const BreakthroughPosition even = named({"a2", "c2", "h1"}, {"a7", "c7", "h8"}, 0);
  const BreakthroughPosition more = named({"a2", "c2", "e2", "h1"}, {"a7", "c7", "h8"}, 0);
  EXPECT_GT(w.learnedValue(more), w.learnedValue(even));
  EXPECT_GT(w.learnedValue(more), 0.5);
}

}  // namespace
