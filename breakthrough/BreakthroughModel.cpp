// The move and value models: their features, their weights file and their outputs.
#include "breakthrough/BreakthroughModel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "breakthrough/BreakthroughEval.h"
#include "utils/escape.h"
#include "utils/files.h"

namespace model {

// The weights file compiled in (cmake/embed.cmake).
extern const char kShippedWeights[];

namespace {

using breakthrough_detail::kFileA;
using breakthrough_detail::kFileH;

// The file folded onto a-d: the game is the same mirrored left to right.
inline int fold(int sq) {
  const int c = sq & 7;
  return c < 4 ? c : 7 - c;
}
inline int relative(int p, int sq) { return breakthrough_advance(p, sq) * 4 + fold(sq); }
inline int bit(uint64_t set, int sq) { return static_cast<int>(set >> sq & 1); }

// The squares seat p's pieces in set attack, one map per diagonal.
inline void attacks(int p, uint64_t set, uint64_t out[2]) {
  if (p == 0) {
    out[0] = (set & ~kFileA) << 7;
    out[1] = (set & ~kFileH) << 9;
  } else {
    out[0] = (set & ~kFileH) >> 7;
    out[1] = (set & ~kFileA) >> 9;
  }
}
inline int count(const uint64_t maps[2], int sq) { return bit(maps[0], sq) + bit(maps[1], sq); }

// The advance of seat p's most advanced piece; 0 without pieces.
inline int best(int p, uint64_t set) {
  if (set == 0) return 0;
  return p == 0 ? (63 - __builtin_clzll(set)) >> 3 : 7 - (__builtin_ctzll(set) >> 3);
}

// The first feature of each group.
constexpr int kDestination = 0, kKind = 32, kSafety = 56, kSource = 92, kFrom = 101, kAhead = 133,
              kRace = 197;
static_assert(kRace + 12 == kMoveFeatures, "the move groups fill the move features");
constexpr int kOwn = 0, kTheirs = 32, kOwnAttacked = 64, kTheirsAttacked = 80, kOwnBest = 96,
              kTheirBest = 104, kBias = 112;
static_assert(kBias + 1 == kValueFeatures, "the value groups fill the value features");

// The pattern of the three squares ahead of a destination on file f, given which of them (files
// f - 1, f, f + 1 as bits 0 to 2) hold own and opposing pieces: each square empty (0), own (1),
// opposing (2) or off the board (3), seen from the folded side, the outer neighbour first.
struct AheadPatterns {
  uint8_t index[8][8][8];
  constexpr AheadPatterns() : index() {
    for (int own = 0; own < 8; own++) {
      for (int theirs = 0; theirs < 8; theirs++) {
        for (int file = 0; file < 8; file++) {
          const auto state = [&](int df) {
            if (file + df < 0 || file + df > 7) return 3;
            const int b = 1 << (df + 1);
            return (own & b) != 0 ? 1 : (theirs & b) != 0 ? 2 : 0;
          };
          const int outer = file < 4 ? -1 : 1;
          index[own][theirs][file] =
              static_cast<uint8_t>(state(outer) * 16 + state(0) * 4 + state(-outer));
        }
      }
    }
  }
};
constexpr AheadPatterns kAheadPatterns;

// Whether text from at on holds only white space.
bool blank_from(const std::string& text, size_t at) {
  return text.find_first_not_of(" \t\r\n", at) == std::string::npos;
}

}  // namespace

MoveContext move_context(const BreakthroughPosition& s) {
  MoveContext c;
  c.side = s.toMove();
  const int q = 1 - c.side;
  c.own = s.piecesOf(c.side);
  c.theirs = s.piecesOf(q);
  attacks(q, c.theirs, c.theirAttacks);
  attacks(c.side, c.own, c.ownAttacks);
  c.theirBest = best(q, c.theirs);
  return c;
}

namespace {

// move_features, inlined where the playouts and priors need it for every move.
inline __attribute__((always_inline)) void features_of(const MoveContext& c, uint16_t move,
                                                       int16_t out[kMoveGroups]) {
  const int p = c.side, from = breakthrough_code::from(move), to = breakthrough_code::to(move);
  const bool capture = breakthrough_code::capture(move);
  const int rd = breakthrough_advance(p, to);
  const bool straight = to - from == 8 || from - to == 8;
  const int kind = capture ? 2 : straight ? 0 : 1;
  // A diagonal move's piece defended its destination from where it stood.
  const int defenders = count(c.ownAttacks, to) - (straight ? 0 : 1);
  const int band = rd < 3 ? 0 : rd > 6 ? 3 : rd - 3;
  int ahead = 63;  // off the board on every side: the far row
  if (rd < 7) {
    // The front row's squares at files file - 1, file, file + 1 as bits 0 to 2 (off the board:
    // 0, which the table tells apart by the file).
    const int row = (to + (p == 0 ? 8 : -8)) & ~7, file = to & 7;
    const unsigned own = static_cast<unsigned>(((c.own >> row & 0xFF) << 1) >> file) & 7;
    const unsigned theirs = static_cast<unsigned>(((c.theirs >> row & 0xFF) << 1) >> file) & 7;
    ahead = kAheadPatterns.index[own][theirs][file];
  }
  const auto bucket = [](int a) { return a <= 4 ? 0 : a - 4; };
  const int taken = capture ? 1 + bucket(7 - rd) : 0;
  out[0] = static_cast<int16_t>(kDestination + relative(p, to));
  out[1] = static_cast<int16_t>(kKind + kind * 8 + rd);
  out[2] = static_cast<int16_t>(kSafety + (count(c.theirAttacks, to) * 3 + defenders) * 4 + band);
  out[3] =
      static_cast<int16_t>(kSource + count(c.theirAttacks, from) * 3 + count(c.ownAttacks, from));
  out[4] = static_cast<int16_t>(kFrom + relative(p, from));
  out[5] = static_cast<int16_t>(kAhead + ahead);
  out[6] = static_cast<int16_t>(kRace + bucket(std::min(c.theirBest, 6)) * 4 + taken);
}

}  // namespace

void move_features(const MoveContext& c, uint16_t move, int16_t out[kMoveGroups]) {
  features_of(c, move, out);
}

namespace {

// Calls visit(feature) once for each unit of each value feature of s, in one pass over the
// pieces: value_features counts them, learnedValue adds their weights.
template <class Visit>
inline __attribute__((always_inline)) void for_each_value_feature(const BreakthroughPosition& s,
                                                                  Visit visit) {
  const int p = s.toMove(), q = 1 - p;
  uint64_t ownAttacks[2], theirAttacks[2];
  attacks(p, s.piecesOf(p), ownAttacks);
  attacks(q, s.piecesOf(q), theirAttacks);
  const uint64_t ownDefended = ownAttacks[0] | ownAttacks[1];
  const uint64_t theirDefended = theirAttacks[0] | theirAttacks[1];
  visit(kBias);
  visit(kOwnBest + best(p, s.piecesOf(p)));
  visit(kTheirBest + best(q, s.piecesOf(q)));
  for (uint64_t rest = s.piecesOf(p); rest != 0; rest &= rest - 1) {
    visit(kOwn + relative(p, __builtin_ctzll(rest)));
  }
  for (uint64_t rest = s.piecesOf(q); rest != 0; rest &= rest - 1) {
    visit(kTheirs + relative(q, __builtin_ctzll(rest)));
  }
  for (uint64_t rest = s.piecesOf(p) & theirDefended; rest != 0; rest &= rest - 1) {
    const int sq = __builtin_ctzll(rest);
    visit(kOwnAttacked + bit(ownDefended, sq) * 8 + breakthrough_advance(p, sq));
  }
  for (uint64_t rest = s.piecesOf(q) & ownDefended; rest != 0; rest &= rest - 1) {
    const int sq = __builtin_ctzll(rest);
    visit(kTheirsAttacked + bit(theirDefended, sq) * 8 + breakthrough_advance(q, sq));
  }
}

}  // namespace

void value_features(const BreakthroughPosition& s, uint8_t out[kValueFeatures]) {
  for (int i = 0; i < kValueFeatures; i++) out[i] = 0;
  for_each_value_feature(s, [&](int f) { out[f]++; });
}

std::string layout_line() {
  return "bt-model move-groups=" + std::to_string(kMoveGroups) +
         " move-features=" + std::to_string(kMoveFeatures) +
         " value-features=" + std::to_string(kValueFeatures);
}

bool Weights::parse(const std::string& text, Weights& out, std::string& why) {
  const size_t eol = text.find('\n');
  std::string first = text.substr(0, eol);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first != layout_line()) {
    why = "the first line is not '" + layout_line() + "': another feature layout";
    return false;
  }
  std::istringstream in(eol == std::string::npos ? std::string() : text.substr(eol + 1));
  Weights w;
  const auto section = [&](const char* word, float* weights, size_t n) {
    std::string token;
    if (!(in >> token) || token != word) {
      why = std::string("the '") + word + "' section is missing";
      return false;
    }
    for (size_t i = 0; i < n; i++) {
      if (!(in >> token)) {
        why = std::string("the '") + word + "' section ends after " + std::to_string(i) +
              " of its " + std::to_string(n) + " weights";
        return false;
      }
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(token.c_str(), &end);
      if (end == token.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v) ||
          std::fabs(v) > 1e30) {
        why = std::string("weight ") + std::to_string(i + 1) + " of '" + word + "' is '" +
              escape_word(token) + "', not a finite number";
        return false;
      }
      weights[i] = static_cast<float>(v);
    }
    return true;
  };
  if (!section("move", w.move.data(), w.move.size())) return false;
  if (!section("value", w.value.data(), w.value.size())) return false;
  w.prepare();
  std::string rest;
  std::getline(in, rest, '\0');
  if (!blank_from(rest, 0)) {
    why = "more numbers follow the 'value' section than its " + std::to_string(kValueFeatures) +
          " weights";
    return false;
  }
  out = w;
  return true;
}

