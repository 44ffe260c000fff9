// Training data for the trained models: the records of the strong engine's searches read and
// merged by position, written as the feature arrays the training program reads, and the check
// of a trained model's outputs against this program's own.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/SearchRecord.h"
#include "tools/support/record_lines.h"

namespace learn {

// What became of reading a file (ReadOutcome: read, unreadable, or refused for what it
// holds). Every message quotes the file's name and text escaped (escape_bytes).
using Outcome = ReadOutcome;

// Each position once, with what its records say of it together.
struct DataSet {
  std::vector<BreakthroughPosition> positions;
  // Per position: the root moves with their visits and the move chosen, summed over its records.
  std::vector<std::vector<std::pair<uint16_t, uint64_t>>> visits, chosen;
  std::vector<double> wins;   // records won by the side to move
  std::vector<double> value;  // summed search values of the chosen moves
  std::vector<uint32_t> records;
  // Where each position (board and turn) is.
  std::unordered_map<std::string, uint32_t> index;
};

struct ReadSummary {
  uint64_t records = 0;
  uint32_t mostSeen = 0;  // records of the most repeated position
};

// Adds the records of the file at path, read line by line under kRecordsLimit, to data. Refused,
// with "PATH:LINE: reason" in why, at the first line that is no record.
Outcome read_records(const std::string& path, DataSet& data, ReadSummary& summary,
                     std::string& why);

// The file the training program reads: a header line
//   bt-features 1 <the weights' layout line> positions N moves M
// then, little-endian and one after another: per position the board (64 bytes: 0 empty, 1 and 2
// the seats) and the turn (N bytes); the first move of each position (N + 1 int32); the moves'
// codes (M uint16); their features (M x groups int16); the share of each move in its position's
// target, half the visit shares and half the chosen move (M float32); the value features
// (N x value features uint8); whether the threat rules leave the position open (N bytes); the
// side to move's share of won records, and its mean search value (N float32 each); the
// records merged into the position (N uint32).
std::string features_bytes(const DataSet& data);
// features_bytes written to path by write_output (tools/support/output.h): a new file renamed over
// path, or into a FIFO or a device. False with the reason in why.
bool write_features(const DataSet& data, const std::string& path, std::string& why);

// The positions and moves of a features file, for the check.
struct Positions {
  std::vector<BreakthroughPosition> positions;
  std::vector<std::vector<uint16_t>> moves;
};
// Reads the header and the arrays up to the moves' codes under kDatasetLimit; a header that
// announces more than the limit is refused before the arrays are read. Each position must be
// one of the game and its moves its legal moves.
Outcome read_positions(const std::string& path, Positions& out, std::string& why);

struct CheckSummary {
  uint64_t positions = 0;
  double valueError = 0.0;  // the largest difference in a learned value
  double moveError = 0.0;   // the largest difference in a move probability
};
// Compares the training program's predictions file (one line per checked position: its index,
// its learned value, then the probability of each of its moves in the file's order, every
// number from 0 to 1; blank lines skipped), read under kPredictionsLimit, with the outputs of
// weights on the positions; refused with "PATH:LINE: reason" when a line does not fit them.
Outcome check_predictions(const model::Weights& weights, const Positions& positions,
                          const std::string& predictionsPath, CheckSummary& summary,
                          std::string& why);

}  // namespace learn
