// Reading the search records, writing the feature arrays, checking a model's predictions.
#include "tools/learn/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "breakthrough/BreakthroughEval.h"
#include "tools/support/output.h"
#include "tools/support/record_lines.h"
#include "utils/files.h"
#include "utils/parse_number.h"

namespace learn {

namespace {

// The same board with the other side to move is another position, so the turn is appended as '0'
// or '1'.
std::string key_of(const BreakthroughPosition& p) {
  return board_text(p) + static_cast<char>('0' + p.toMove());
}

// A linear search keeps the moves in the order they were first met. A move already listed has its
// count raised, so each move appears once.
void add(std::vector<std::pair<uint16_t, uint64_t>>& into, uint16_t move, uint64_t n) {
  for (auto& [m, count] : into) {
    if (m == move) {
      count += n;
      return;
    }
  }
  into.emplace_back(move, n);
}

// Appends v's bytes to out and lets v go, so that the arrays and the file are not held twice.
template <class T>
void put(std::string& out, std::vector<T>& v) {
  // The elements go out as they lie in memory, so T must be a plain number type, and its width is
  // part of the file's format.
  out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<T>().swap(v);
}

// n values of T from bytes at offset at, which moves past them.
template <class T>
std::vector<T> take(const std::string& bytes, size_t& at, size_t n) {
  // The bounds are not tested here: the caller makes sure beforehand that bytes holds n values
  // from at on.
  std::vector<T> v(n);
  if (n > 0) std::memcpy(v.data(), bytes.data() + at, n * sizeof(T));
  at += n * sizeof(T);
  return v;
}

// The record's counts added to its position's, the position added when it is new.
void merge_record(const SearchRecord& r, DataSet& data, ReadSummary& summary) {
  // When the key is already known, emplace leaves the index as it is and returns the existing
  // entry. When it is new, the number stored is the place the push_backs below are about to fill.
  const auto [at, fresh] =
      data.index.emplace(key_of(r.position), static_cast<uint32_t>(data.positions.size()));
  const uint32_t i = at->second;
  if (fresh) {
    // All the per-position vectors grow together, so that one index i serves each of them.
    data.positions.push_back(r.position);
    data.visits.emplace_back();
    data.chosen.emplace_back();
    data.wins.push_back(0.0);
    data.value.push_back(0.0);
    data.records.push_back(0);
  }
  for (const auto& [move, n] : r.visits) add(data.visits[i], move, n);
  add(data.chosen[i], r.chosen, 1);
  // Counted from the view of the side to move in this position, not of a fixed seat.
  data.wins[i] += r.winner == r.position.toMove() ? 1.0 : 0.0;
  data.value[i] += r.value;
  summary.mostSeen = std::max(summary.mostSeen, ++data.records[i]);
}

// The writer and the reader share this text, so a features file made under another layout line
// does not match and is refused.
std::string header_start() { return "bt-features 1 " + model::layout_line() + " positions "; }

// Splits at spaces, tabs and carriage returns; runs of them yield no empty words. For the last
// word find_first_of gives npos, which min turns into the end of the line.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (size_t start, end = 0;
       (start = line.find_first_not_of(" \t\r", end)) != std::string::npos;) {
    end = std::min(line.find_first_of(" \t\r", start), line.size());
    words.push_back(line.substr(start, end - start));
  }
  return words;
}

}  // namespace

// Adds to what data and summary already hold, so it can be called for one file after another.
// Records ahead of a refused line stay merged.
Outcome read_records(const std::string& path, DataSet& data, ReadSummary& summary,
                     std::string& why) {
  const auto each = [&](const RecordLine& line, std::string& error) {
    SearchRecord r;
    std::string reason;
    if (!parse_record_line(line.text, r, reason)) {
      error = line.where() + escape_bytes(reason);
      return false;
    }
    summary.records++;
    merge_record(r, data, summary);
    return true;
  };
  return read_record_lines(path, kRecordsLimit, "the records file", each, why);
}

