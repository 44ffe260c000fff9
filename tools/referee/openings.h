// The openings and seeds of a match: the file that lists the openings, which opening each game
// plays, each game's seed, and the placeholders that carry them into the engine commands.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// An opening: its moves from the start, as move_text writes them ("f2e3").
using Opening = std::vector<std::string>;

enum class OpeningOrder {
  kSequential,  // the file's order
  kRandom,      // a shuffle of it drawn from the seed
};

// "sequential", "random"; false for another word.
const char* opening_order_word(OpeningOrder order);
bool opening_order_from_word(const std::string& word, OpeningOrder& order);

// The seed of a match without --seed.
constexpr uint64_t kDefaultSeed = 1;

// Reads the openings file at path with read_openings, in pieces under kOpeningsLimit (a line
// of 64 KiB, 16 MiB in all). False with "FILE:LINE: reason" for the first bad line,
// "FILE: ..." for a file that holds no opening, "cannot read the openings file 'FILE': why" for
// one that cannot be read, is of a kind refused or passes a limit; the name and what the file
// holds escaped (escape_bytes).
bool read_openings_file(const std::string& path, std::vector<Opening>& openings,
                        std::string& error);

// The opening's moves as the protocol's move lines ("MOVE f 2 TO e 3"), as the engines
// exchange them. Precondition: every move is in move_text's form.
std::vector<std::string> opening_move_lines(const Opening& opening);

// 16 hexadecimal digits of the FNV-1a hash of the openings in their order (each move and the
// end of each opening marked), which tells two lists apart without storing them.
std::string openings_digest(const std::vector<Opening>& openings);

// The g-th output of splitmix64 started at seed, for game g (from 1): every value of 64 bits
// can come out.
uint64_t game_seed(uint64_t seed, int game);

// The order in which a match takes count openings, one per colour-swapped pair: 0, 1, 2, ...
// for kSequential; for kRandom a Fisher-Yates shuffle whose draws come from splitmix64 started
// at seed. Precondition: count >= 1.
std::vector<size_t> opening_order(size_t count, OpeningOrder order, uint64_t seed);
// The opening (an index into the file's) of a round (from 0, seating_of_game's): each round
// takes the next one in the order, round and round. Precondition: order is not empty.
inline size_t opening_of_round(const std::vector<size_t>& order, int round) {
  return order[static_cast<size_t>(round) % order.size()];
}

// The placeholders of the engine commands.
constexpr const char* kNameTag = "{name}";
constexpr const char* kOpeningTag = "{opening}";
constexpr const char* kSeedTag = "{seed}";

// Whether any of the words holds tag.
bool holds_tag(const std::vector<std::string>& words, const std::string& tag);
// Every word with each tag replaced by its value in one pass from the left, so that a value
// that holds a tag stays as it is.
std::vector<std::string> substitute_tags(
    const std::vector<std::string>& words,
    const std::vector<std::pair<std::string, std::string>>& values);
