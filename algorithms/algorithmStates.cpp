// Result kinds and search records: cloning, printing, keys and equality.
#include "algorithms/algorithmStates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

returnValue* minimaxval::clone(GameState* state) const {
  return new minimaxval(value, cloneFirstMove(state));
}

void minimaxval::Print(int level) const {
  // The successor prints before this value, and at level 1 whatever level was asked for.
  if (nextValue != nullptr) nextValue->Print(1);
  if (moves != nullptr) {
    printf(" %1.2f ", value);
    moves->Print(level, stdout);
  }
}

returnValue* maxnval::clone(GameState* state) const {
  maxnval* copy = new maxnval;
  // Every seat's value is copied, but the line is cut to its first move.
  for (int i = 0; i < GameState::kMaxPlayers; i++) copy->values[i] = values[i];
  copy->moves = cloneFirstMove(state);
  return copy;
}

void maxnval::Print(int level) const {
  printf("(%1.4f, %1.4f, %1.4f, %1.4f...)\n", values[0], values[1], values[2], values[3]);
  // Level 0 stops after the values, without successor or moves.
  if (level == 0) return;
  if (nextValue != nullptr) nextValue->Print(level);
  if (moves != nullptr) moves->Print(level, stdout);
}

returnValue* outcomePDF::clone(GameState* state) const {
  // The whole table is copied, so the clone shares no rows with this one.
  return new outcomePDF(outcomes, realUtility, cloneFirstMove(state));
}

void outcomePDF::Print(int) const {
  for (size_t i = 0; i < outcomes.size(); i++) {
    printf("(%d)\t", static_cast<int>(i));
    for (double p : outcomes[i]) printf("%1.4f\t", p);
    printf("\n");
  }
  printf("Real util: %1.4f\t", realUtility);
  if (moves != nullptr) moves->Print(1, stdout);
  printf("\n");
}

// The logarithm of -1 is NaN, the mark for "no answer yet" that equals tests with isnan.
minimaxState::minimaxState(double a, double b, short next, short d, short limit)
    : alpha(a), beta(b), answer(std::log(-1.0)), nextPlayer(next), depth(d), depthLimit(limit) {}

uint64_t minimaxState::hash_key() {
  // Depth 2, seat 1 and limit 6 give 16777216 + 32768 + 6 = 16809990. The window stays out of the
  // key because equals can match records whose windows differ.
  uint32_t key = static_cast<uint32_t>(static_cast<uint16_t>(depth)) * (1U << 23) +
                 static_cast<uint32_t>(static_cast<int32_t>(nextPlayer)) * (1U << 15) +
                 static_cast<uint32_t>(static_cast<int32_t>(depthLimit));
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(key)));
}

bool minimaxState::equals(State* other) {
  minimaxState* o = static_cast<minimaxState*>(other);
  if (std::isnan(answer)) {
    // Neither side can decide without an answer; asking back would never end.
    if (std::isnan(o->answer)) return false;
    // Recurses once at most, as the other record has an answer.
    return o->equals(this);
  }
  if (nextPlayer != o->nextPlayer || depth != o->depth || depthLimit != o->depthLimit) {
    return false;
  }
  // An answer on the edge of the window is tied to that edge, so the other record must share it.
  // With window 3 to 8, answer 5 matches any window, but answer 3 only one whose alpha is 3.
  if (answer == alpha && alpha != o->alpha) return false;
  if (answer == beta && beta != o->beta) return false;
  return true;
}

void minimaxState::Print(int) const {
  printf("depth %d/%d, a=%1.2f, b=%1.2f ans=%1.2f, next=%d\n", depth, depthLimit, alpha, beta,
         answer, nextPlayer);
}

// Truncation toward zero; a bound outside the int range gives the processor's
// "integer indefinite" value instead of undefined behaviour.
static int32_t truncateToInt32(double x) {
  // The lower limit is one below INT32_MIN because -2147483648.9 still truncates into range. NaN
  // fails both comparisons and gives INT32_MIN.
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;
}

uint64_t maxnState::hash_key() {
  // Bound 5.7, seat 2 and depth 3 give 5 | 2048 | 3145728 = 3147781. Large or negative fields
  // overlap, so different records can share a key.
  uint32_t key = static_cast<uint32_t>(truncateToInt32(bound)) |
                 (static_cast<uint32_t>(static_cast<int32_t>(player)) << 10) |
                 (static_cast<uint32_t>(static_cast<uint16_t>(depth)) << 20);
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(key)));
}

bool maxnState::equals(State* other) {
  maxnState* o = static_cast<maxnState*>(other);
  // Bounds compare exactly: 5.2 and 5.7 share a key but are not equal.
  return player == o->player && depth == o->depth && bound == o->bound;
}

void maxnState::Print(int) const { printf("depth %d\n", depth); }