std::string features_bytes(const DataSet& data) {
  const size_t n = data.positions.size();
  std::vector<uint8_t> boards, turns, valueFeatures, open;
  // Starts with 0 and gains the running total after each position, so the moves of position i are
  // first[i] up to but not including first[i + 1]. Positions with 16 and 20 moves give 0, 16, 36.
  std::vector<int32_t> first{0};
  std::vector<uint16_t> codes;
  std::vector<int16_t> moveFeatures;
  std::vector<float> target, result, value;
  uint8_t counts[model::kValueFeatures];
  for (size_t i = 0; i < n; i++) {
    const BreakthroughPosition& p = data.positions[i];
    for (int sq = 0; sq < 64; sq++) boards.push_back(static_cast<uint8_t>(p.at(sq)));
    turns.push_back(static_cast<uint8_t>(p.toMove()));
    // Every legal move, in the generator's order, with its visits and choices.
    uint64_t visits = 0, chosen = 0;
    // The totals are the denominators of the shares. The chosen total is at least 1, because
    // merging a record always adds one choice.
    for (const auto& v : data.visits[i]) visits += v.second;
    for (const auto& c : data.chosen[i]) chosen += c.second;
    const model::MoveContext context = model::move_context(p);
    p.forEachMove(p.toMove(), [&](int, int from, int to, bool capture) {
      const uint16_t code = breakthrough_code::make(from, to, capture);
      // A legal move that no record visited or chose keeps 0 here and is still written, with a
      // share of 0.
      uint64_t v = 0, c = 0;
      for (const auto& e : data.visits[i]) v += e.first == code ? e.second : 0;
      for (const auto& e : data.chosen[i]) c += e.first == code ? e.second : 0;
      codes.push_back(code);
      int16_t f[model::kMoveGroups];
      model::move_features(context, code, f);
      moveFeatures.insert(moveFeatures.end(), f, f + model::kMoveGroups);
      // For example, 30 of 40 visits and 1 of 2 choices give 0.5 * 0.75 + 0.5 * 0.5 = 0.625.
      // Without any visits the choices carry the full weight, so that the shares can still add up
      // to 1.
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
    // A position has at least one record, so the divisions are sound: 2 wins in 3 records give
    // 0.667.
    result.push_back(static_cast<float>(data.wins[i] / data.records[i]));
    value.push_back(static_cast<float>(data.value[i] / data.records[i]));
  }
  // Built before the arrays are put, since put empties codes and its size is needed here.
  std::string out =
      header_start() + std::to_string(n) + " moves " + std::to_string(codes.size()) + "\n";
  // This order is the file's format: read_arrays takes the first four arrays in the same order,
  // and read_header adds up the sizes of all ten.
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
  // A copy, because put empties its argument and data is const.
  std::vector<uint32_t> records = data.records;
  put(out, records);
  return out;
}

bool write_features(const DataSet& data, const std::string& path, std::string& why) {
  return write_output(path, features_bytes(data), why, "the features file");
}

namespace {

// The counts the header line of a features file announces.
struct FeaturesHeader {
  unsigned long long positions = 0, moves = 0;
};

// Reads the header line and checks the arrays it announces against the limit, before any
// is read.
Outcome read_header(InputFile& in, const std::string& name, FeaturesHeader& h, std::string& why) {
  std::string header;
  const InputFile::Line got = in.next_line(header, why);
  if (got == InputFile::Line::kError) {
    why = "cannot read the features file " + why;
    return Outcome::kUnreadable;
  }
  const std::string start = header_start();
  // Left empty for a missing line, a cut one or a wrong start, so that the single test on counts
  // below refuses all of these cases with one message.
  const std::vector<std::string> counts =
      got == InputFile::Line::kLine && !in.cut() && header.compare(0, start.size(), start) == 0
          ? words_of(header.substr(start.size()))
          : std::vector<std::string>();
  unsigned long long& n = h.positions;
  unsigned long long& m = h.moves;
  // Bounding both counts at 2^32 keeps the byte total below from overflowing 64 bits.
  constexpr unsigned long long kMost = 1ULL << 32;
  if (counts.size() != 3 || counts[1] != "moves" || !parse_number(counts[0].c_str(), 0, kMost, n) ||
      !parse_number(counts[2].c_str(), 0, kMost, m)) {
    why = name + " is no features file of this layout: its first line is not '" + start +
          "N moves M'";
    return Outcome::kRefused;
  }
  // Bytes per position: board, turn, first move, value features, open flag, result, value and
  // records. The 4 alone is the extra entry of first. Bytes per move: code, features and target
  // share. A change to the arrays in features_bytes must be repeated here.
  const unsigned long long body = n * (64 + 1 + 4 + model::kValueFeatures + 1 + 4 + 4 + 4) + 4 +
                                  m * (2 + 2 * model::kMoveGroups + 4);
  // The header line has already used part of the limit, so only the rest is left for the arrays.
  if (body > kDatasetLimit.bytes - static_cast<unsigned long long>(in.offset())) {
    why = name + ": its header announces " + std::to_string(n) + " positions and " +
          std::to_string(m) + " moves, past the limit of " + byte_count_text(kDatasetLimit.bytes) +
          " for a " + kDatasetLimit.kind;
    return Outcome::kUnreadable;
  }
  return Outcome::kRead;
}

// The arrays of a features file up to the moves' codes.
struct FeaturesArrays {
  std::vector<uint8_t> boards, turns;
  std::vector<int32_t> first;
  std::vector<uint16_t> codes;
};

Outcome read_arrays(InputFile& in, const std::string& name, const FeaturesHeader& h,
                    FeaturesArrays& a, std::string& why) {
  const unsigned long long n = h.positions, m = h.moves;
  // Only the arrays that the check uses: 2 positions with 36 moves need 2 * 69 + 4 + 72 = 214
  // bytes. The later arrays stay unread.
  const size_t needed = static_cast<size_t>(n * (64 + 1 + 4) + 4 + m * 2);
  std::string bytes;
  if (!in.read_bytes(needed, bytes, why)) {
    why = "cannot read the features file " + why;
    return Outcome::kUnreadable;
  }
  // A file that ends early is not a read error: it shows as fewer bytes than asked for, and must
  // be caught before take copies from them.
  if (bytes.size() < needed) {
    why = name + " is cut short: its header announces " + std::to_string(n) + " positions and " +
          std::to_string(m) + " moves";
    return Outcome::kRefused;
  }
  size_t at = 0;
  a.boards = take<uint8_t>(bytes, at, n * 64);
  a.turns = take<uint8_t>(bytes, at, n);
  a.first = take<int32_t>(bytes, at, n + 1);
  a.codes = take<uint16_t>(bytes, at, m);
  // There are n + 1 entries, so both ends exist even when n is 0; then the single entry must be 0
  // and so must m.
  if (a.first[0] != 0 || static_cast<unsigned long long>(a.first[n]) != m) {
    why =
        name + ": the moves of its positions do not add up to its " + std::to_string(m) + " moves";
    return Outcome::kRefused;
  }
  return Outcome::kRead;
}

// Position i of the arrays with its moves, which must be the position's legal ones, each once:
// the model computes the features of a move from its code.
bool take_position(const FeaturesArrays& a, size_t i, const std::string& name, Positions& out,
                   std::string& why) {
  std::string board(64, '.');
  bool squares = true;
  for (size_t sq = 0; sq < 64; sq++) {
    // A square above 2 is drawn as empty for now, but squares stays false from then on and the
    // position is refused below.
    const uint8_t v = a.boards[i * 64 + sq];
    squares = squares && v <= 2;
    board[sq] = v == 1 ? 'w' : v == 2 ? 'b' : '.';
  }
  BreakthroughPosition p;
  // Only the two ends of first were checked before. These tests keep the range of this position
  // inside codes, and must pass before the iterators below are formed.
  const bool ordered = a.first[i] >= 0 && a.first[i] <= a.first[i + 1] &&
                       static_cast<size_t>(a.first[i + 1]) <= a.codes.size();
  // position_from_board comes last, so it is asked only about boards and turns in range; it fills
  // p.
  if (!squares || a.turns[i] > 1 || !ordered || !position_from_board(board, a.turns[i], p)) {
    why = name + ": position " + std::to_string(i) + " is broken";
    return false;
  }
  std::set<uint16_t> legal;
  p.forEachMove(p.toMove(), [&](int, int from, int to, bool capture) {
    legal.insert(breakthrough_code::make(from, to, capture));
    return false;
  });
  std::vector<uint16_t> moves(a.codes.begin() + a.first[i], a.codes.begin() + a.first[i + 1]);
  // Equal sets alone would let a repeated move through: a, a, b has the same set as a, b, and only
  // the sizes 3 and 2 tell them apart. The order is not compared; it is kept as the file has it.
  if (std::set<uint16_t>(moves.begin(), moves.end()) != legal || moves.size() != legal.size()) {
    why = name + ": the moves of position " + std::to_string(i) + " are not its legal moves";
    return false;
  }
  out.positions.push_back(p);
  out.moves.push_back(std::move(moves));
  return true;
}

}  // namespace

// Stops at the first problem. A bad header or bad arrays leave out untouched, while a bad position
// leaves the ones before it in out.
Outcome read_positions(const std::string& path, Positions& out, std::string& why) {
  InputFile in;
  if (!in.open(path, kDatasetLimit, why)) {
    why = "cannot read the features file " + why;
    return Outcome::kUnreadable;
  }
  const std::string name = quoted_text(path);
  FeaturesHeader header;
  FeaturesArrays arrays;
  Outcome read = read_header(in, name, header, why);
  if (read == Outcome::kRead) read = read_arrays(in, name, header, arrays, why);
  if (read != Outcome::kRead) return read;
  out = Positions();
  for (size_t i = 0; i < header.positions; i++) {
    if (!take_position(arrays, i, name, out, why)) return Outcome::kRefused;
  }
  return Outcome::kRead;
}

namespace {

// One line of the predictions file against the outputs of weights on the position it names.
bool check_prediction(const model::Weights& weights, const Positions& positions,
                      const RecordLine& line, CheckSummary& summary, std::string& why) {
  const std::vector<std::string> words = words_of(line.text);
  // Testing for no positions first matters: size() - 1 would wrap round to a huge upper bound.
  unsigned long long i = 0;
  if (positions.positions.empty() ||
      !parse_number(words[0].c_str(), 0, positions.positions.size() - 1, i)) {
    why = line.where() + "'" + escape_word(words[0]) +
          "' names no position of the features file (" +
          std::to_string(positions.positions.size()) + " positions)";
    return false;
  }
  const BreakthroughPosition& p = positions.positions[i];
  const std::vector<uint16_t>& moves = positions.moves[i];
  // A line holds the index, the value and one probability per move, so 16 moves make 18 words.
  if (words.size() != moves.size() + 2) {
    why = line.where() + "position " + std::to_string(i) + " has " +
          std::to_string(words.size() < 2 ? 0 : words.size() - 2) + " probabilities for its " +
          std::to_string(moves.size()) + " moves";
    return false;
  }
  // Every number from 0 to 1: a NaN would pass any comparison with the tolerance.
  std::vector<double> numbers(words.size() - 1);
  for (size_t k = 1; k < words.size(); k++) {
    if (!parse_real(words[k].c_str(), 0.0, 1.0, numbers[k - 1])) {
      why = line.where() + "'" + escape_word(words[k]) + "' is no " +
            (k == 1 ? "value" : "probability") + " from 0 to 1";
      return false;
    }
  }
  // Reached only when the whole line has proved valid, so a refused line changes nothing in
  // summary.
  summary.valueError =
      std::max(summary.valueError, std::fabs(weights.learnedValue(p) - numbers[0]));
  std::vector<float> logits(moves.size());
  // The logits come in the order of moves, the order that the probabilities on the line follow
  // too.
  weights.moveLogits(p, moves.data(), static_cast<int>(moves.size()), logits.data());
  // Turns the logits into probabilities. Subtracting the largest first keeps exp from overflowing:
  // 1000 and 999 become 1 and 0.368, sum 1.368, hence 0.731 and 0.269.
  double most = -INFINITY, sum = 0.0;
  for (float l : logits) most = std::max(most, static_cast<double>(l));
  for (float l : logits) sum += std::exp(l - most);
  for (size_t k = 0; k < moves.size(); k++) {
    const double mine = std::exp(logits[k] - most) / sum;
    // numbers[0] is the value, so the probability of move k is at k + 1.
    summary.moveError = std::max(summary.moveError, std::fabs(mine - numbers[k + 1]));
  }
  summary.positions++;
  return true;
}

}  // namespace

// Each line is compared by itself and summary keeps the largest differences over all of them.
// Positions that no line names are not compared.
Outcome check_predictions(const model::Weights& weights, const Positions& positions,
                          const std::string& predictionsPath, CheckSummary& summary,
                          std::string& why) {
  return read_record_lines(
      predictionsPath, kPredictionsLimit, "the predictions file",
      [&](const RecordLine& line, std::string& error) {
        return check_prediction(weights, positions, line, summary, error);
      },
      why);
}

}  // namespace learn
