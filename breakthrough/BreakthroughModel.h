// The trained models of the strong engine: a linear softmax over features of each move (the
// move prior and the playout's choice) and a logistic value over features of the position
// (where the threat rules of the hand evaluation leave the game open). The features are
// defined here once: the training data is written from them and the weights are read back
// against them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "breakthrough/rules/Position.h"

namespace model {

// Every move has exactly one feature of each group; a group's features are consecutive.
//   destination square, mirrored to files a-d and seen from the mover    32
//   kind (straight, diagonal step, capture) by the destination's row       24
//   attackers and defenders of the destination after the move, by row      36
//   attackers and defenders of the source before the move                   9
//   source square, mirrored as the destination                             32
//   the three squares ahead of the destination (empty, own, theirs, off)   64
//   the opponent's most advanced piece by how advanced the captured one is 12
constexpr int kMoveGroups = 7;
constexpr int kMoveFeatures = 32 + 24 + 36 + 9 + 32 + 64 + 12;
// A position's features are counts:
//   own pieces per mirrored square, seen from the side to move              32
//   the opponent's per mirrored square, seen from the opponent              32
//   own pieces attacked, undefended then defended, per row                  16
//   the opponent's, the same way                                            16
//   the most advanced own piece's row, then the opponent's                  16
//   one, for the bias                                                        1
constexpr int kValueFeatures = 32 + 32 + 16 + 16 + 16 + 1;

// The attack maps of a position that every move's features read: computed once per position.
struct MoveContext {
  int side;
  uint64_t own, theirs;
  // Squares the opponent attacks from its left and right (as it moves), the same for the
  // side to move: a piece can be taken on a square by at most two opposing pieces.
  uint64_t theirAttacks[2], ownAttacks[2];
  int theirBest;  // the opponent's most advanced piece, 0 to 7 rows from its home row
};
MoveContext move_context(const BreakthroughPosition& s);
// The feature of each group of move (a breakthrough_code of the side to move) into out.
void move_features(const MoveContext& c, uint16_t move, int16_t out[kMoveGroups]);
// The feature counts of s, for the side to move; s must not be decided.
void value_features(const BreakthroughPosition& s, uint8_t out[kValueFeatures]);

// What the weights file says first, so that a file of another feature layout is refused.
std::string layout_line();

struct Weights {
  std::array<float, kMoveFeatures> move{};
  std::array<float, kValueFeatures> value{};
  // exp of each move weight, so that a move's unnormalised probability is a product: parse
  // fills it, and whoever sets move otherwise calls prepare.
  std::array<float, kMoveFeatures> moveExp{};
  void prepare();

  // The weights file: the layout line, then "move" and the move weights, then "value" and the
  // value weights, numbers separated by white space. False, with the reason, for anything
  // else: another layout, too few or too many numbers, a word that is no finite number.
  static bool parse(const std::string& text, Weights& out, std::string& why);
  // parse on the contents of path, read under kWeightsLimit (utils/files.h): a file that is
  // missing, a directory, past the limit (a device that never ends) or unreadable is refused
  // too. The path and the file's words in why are escaped (escape_bytes).
  static bool load(const std::string& path, Weights& out, std::string& why);
  // The weights compiled into the program.
  static const Weights& shipped();
  // The file text parse reads, with every weight written so that it reads back the same.
  std::string text() const;

  // The logit of each of the n moves of the side to move in s.
  void moveLogits(const BreakthroughPosition& s, const uint16_t* moves, int n, float* out) const;
  // exp of each logit, from moveExp; returns their sum.
  float moveOdds(const BreakthroughPosition& s, const uint16_t* moves, int n, float* out) const;
  // The learned value of s for the side to move, in (0, 1), without the threat rules.
  double learnedValue(const BreakthroughPosition& s) const;
  // The evaluation the strong engine uses: the threat rules, else the learned value.
  double evaluate(const BreakthroughPosition& s) const;
};

}  // namespace model
