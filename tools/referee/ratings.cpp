// Ratings of K engines: the crosstable, the maximum-likelihood fit with its intervals, the
// sets whose ratings diverge, and the printed tables.
#include "tools/referee/ratings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "tools/support/output.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kZ95 = 1.959964;
// Elo per natural-log unit of strength: R = theta * 400 / ln 10.
const double kEloPerTheta = 400.0 / std::log(10.0);
constexpr int kMaxIterations = 200;
constexpr double kStepTolerance = 1e-11;  // in theta: about 2e-9 Elo

using Matrix = std::vector<std::vector<double>>;

// log(1 / (1 + e^-x)) without overflow at either end.
double log_sigmoid(double x) {
  return x >= 0 ? -std::log1p(std::exp(-x)) : x - std::log1p(std::exp(x));
}

double sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// Gauss-Jordan inverse with partial pivoting; false when singular.
bool invert(Matrix a, Matrix& inverse) {
  const size_t n = a.size();
  inverse.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; i++) inverse[i][i] = 1.0;
  for (size_t col = 0; col < n; col++) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; r++) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (!(std::fabs(a[pivot][col]) > 1e-300)) return false;
    std::swap(a[col], a[pivot]);
    std::swap(inverse[col], inverse[pivot]);
    const double d = a[col][col];
    for (size_t c = 0; c < n; c++) {
      a[col][c] /= d;
      inverse[col][c] /= d;
    }
    for (size_t r = 0; r < n; r++) {
      if (r == col || a[r][col] == 0.0) continue;
      const double f = a[r][col];
      for (size_t c = 0; c < n; c++) {
        a[r][c] -= f * a[col][c];
        inverse[r][c] -= f * inverse[col][c];
      }
    }
  }
  return true;
}

// The games among a set of engines, by local index.
struct Group {
  std::vector<int> members;
  Matrix games, points;  // [i][j]: games between i and j, i's points against j

  Group(const Crosstable& table, std::vector<int> of) : members(std::move(of)) {
    const size_t m = members.size();
    games.assign(m, std::vector<double>(m, 0.0));
    points.assign(m, std::vector<double>(m, 0.0));
    for (size_t i = 0; i < m; i++) {
      for (size_t j = 0; j < m; j++) {
        const PairResult& r = table.at(members[i], members[j]);
        games[i][j] = r.games();
        points[i][j] = r.points();
      }
    }
  }
  size_t size() const { return members.size(); }
};

double log_likelihood(const Group& g, const std::vector<double>& theta) {
  double sum = 0.0;
  for (size_t i = 0; i < g.size(); i++) {
    for (size_t j = 0; j < g.size(); j++) {
      if (g.points[i][j] > 0) sum += g.points[i][j] * log_sigmoid(theta[i] - theta[j]);
    }
  }
  return sum;
}

// The observed information (minus the Hessian of the log-likelihood) and the gradient.
void derivatives(const Group& g, const std::vector<double>& theta, Matrix& info,
                 std::vector<double>& gradient) {
  const size_t m = g.size();
  info.assign(m, std::vector<double>(m, 0.0));
  gradient.assign(m, 0.0);
  for (size_t i = 0; i < m; i++) {
    for (size_t j = 0; j < m; j++) {
      if (i == j || g.games[i][j] == 0) continue;
      // Both chances straight from the difference, so that a lopsided score keeps its
      // digits: points - games * p would cancel to rounding noise.
      const double p = sigmoid(theta[i] - theta[j]), q = sigmoid(theta[j] - theta[i]);
      const double w = g.games[i][j] * p * q;
      gradient[i] += g.points[i][j] * q - g.points[j][i] * p;
      info[i][i] += w;
      info[i][j] -= w;
    }
  }
}

// The matrix without row and column k.
Matrix without(const Matrix& a, size_t k) {
  Matrix r;
  for (size_t i = 0; i < a.size(); i++) {
    if (i == k) continue;
    r.emplace_back();
    for (size_t j = 0; j < a.size(); j++) {
      if (j != k) r.back().push_back(a[i][j]);
    }
  }
  return r;
}

struct Fit {
  std::vector<double> elo, variance;  // variance in Elo^2
  bool converged = true;
};

