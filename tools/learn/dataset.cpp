// Reading the search records, writing the feature arrays, checking a model's predictions.
#include "tools/learn/dataset.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "breakthrough/BreakthroughEval.h"

namespace learn {

namespace {

// Turns search records into training arrays and checks a trained model's predictions against this
// program's own outputs. read_records merges records by board and turn into the parallel vectors
// of a DataSet, which share one index; write_features derives moves, targets and features from
// them. read_positions takes back the leading arrays of such a file for check_predictions to
// compare on. The file holds no offsets, so the order of the put calls and that of the take calls
// must agree.
std::string key_of(const BreakthroughPosition& p) {
  return board_text(p) + static_cast<char>('0' + p.turn);
}

// Adds n to the move's entry or appends a new one, so a move appears once in a list built here.
// The search is linear.
void add(std::vector<std::pair<uint16_t, uint64_t>>& into, uint16_t move, uint64_t n) {
  for (auto& [m, count] : into) {
    if (m == move) {
      count += n;
      return;
    }
  }
  into.emplace_back(move, n);
}

// Writes the elements as they lie in memory, with no length before them: a reader must work out
// the sizes from the header's counts.
template <class T>
void put(std::ofstream& out, const std::vector<T>& v) {
  out.write(reinterpret_cast<const char*>(v.data()),
            static_cast<std::streamsize>(v.size() * sizeof(T)));
}

// False on a short read; v then still has n elements, but not all of them came from the file.
template <class T>
bool take(std::ifstream& in, std::vector<T>& v, size_t n) {
  v.resize(n);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  return static_cast<size_t>(in.gcount()) == n * sizeof(T);
}

// The layout line is part of the prefix, so a file written for another feature layout fails the
// comparison in read_positions.
std::string header_start() { return "bt-features 1 " + model::layout_line() + " positions "; }

}  // namespace

// Data and summary are added to, not cleared, so several files can be merged by repeated calls. On
// failure the records before the bad line stay merged.
bool read_records(const std::string& path, DataSet& data, ReadSummary& summary, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot open '" + path + "'";
    return false;
  }
  std::string line;
  uint64_t number = 0;
  while (std::getline(in, line)) {
    number++;
    // Blank lines are skipped after being counted, so the number in an error still matches the
    // file.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    SearchRecord r;
    std::string reason;
    if (!parse_record_line(line, r, reason)) {
      why = path + ":" + std::to_string(number) + ": " + reason;
      return false;
    }
    summary.records++;
    // The index offered is the size before the push below, which is where a new position lands.
    // For a known key emplace changes nothing and yields the stored index. All the per-position
    // vectors must grow together here, or their indexes would drift apart.
    const auto [at, fresh] =
        data.index.emplace(key_of(r.position), static_cast<uint32_t>(data.positions.size()));
    const uint32_t i = at->second;
    if (fresh) {
      data.positions.push_back(r.position);
      data.visits.emplace_back();
      data.chosen.emplace_back();
      data.wins.push_back(0.0);
      data.value.push_back(0.0);
      data.records.push_back(0);
    }
    for (const auto& [move, n] : r.visits) add(data.visits[i], move, n);
    add(data.chosen[i], r.chosen, 1);
    // Counted from the side to move: with turn 1, a record won by seat 1 adds 1. Three such
    // records out of four become a result of 0.75 in write_features.
    data.wins[i] += r.winner == r.position.turn ? 1.0 : 0.0;
    data.value[i] += r.value;
    summary.mostSeen = std::max(summary.mostSeen, ++data.records[i]);
  }
  // The loop ends both at the end of the file and on a read error; only bad() tells the second
  // apart.
  if (in.bad()) {
    why = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

bool write_features(const DataSet& data, const std::string& path, std::string& why) {
  const size_t n = data.positions.size();
  std::vector<uint8_t> boards, turns, valueFeatures, open;
  // Running move totals, starting at 0: positions with 3 and 5 moves give 0, 3, 8, so the moves of
  // position i lie from first[i] up to, but not including, first[i + 1].
  std::vector<int32_t> first{0};
  std::vector<uint16_t> codes;
  std::vector<int16_t> moveFeatures;
  std::vector<float> target, result, value;
  uint8_t counts[model::kValueFeatures];
  for (size_t i = 0; i < n; i++) {
    const BreakthroughPosition& p = data.positions[i];
    for (int sq = 0; sq < 64; sq++) boards.push_back(static_cast<uint8_t>(p.board[sq]));
    turns.push_back(static_cast<uint8_t>(p.turn));
    // Every legal move, in the generator's order, with its visits and choices.
    uint64_t visits = 0, chosen = 0;
    for (const auto& v : data.visits[i]) visits += v.second;
    for (const auto& c : data.chosen[i]) chosen += c.second;
    const model::MoveContext context = model::move_context(p);
    p.forEachMove(p.turn, [&](int, int from, int to, bool capture) {
      const uint16_t code = breakthrough_code::make(from, to, capture);
      uint64_t v = 0, c = 0;
      for (const auto& e : data.visits[i]) v += e.first == code ? e.second : 0;
      for (const auto& e : data.chosen[i]) c += e.first == code ? e.second : 0;
      codes.push_back(code);
      int16_t f[model::kMoveGroups];
      model::move_features(context, code, f);
      moveFeatures.insert(moveFeatures.end(), f, f + model::kMoveGroups);
      // With 30 of 100 visits and chosen in 1 of 2 records, a move gets 0.15 + 0.25 = 0.40. When
      // no visits were recorded the choices carry the full weight, giving 0.5 here. The chosen
      // total is at least 1, as read_records adds one choice per record.
      const double share =
          (visits > 0 ? 0.5 * static_cast<double>(v) / static_cast<double>(visits) : 0.0) +
          (visits > 0 ? 0.5 : 1.0) * static_cast<double>(c) / static_cast<double>(chosen);
      target.push_back(static_cast<float>(share));
      return false;
    });
    first.push_back(static_cast<int32_t>(codes.size()));
    model::value_features(p, counts);
    valueFeatures.insert(valueFeatures.end(), counts, counts + model::kValueFeatures);
    open.push_back(breakthrough_threat_verdict(p) < 0 ? 1 : 0);
    result.push_back(static_cast<float>(data.wins[i] / data.records[i]));
    value.push_back(static_cast<float>(data.value[i] / data.records[i]));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    why = "cannot write '" + path + "'";
    return false;
  }
  out << header_start() << n << " moves " << codes.size() << "\n";
  put(out, boards);
  put(out, turns);
  put(out, first);
  put(out, codes);
  put(out, moveFeatures);
  put(out, target);
  put(out, valueFeatures);
  put(out, open);
  put(out, result);
  put(out, value);
  put(out, data.records);
  // Closing flushes what is still buffered, so a full disk may show only now; the stream is tested
  // after it for that reason.
  out.close();
  if (!out) {
    why = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

// Reads only as far as the move codes; the features and targets behind them are not needed for the
// check.
bool read_positions(const std::string& path, Positions& out, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open '" + path + "'";
    return false;
  }
  std::string header;
  std::getline(in, header);
  const std::string start = header_start();
  unsigned long long n = 0, m = 0;
  if (header.compare(0, start.size(), start) != 0 ||
      std::sscanf(header.c_str() + start.size(), "%llu moves %llu", &n, &m) != 2) {
    why = "'" + path + "' is no features file of this layout";
    return false;
  }
  std::vector<uint8_t> boards, turns;
  std::vector<int32_t> first;
  std::vector<uint16_t> codes;
  if (!take(in, boards, n * 64) || !take(in, turns, n) || !take(in, first, n + 1) ||
      !take(in, codes, m)) {
    why = "'" + path + "' is cut short";
    return false;
  }
  // Replaced only once the arrays are read, so an earlier failure leaves the caller's positions
  // alone. A broken position found below leaves those before it in out.
  out = Positions();
  for (size_t i = 0; i < n; i++) {
    std::string board(64, '.');
    for (size_t sq = 0; sq < 64; sq++) {
      const uint8_t v = boards[i * 64 + sq];
      board[sq] = v == 1 ? 'w' : v == 2 ? 'b' : '.';
    }
    BreakthroughPosition p;
    if (!position_from_board(board, turns[i], p) || first[i] > first[i + 1] ||
        static_cast<unsigned long long>(first[i + 1]) > m) {
      why = "'" + path + "': position " + std::to_string(i) + " is broken";
      return false;
    }
    out.positions.push_back(p);
    out.moves.emplace_back(codes.begin() + first[i], codes.begin() + first[i + 1]);
  }
  return true;
}

// Each line names its position by index, so predictions may cover a part of the positions, in any
// order. The summary keeps the largest errors and is not reset here.
bool check_predictions(const model::Weights& weights, const Positions& positions,
                       const std::string& predictionsPath, CheckSummary& summary,
                       std::string& why) {
  std::ifstream in(predictionsPath);
  if (!in) {
    why = "cannot open '" + predictionsPath + "'";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    size_t i = 0;
    double value = 0.0;
    if (!(words >> i >> value) || i >= positions.positions.size()) {
      why = "'" + line.substr(0, 40) + "' names no position of the features file";
      return false;
    }
    const BreakthroughPosition& p = positions.positions[i];
    const std::vector<uint16_t>& moves = positions.moves[i];
    summary.valueError = std::max(summary.valueError, std::fabs(weights.learnedValue(p) - value));
    std::vector<float> logits(moves.size());
    weights.moveLogits(p, moves.data(), static_cast<int>(moves.size()), logits.data());
    // Softmax with the largest logit subtracted first, so the largest term is exp(0) = 1 and
    // nothing overflows. Two logits of 1000 become 1 and 1 with sum 2, a probability of 0.5 each,
    // where exp(1000) would be infinite.
    double most = -INFINITY, sum = 0.0;
    for (float l : logits) most = std::max(most, static_cast<double>(l));
    for (float l : logits) sum += std::exp(l - most);
    for (size_t k = 0; k < moves.size(); k++) {
      double predicted = 0.0;
      if (!(words >> predicted)) {
        why = "position " + std::to_string(i) + " has fewer probabilities than its " +
              std::to_string(moves.size()) + " moves";
        return false;
      }
      const double mine = std::exp(logits[k] - most) / sum;
      summary.moveError = std::max(summary.moveError, std::fabs(mine - predicted));
    }
    summary.positions++;
  }
  return true;
}

}  // namespace learn
