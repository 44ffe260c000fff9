// Openings files, the opening of each game, and the seeds of games.
#include "tools/referee/openings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "breakthrough/Opening.h"
#include "tools/referee/protocol.h"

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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read it: " + strerror(errno);
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
      const size_t start = line.find_first_not_of(" \t\r", i);
      if (start == std::string::npos) break;
      const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
      words.push_back(line.substr(start, end - start));
      i = end;
    }
    if (words.empty() || words[0][0] == '#') continue;
    Opening opening;
    std::string why;
    if (!parse_opening(words, opening, why)) {
      error = path + ":" + std::to_string(number) + ": " + escape_bytes(why);
      openings.clear();
      return false;
    }
    openings.push_back(opening);
  }
  if (in.bad()) {
    error = path + ": cannot read it: " + strerror(errno);
    openings.clear();
    return false;
  }
  if (openings.empty()) {
    error = path + ": no openings (only blank lines and comments)";
    return false;
  }
  return true;
}

std::string openings_digest(const std::vector<Opening>& openings) {
  uint64_t h = 14695981039346656037ULL;
  const auto add = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ULL; };
  for (const Opening& opening : openings) {
    for (const std::string& move : opening) {
      for (const char c : move) add(static_cast<unsigned char>(c));
      add(' ');
    }
    add('\n');
  }
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

uint64_t splitmix64_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

uint64_t game_seed(uint64_t seed, int game) {
  return splitmix64_mix(seed + static_cast<uint64_t>(game) * kGolden);
}

std::vector<size_t> opening_order(size_t count, OpeningOrder order, uint64_t seed) {
  std::vector<size_t> indices(count);
  for (size_t k = 0; k < count; k++) indices[k] = k;
  if (order == OpeningOrder::kSequential) return indices;
  uint64_t state = seed;
  const auto draw = [&state] {
    state += kGolden;
    return splitmix64_mix(state);
  };
  for (size_t k = count - 1; k > 0; k--) {
    // Uniform in [0, k] without the bias of a plain remainder: draws from the incomplete
    // last block of k + 1 values are thrown back.
    const uint64_t range = static_cast<uint64_t>(k) + 1;
    const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
    uint64_t r = draw();
    while (r >= limit) r = draw();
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