// Newton's method with theta[fixed] held at 0, so that the system is the information without
// that row and column: positive definite when every split of the group has points both ways.
bool newton(const Group& g, size_t fixed, std::vector<double>& theta) {
  const size_t m = g.size();
  theta.assign(m, 0.0);
  Matrix info, inverse;
  std::vector<double> gradient;
  for (int iteration = 0; iteration < kMaxIterations; iteration++) {
    derivatives(g, theta, info, gradient);
    if (!invert(without(info, fixed), inverse)) return false;
    std::vector<double> step(m, 0.0);
    double largest = 0.0;
    for (size_t i = 0, r = 0; i < m; i++) {
      if (i == fixed) continue;
      for (size_t j = 0, c = 0; j < m; j++) {
        if (j != fixed) step[i] += inverse[r][c++] * gradient[j];
      }
      largest = std::max(largest, std::fabs(step[i]));
      r++;
    }
    const double before = log_likelihood(g, theta);
    std::vector<double> next(m);
    for (double t = 1.0;; t /= 2) {
      for (size_t i = 0; i < m; i++) next[i] = theta[i] + t * step[i];
      // Rounding can cost the last digits of a step that is already right.
      if (log_likelihood(g, next) >= before - 1e-12 * (1.0 + std::fabs(before)) || t < 1e-12) {
        break;
      }
    }
    theta = next;
    if (largest < kStepTolerance) return true;
  }
  return false;
}

// The fit of a group whose every split has points both ways (or of one engine). anchor is a
// local index, or -1 for the average.
Fit fit(const Group& g, int anchor) {
  const size_t m = g.size();
  Fit f;
  f.elo.assign(m, 0.0);
  f.variance.assign(m, 0.0);
  if (m < 2) return f;
  std::vector<double> theta;
  f.converged = newton(g, anchor >= 0 ? anchor : 0, theta);
  double shift = 0.0;
  if (anchor >= 0) {
    shift = theta[anchor];
  } else {
    for (double t : theta) shift += t / m;
  }
  for (size_t i = 0; i < m; i++) f.elo[i] = (theta[i] - shift) * kEloPerTheta;

  Matrix info, inverse;
  std::vector<double> gradient;
  derivatives(g, theta, info, gradient);
  const double scale = kEloPerTheta * kEloPerTheta;
  if (anchor >= 0) {
    if (!invert(without(info, anchor), inverse)) return f;
    for (size_t i = 0, r = 0; i < m; i++) {
      if (i != static_cast<size_t>(anchor)) f.variance[i] = inverse[r][r] * scale, r++;
    }
  } else {
    // The pseudo-inverse of a connected graph's Laplacian: (L + J/m)^-1 - J/m.
    for (auto& row : info) {
      for (double& x : row) x += 1.0 / m;
    }
    if (!invert(info, inverse)) return f;
    for (size_t i = 0; i < m; i++) f.variance[i] = (inverse[i][i] - 1.0 / m) * scale;
  }
  for (double& v : f.variance) v = std::max(v, 0.0);
  return f;
}

// reach[i][j]: a chain of engines, each with points against the next, leads from i to j.
Matrix reach_of(const Group& g) {
  const size_t m = g.size();
  Matrix reach(m, std::vector<double>(m, 0.0));
  for (size_t s = 0; s < m; s++) {
    std::vector<size_t> stack = {s};
    reach[s][s] = 1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      for (size_t j = 0; j < m; j++) {
        if (g.points[i][j] > 0 && reach[s][j] == 0) {
          reach[s][j] = 1;
          stack.push_back(j);
        }
      }
    }
  }
  return reach;
}

// The sets of engines linked by games, among those given, each in index order.
std::vector<std::vector<int>> components(const Crosstable& table, const std::vector<int>& of) {
  std::vector<std::vector<int>> result;
  std::vector<bool> done(of.size(), false);
  for (size_t s = 0; s < of.size(); s++) {
    if (done[s]) continue;
    std::vector<size_t> stack = {s};
    done[s] = true;
    result.emplace_back();
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      result.back().push_back(of[i]);
      for (size_t j = 0; j < of.size(); j++) {
        if (!done[j] && table.at(of[i], of[j]).games() > 0) {
          done[j] = true;
          stack.push_back(j);
        }
      }
    }
    std::sort(result.back().begin(), result.back().end());
  }
  return result;
}

struct Piece {
  std::vector<int> members;
  int group = 0;
};