bool Weights::load(const std::string& path, Weights& out, std::string& why) {
  // Read in pieces under the limit: a device or a runaway file is refused at once, never held.
  std::string text;
  if (!read_file(path, kWeightsLimit, text, why)) return false;
  if (!parse(text, out, why)) {
    why = "'" + escape_bytes(path) + "': " + why;
    return false;
  }
  return true;
}

const Weights& Weights::shipped() {
  static const Weights w = [] {
    Weights parsed;
    std::string why;
    if (!parse(kShippedWeights, parsed, why)) {
      // The build embeds the file that the tests read: only a broken build gets here.
      std::fprintf(stderr, "The compiled-in weights are broken: %s.\n", why.c_str());
      std::abort();
    }
    return parsed;
  }();
  return w;
}

std::string Weights::text() const {
  std::string t = layout_line() + "\n";
  char number[32];
  const auto section = [&](const char* word, const float* weights, size_t n) {
    t += word;
    for (size_t i = 0; i < n; i++) {
      std::snprintf(number, sizeof number, "%.9g", static_cast<double>(weights[i]));
      t += (i % 8 == 0 ? "\n" : " ");
      t += number;
    }
    t += "\n";
  };
  section("move", move.data(), move.size());
  section("value", value.data(), value.size());
  return t;
}

