// Static evaluation of Breakthrough positions: threats one step from the far row, then
// material weighted by advance.
#include "breakthrough/BreakthroughEval.h"

#include <cmath>

namespace {

// Worth of a piece by its advance; the far row ends the game and never counts.
constexpr double kWorth[8] = {10.0, 10.5, 11.0, 12.0, 14.0, 17.0, 22.0, 0.0};
// Score difference that moves the value from 1/2 to about 0.73.
constexpr double kScale = 8.0;

}  // namespace

uint64_t breakthrough_runners(const BreakthroughPosition& s, int p) {
  return s.piecesOf(p) & breakthrough_detail::kLastStepRow[p];
}

int breakthrough_threat_verdict(const BreakthroughPosition& s) {
  const int p = s.toMove();
  if (breakthrough_runners(s, p) != 0) return 1;
  const uint64_t threats = breakthrough_runners(s, 1 - p);
  if (threats == 0) return -1;
  if ((threats & (threats - 1)) != 0) return 0;
  BreakthroughPosition::Sources captures = s.sources(p);
  captures.step[0] = captures.step[1] = captures.step[2] = 0;
  const bool capturable =
      s.forEachMove(p, captures, [&](int, int, int to, bool) { return (threats >> to & 1) != 0; });
  return capturable ? -1 : 0;
}

double breakthrough_evaluate(const BreakthroughPosition& s) {
  const int verdict = breakthrough_threat_verdict(s);
  if (verdict >= 0) return verdict;
  const int p = s.toMove(), q = 1 - p;
  double score = 0.0;
  for (int k = 0; k < BreakthroughPosition::kPieces; k++) {
    if (s.square(p, k) >= 0) score += kWorth[breakthrough_advance(p, s.square(p, k))];
    if (s.square(q, k) >= 0) score -= kWorth[breakthrough_advance(q, s.square(q, k))];
  }
  return 1.0 / (1.0 + std::exp(-score / kScale));
}