// How a piece splits when its ratings diverge: sets[k] the engines of the k-th set (each
// with a chain of points to every other of its set), side[k] +1 above the reference set, -1
// below it, 0 kept; reference a local engine of the reference set, or -1 without one.
struct Split {
  std::vector<std::vector<int>> sets;
  std::vector<int> side;
  int reference = -1;
};

Split split(const Group& g, int anchor) {
  const Matrix reach = reach_of(g);
  const size_t m = g.size();
  Split s;
  std::vector<int> set_of(m, -1);
  for (size_t i = 0; i < m; i++) {
    if (set_of[i] >= 0) continue;
    set_of[i] = static_cast<int>(s.sets.size());
    s.sets.push_back({static_cast<int>(i)});
    for (size_t j = i + 1; j < m; j++) {
      if (reach[i][j] != 0 && reach[j][i] != 0) {
        set_of[j] = set_of[i];
        s.sets.back().push_back(static_cast<int>(j));
      }
    }
  }
  s.side.assign(s.sets.size(), 0);
  if (s.sets.size() == 1) return s;
  if (anchor >= 0) {
    s.reference = anchor;
  } else {
    size_t largest = 0, count = 0;
    for (const auto& set : s.sets) largest = std::max(largest, set.size());
    for (const auto& set : s.sets) {
      if (set.size() == largest) count++, s.reference = set[0];
    }
    if (count > 1) s.reference = -1;
  }
  for (size_t k = 0; k < s.sets.size(); k++) {
    const int r = s.sets[k][0];
    if (s.reference >= 0) {
      const int ref = s.reference;
      if (set_of[r] != set_of[ref])
        s.side[k] = reach[r][ref] != 0 ? 1 : reach[ref][r] != 0 ? -1 : 0;
      continue;
    }
    // No reference: the sets nobody outside scored against go up, those that scored against
    // nobody outside go down.
    bool reached = false, reaches = false;
    for (size_t j = 0; j < m; j++) {
      if (set_of[j] == static_cast<int>(k)) continue;
      reached = reached || reach[j][r] != 0;
      reaches = reaches || reach[r][j] != 0;
    }
    s.side[k] = !reached ? 1 : !reaches ? -1 : 0;
  }
  return s;
}

// The ratings of one piece (a set linked by games), fitted or split further.
void rate_piece(const Crosstable& table, const Piece& piece, int round, Ratings& out,
                std::vector<int>& tier, std::vector<Piece>& work) {
  const Group g(table, piece.members);
  int anchor = -1;
  for (size_t i = 0; i < g.size(); i++) {
    if (g.members[i] == out.anchor) anchor = static_cast<int>(i);
  }
  const Split s = split(g, anchor);
  if (s.sets.size() == 1) {
    const Fit f = fit(g, anchor);
    out.converged = out.converged && f.converged;
    for (size_t i = 0; i < g.size(); i++) {
      EngineRating& e = out.engines[g.members[i]];
      e.elo = f.elo[i];
      e.error = e.games == 0 ? kInf : kZ95 * std::sqrt(f.variance[i]);
      e.group = piece.group;
    }
    return;
  }
  std::vector<int> kept;
  for (size_t k = 0; k < s.sets.size(); k++) {
    for (int i : s.sets[k]) {
      if (s.side[k] == 0) {
        kept.push_back(g.members[i]);
        continue;
      }
      EngineRating& e = out.engines[g.members[i]];
      e.elo = s.side[k] * kInf;
      e.error = kInf;
      e.group = piece.group;
      tier[g.members[i]] = round;
    }
  }
  std::sort(kept.begin(), kept.end());
  // The part with the reference set (or the first) stays on the piece's scale; any other set that
  // the divergent ones alone linked to it starts a group of its own.
  std::vector<std::vector<int>> parts = components(table, kept);
  const int reference = s.reference >= 0 ? g.members[s.reference] : -1;
  std::stable_partition(parts.begin(), parts.end(), [&](const std::vector<int>& p) {
    return std::find(p.begin(), p.end(), reference) != p.end();
  });
  for (size_t k = 0; k < parts.size(); k++) {
    work.push_back({parts[k], k == 0 ? piece.group : out.groups++});
  }
}