void Weights::moveLogits(const BreakthroughPosition& s, const uint16_t* moves, int n,
                         float* out) const {
  const MoveContext c = move_context(s);
  int16_t f[kMoveGroups];
  for (int i = 0; i < n; i++) {
    features_of(c, moves[i], f);
    float sum = 0.0f;
    for (int g = 0; g < kMoveGroups; g++) sum += move[static_cast<size_t>(f[g])];
    out[i] = sum;
  }
}

void Weights::prepare() {
  // Seven factors of at most e^12 stay below float's largest number.
  for (size_t i = 0; i < move.size(); i++)
    moveExp[i] = std::exp(std::clamp(move[i], -12.0f, 12.0f));
}

float Weights::moveOdds(const BreakthroughPosition& s, const uint16_t* moves, int n,
                        float* out) const {
  const MoveContext c = move_context(s);
  int16_t f[kMoveGroups];
  float sum = 0.0f;
  for (int i = 0; i < n; i++) {
    features_of(c, moves[i], f);
    float odds = moveExp[static_cast<size_t>(f[0])];
    for (int g = 1; g < kMoveGroups; g++) odds *= moveExp[static_cast<size_t>(f[g])];
    sum += out[i] = odds;
  }
  return sum;
}

double Weights::learnedValue(const BreakthroughPosition& s) const {
  float sum = 0.0f;
  for_each_value_feature(s, [&](int f) { sum += value[static_cast<size_t>(f)]; });
  return 1.0 / (1.0 + std::exp(-static_cast<double>(sum)));
}

double Weights::evaluate(const BreakthroughPosition& s) const {
  const int verdict = breakthrough_threat_verdict(s);
  return verdict >= 0 ? verdict : learnedValue(s);
}

}  // namespace model
