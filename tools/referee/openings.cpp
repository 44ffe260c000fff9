// Openings files, the opening of each game, and the seeds of games.
#include "tools/referee/openings.h"

#include <cstdio>
#include <sstream>

#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "tools/referee/protocol.h"
#include "tools/support/splitmix64.h"
#include "utils/files.h"

// Reads the openings of a match and works out what each game takes from them: its place in the
// order, its seed and the words of its engine commands. read_openings_file yields the list,
// openings_digest condenses it, and opening_order lays out indices into it without touching the
// list itself. The shuffle and the game seeds depend on nothing but their arguments, so runs given
// the same seed and count reach the same schedule without storing it. No state is kept between
// calls.
const char* opening_order_word(OpeningOrder order) {
  return order == OpeningOrder::kRandom ? "random" : "sequential";
}

bool opening_order_from_word(const std::string& word, OpeningOrder& order) {
  if (word == "sequential") {
    order = OpeningOrder::kSequential;
  } else if (word == "random") {
    order = OpeningOrder::kRandom;
  } else {
    return false;
  }
  return true;
}

bool read_openings_file(const std::string& path, std::vector<Opening>& openings,
                        std::string& error) {
  openings.clear();
  // Taken line by line under the limits of an openings file: a device or a runaway file is
  // refused at the limit, never held whole.
  InputFile file;
  std::string text, line, why;
  if (!file.open(path, kOpeningsLimit, why)) {
    error = "cannot read the openings file " + why;
    return false;
  }
  for (;;) {
    const InputFile::Line got = file.next_line(line, why);
    if (got == InputFile::Line::kEnd) break;
    if (got == InputFile::Line::kError) {
      error = "cannot read the openings file " + why;
      return false;
    }
    text += line;
    text += '\n';
  }
  std::istringstream in(text);
  // The stream holds its own copy of the text, so this frees the first one before parsing.
  std::string().swap(text);
  std::vector<FileOpening> read;
  int bad = 0;
  if (!read_openings(in, read, bad, why)) {
    error = openings_error(escape_bytes(path), bad, escape_bytes(why));
    return false;
  }
  // Filled once the whole file has parsed: every failure above leaves the list empty, as cleared
  // at the start.
  for (FileOpening& o : read) openings.push_back(std::move(o.moves));
  return true;
}

std::vector<std::string> opening_move_lines(const Opening& opening) {
  std::vector<std::string> lines;
  for (const std::string& m : opening) {
    int from, to;
    if (parse_move_text(m, from, to)) lines.push_back(format_move_line(from, to));
  }
  return lines;
}

std::string openings_digest(const std::vector<Opening>& openings) {
  uint64_t h = 14695981039346656037ULL;
  const auto add = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ULL; };
  for (const Opening& opening : openings) {
    for (const std::string& move : opening) {
      for (const char c : move) add(static_cast<unsigned char>(c));
      // The separators enter the hash too, so the same moves divided differently between openings
      // hash different bytes.
      add(' ');
    }
    add('\n');
  }
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

uint64_t game_seed(uint64_t seed, int game) {
  return SplitMix64::nth(seed, static_cast<uint64_t>(game));
}

std::vector<size_t> opening_order(size_t count, OpeningOrder order, uint64_t seed) {
  std::vector<size_t> indices(count);
  for (size_t k = 0; k < count; k++) indices[k] = k;
  if (order == OpeningOrder::kSequential) return indices;
  SplitMix64 draws(seed);
  // With count 0 the start would wrap round to the largest size_t, hence the precondition; with
  // count 1 nothing is drawn.
  for (size_t k = count - 1; k > 0; k--) {
    // Uniform in [0, k] without the bias of a plain remainder: draws from the incomplete
    // last block of k + 1 values are thrown back.
    const uint64_t range = static_cast<uint64_t>(k) + 1;
    // limit is a multiple of range, so each remainder is equally likely below it. For range 10,
    // UINT64_MAX ends in 5, so limit ends in 0 and the top six values are drawn again.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    uint64_t r = draws.next();
    while (r >= limit) r = draws.next();
    std::swap(indices[k], indices[static_cast<size_t>(r % range)]);
  }
  return indices;
}

bool holds_tag(const std::vector<std::string>& words, const std::string& tag) {
  for (const std::string& w : words) {
    if (w.find(tag) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> substitute_tags(
    const std::vector<std::string>& words,
    const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    std::string done;
    size_t i = 0;
    while (i < w.size()) {
      bool replaced = false;
      for (const auto& tag : values) {
        if (w.compare(i, tag.first.size(), tag.first) == 0) {
          done += tag.second;
          i += tag.first.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) done += w[i++];
    }
    out.push_back(done);
  }
  return out;
}