// Best first: by group, then Elo; among infinite ones of a group, those set apart earlier
// further out; then by share of points.
std::vector<int> rating_order(const Ratings& r, const std::vector<int>& tier) {
  std::vector<int> order(r.engines.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  auto share = [&](int i) {
    const EngineRating& e = r.engines[i];
    return e.games > 0 ? e.points / e.games : 0.5;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const EngineRating &x = r.engines[a], &y = r.engines[b];
    if (x.group != y.group) return x.group < y.group;
    if (x.elo != y.elo) return x.elo > y.elo;
    if (std::isinf(x.elo) && tier[a] != tier[b]) return (tier[a] < tier[b]) == (x.elo > 0);
    return share(a) > share(b);
  });
  return order;
}

std::string format(const char* pattern, double value) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string signed_elo(double elo) {
  if (std::isinf(elo)) return elo > 0 ? "+inf" : "-inf";
  const std::string s = format("%+.1f", elo);
  return s == "+0.0" || s == "-0.0" ? "0.0" : s;
}

std::string half_points(double points) {
  return format(points == std::floor(points) ? "%.0f" : "%.1f", points);
}

// Characters shown, counting a UTF-8 sequence as one.
size_t width(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Columns two spaces apart, each as wide as its widest cell; left[c] aligns column c left.
std::vector<std::string> layout(const std::vector<std::vector<std::string>>& rows,
                                const std::vector<bool>& left) {
  std::vector<size_t> widths(left.size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], width(row[c]));
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); c++) {
      const std::string pad(widths[c] - width(row[c]), ' ');
      if (c > 0) line += "  ";
      line += left[c] ? row[c] + pad : pad + row[c];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

Crosstable::Crosstable(std::vector<std::string> names) : names_(std::move(names)) {
  if (names_.size() < 2) throw std::invalid_argument("ratings need two engines or more");
  cells_.assign(names_.size() * names_.size(), PairResult());
}

void Crosstable::check_pair(int a, int b) const {
  if (a < 0 || b < 0 || a >= engines() || b >= engines()) {
    throw std::invalid_argument("a game names engine " +
                                std::to_string(a < 0 || a >= engines() ? a : b) + " of " +
                                std::to_string(engines()));
  }
  if (a == b)
    throw std::invalid_argument("a game of engine " + std::to_string(a) + " against itself");
}

void Crosstable::add(const RatedGame& game) {
  check_pair(game.a, game.b);
  PairResult one;
  if (game.score_a == 1.0) {
    one.wins = 1;
  } else if (game.score_a == 0.0) {
    one.losses = 1;
  } else if (game.score_a == 0.5) {
    one.no_result = 1;
  } else {
    throw std::invalid_argument("a game scored " + format("%g", game.score_a) +
                                ": a score is 1, 0.5 or 0");
  }
  add(game.a, game.b, one);
}

void Crosstable::add(int a, int b, const PairResult& of_a) {
  check_pair(a, b);
  if (of_a.wins < 0 || of_a.losses < 0 || of_a.no_result < 0) {
    throw std::invalid_argument("a negative count of games");
  }
  PairResult& ab = cells_[a * engines() + b];
  PairResult& ba = cells_[b * engines() + a];
  ab.wins += of_a.wins;
  ab.losses += of_a.losses;
  ab.no_result += of_a.no_result;
  ba.wins += of_a.losses;
  ba.losses += of_a.wins;
  ba.no_result += of_a.no_result;
}

int Crosstable::games(int engine) const {
  int n = 0;
  for (int j = 0; j < engines(); j++) n += at(engine, j).games();
  return n;
}

double Crosstable::points(int engine) const {
  double p = 0.0;
  for (int j = 0; j < engines(); j++) p += at(engine, j).points();
  return p;
}

Crosstable make_crosstable(const std::vector<std::string>& names,
                           const std::vector<RatedGame>& games) {
  Crosstable table(names);
  for (const RatedGame& g : games) table.add(g);
  return table;
}

Ratings compute_ratings(const Crosstable& table, int anchor) {
  const int k = table.engines();
  if (anchor < -1 || anchor >= k) {
    throw std::invalid_argument("anchor " + std::to_string(anchor) + " is not one of " +
                                std::to_string(k) + " engines");
  }
  Ratings out;
  out.anchor = anchor;
  for (int i = 0; i < k; i++) {
    out.engines.push_back({table.names()[i], 0.0, 0.0, table.games(i), table.points(i), 0});
  }
  std::vector<int> all(k);
  for (int i = 0; i < k; i++) all[i] = i;
  std::vector<Piece> work;
  for (const std::vector<int>& part : components(table, all)) {
    work.push_back({part, out.groups++});
  }
  std::vector<int> tier(k, 0);
  // Each round sets apart at least one engine of every piece that splits.
  for (int round = 0; !work.empty(); round++) {
    std::vector<Piece> next;
    for (const Piece& piece : work) rate_piece(table, piece, round, out, tier, next);
    work = std::move(next);
  }
  out.connected = out.groups == 1;
  out.order = rating_order(out, tier);
  return out;
}

Ratings compute_ratings(const std::vector<std::string>& names, const std::vector<RatedGame>& games,
                        int anchor) {
  return compute_ratings(make_crosstable(names, games), anchor);
}

int engine_index(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); i++) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> ratings_lines(const Ratings& ratings) {
  const bool groups = !ratings.connected;
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Rank", "Name", "Elo", "+/-", "Games", "Points", "Score"});
  if (groups) rows[0].push_back("Group");
  bool infinite = false;
  for (size_t rank = 0; rank < ratings.order.size(); rank++) {
    const EngineRating& e = ratings.engines[ratings.order[rank]];
    infinite = infinite || std::isinf(e.elo);
    rows.push_back({std::to_string(rank + 1), escape_bytes(e.name), signed_elo(e.elo),
                    std::isinf(e.error) ? "-" : format("%.1f", e.error), std::to_string(e.games),
                    format("%.1f", e.points),
                    e.games > 0 ? format("%.1f%%", 100.0 * e.points / e.games) : "-"});
    if (groups) rows.back().push_back(std::to_string(e.group + 1));
  }
  std::vector<bool> left(rows[0].size(), false);
  left[1] = true;
  std::vector<std::string> lines = layout(rows, left);
  if (ratings.anchor >= 0) {
    lines.push_back("Elo relative to " + escape_bytes(ratings.engines[ratings.anchor].name) +
                    ", fixed at 0" + (groups ? " (in the other groups, to their average)" : ""));
  } else {
    lines.push_back(std::string("Elo relative to the average of the engines") +
                    (groups ? " of each group" : "") + ", fixed at 0");
  }
  if (infinite) {
    lines.push_back(
        "+inf / -inf: every point, or none, against the engines rated below or above: no "
        "finite Elo fits");
  }
  if (groups) {
    lines.push_back(
        "Engines of different groups are not linked by games with points both ways: "
        "their Elo are not comparable");
  }
  if (!ratings.converged) {
    lines.push_back("The fit stopped at its iteration cap before meeting its tolerance");
  }
  return lines;
}

std::vector<std::string> crosstable_lines(const Crosstable& table, const std::vector<int>& order) {
  std::vector<int> rows_order = order;
  if (rows_order.empty()) {
    for (int i = 0; i < table.engines(); i++) rows_order.push_back(i);
  }
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"", "Name"});
  for (size_t c = 0; c < rows_order.size(); c++) rows[0].push_back(std::to_string(c + 1));
  for (size_t r = 0; r < rows_order.size(); r++) {
    const int i = rows_order[r];
    rows.push_back({std::to_string(r + 1), escape_bytes(table.names()[i])});
    for (int j : rows_order) {
      const PairResult& p = table.at(i, j);
      rows.back().push_back(i == j ? "-"
                            : p.games() == 0
                                ? "."
                                : half_points(p.points()) + "/" + std::to_string(p.games()));
    }
  }
  std::vector<bool> left(rows[0].size(), false);
  left[1] = true;
  std::vector<std::string> lines = {
      "Crosstable: points of each row's engine against each column's, out of their games "
      "(.: never met)"};
  for (const std::string& line : layout(rows, left)) lines.push_back(line);
  for (size_t r = 0; r < rows_order.size(); r++) {
    for (size_t c = r + 1; c < rows_order.size(); c++) {
      const PairResult& p = table.at(rows_order[r], rows_order[c]);
      if (p.games() == 0) continue;
      lines.push_back(escape_bytes(table.names()[rows_order[r]]) + " vs " +
                      escape_bytes(table.names()[rows_order[c]]) + ": " + half_points(p.points()) +
                      "/" + std::to_string(p.games()) + " (" + std::to_string(p.wins) + " won, " +
                      std::to_string(p.losses) + " lost, " + std::to_string(p.no_result) +
                      " without result)");
    }
  }
  return lines;
}
