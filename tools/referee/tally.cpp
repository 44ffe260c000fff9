// The match tally and its summary.
#include "tools/referee/tally.h"

#include <algorithm>
#include <cstdio>

#include "tools/referee/schedule.h"

namespace {

// Turns a stream of game records into running counts and, at the end of a match, into lines of
// text. add() is where the data enters: it maps the two seats to engines, updates the totals,
// joins games into pairs, spots repeated games and then lets the SPRT look at the result. The SPRT
// decision therefore depends on the order of the records, while the win and loss totals do not.
// summary() reads the counts back, through matchLines() for two engines or ratingLines() for more,
// and adds engineLines() in both cases.
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;

// FNV-1a over the text and a line end after it, so that "ab" "c" and "a" "bc" differ.
void fnv_add(uint64_t& h, const std::string& text) {
  for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  h = (h ^ '\n') * 1099511628211ULL;
}

}  // namespace

// Makes room before looking for h, which keeps at least half the slots free, so the probe ends at
// a match or at a free slot. The table starts at 16 slots and doubles: with 8 hashes stored, the
// next call finds 2 * 9 > 16 and moves to 32.
bool HashSet64::insert(uint64_t h) {
  if (h == 0) h = 1;
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<uint64_t> old(std::max<size_t>(16, 2 * slots_.size()), 0);
    old.swap(slots_);
    // The recursive inserts count the hashes again from zero. The doubled table has room for them,
    // so none of those calls grows it.
    size_ = 0;
    for (const uint64_t k : old) {
      if (k != 0) insert(k);
    }
  }
  // The slot count is 16 doubled some number of times, a power of two, so this mask acts as a
  // remainder and wraps the probe round the end.
  const size_t mask = slots_.size() - 1;
  // The high bits of a multiplicative hash, spread over the table.
  for (size_t i = (h * 0x9E3779B97F4A7C15ULL) >> 7 & mask;; i = (i + 1) & mask) {
    if (slots_[i] == h) return false;
    if (slots_[i] == 0) {
      slots_[i] = h;
      size_++;
      return true;
    }
  }
}

// pairings_ is a full square that holds each pairing twice, once from each side. Its diagonal
// stays zero because add() refuses a record with one engine in both seats.
MatchTally::MatchTally(const std::vector<std::string>& names, const SprtSettings& sprt)
    : names_(names),
      sprt_(sprt),
      wins_(names.size(), 0),
      losses_(names.size(), 0),
      seatWins_(names.size(), {0, 0}),
      seatLosses_(names.size(), {0, 0}),
      forfeits_(names.size()),
      pairings_(names.size() * names.size()) {}

// Both players are looked up before any count changes, so a refused record leaves the tally as it
// was.
bool MatchTally::add(const GameRecord& r) {
  size_t engineOfSeat[2];
  for (int s = 0; s < 2; s++) {
    const auto at = std::find(names_.begin(), names_.end(), r.names[s]);
    if (at == names_.end()) return false;
    engineOfSeat[s] = static_cast<size_t>(at - names_.begin());
  }
  if (engineOfSeat[0] == engineOfSeat[1]) return false;
  finished_++;
  sharded_ = sharded_ || r.run.shardCount > 1;
  // Half points of the first engine: a game without result counts as a draw.
  const int halves = r.winner < 0 ? 1 : engineOfSeat[r.winner] == 0 ? 2 : 0;
  // Games count from 1: games 1 and 2 fall in pair 0, games 3 and 4 in pair 1. The game that comes
  // first waits in halves_ for its partner. A repeat of the waiting game completes nothing, yet
  // still counts as finished.
  const int pair = (r.game - 1) / 2;
  const auto other = halves_.find(pair);
  if (other == halves_.end()) {
    halves_.emplace(pair, std::make_pair(r.game, halves));
  } else if (other->second.first == pair_partner(r.game)) {
    // The two games' half points add up to the index: a win and a loss give 2 + 0 = 2, a win and a
    // game without result 2 + 1 = 3.
    pentanomial_[other->second.second + halves]++;
    halves_.erase(other);
  }
  if (r.winner < 0) {
    aborted_++;
    pairing_(engineOfSeat[0], engineOfSeat[1]).noResult++;
    pairing_(engineOfSeat[1], engineOfSeat[0]).noResult++;
  } else {
    // The winner is recorded as a seat, so 1 - winner is the loser's seat; both must go through
    // engineOfSeat to reach an engine.
    const size_t w = engineOfSeat[r.winner];
    const size_t l = engineOfSeat[1 - r.winner];
    wins_[w]++;
    losses_[l]++;
    pairing_(w, l).wins++;
    pairing_(l, w).losses++;
    seatWins_[w][r.winner]++;
    seatLosses_[l][1 - r.winner]++;
    if (is_forfeit(r.termination)) forfeits_[l][r.termination]++;
  }
  // Games with no move at all (lost at the handshake, or by a first move that was refused)
  // say nothing about determinism.
  if (!r.moves.empty()) {
    // The names go in by seat, so the same moves with colours swapped make a different hash. Three
    // identical games count as two duplicates, since the first is new to the set.
    uint64_t h = kFnvOffset;
    fnv_add(h, r.names[0]);
    fnv_add(h, r.names[1]);
    for (const std::string& m : r.moves) fnv_add(h, m);
    if (!seen_.insert(h)) duplicates_++;
  }
  // This comes after all the counts above, so the ratio and the counted figures include this game.
  // The first decision closes the test: later records skip this block and verdict_ keeps its
  // figures.
  if (sprt_.enabled && !sprtDecided()) {
    const double llr = sprtLlr(sprt_);
    const SprtDecision d = sprt_decision(sprt_, llr);
    if (d != SprtDecision::kContinue) verdict_ = {d, llr, r.game, finished_, pairs()};
  }
  return true;
}

long long MatchTally::pairs() const {
  long long n = 0;
  for (const long long c : pentanomial_) n += c;
  return n;
}

// Both models' counts are kept whichever one the match uses, so a caller can pass other settings
// and test the same games again.
double MatchTally::sprtLlr(const SprtSettings& sprt) const {
  return sprt.model == SprtModel::kBinomial ? sprt_llr(sprt, wins_[0], losses_[0])
                                            : sprt_pair_llr(sprt, pentanomial_);
}

// The score leaves out games without result: 40 wins and 22 losses give 40 / 62 = 0.645. With no
// decided game it shows 0.500 and avoids dividing by zero.
std::string MatchTally::scoreLine(size_t a, size_t b) const {
  const PairingCount& c = pairing(a, b);
  const int n = c.wins + c.losses;
  char score[32];
  snprintf(score, sizeof score, "%.3f", n > 0 ? static_cast<double>(c.wins) / n : 0.5);
  return "Score of " + names_[a] + " vs " + names_[b] + ": " + std::to_string(c.wins) + " - " +
         std::to_string(c.losses) + "  [" + score + "] " + std::to_string(n);
}

Crosstable MatchTally::crosstable() const {
  Crosstable table(names_);
  for (size_t a = 0; a < engines(); a++) {
    // Starting at a + 1 visits each pairing once; the mirrored entry would enter the same games a
    // second time.
    for (size_t b = a + 1; b < engines(); b++) {
      const PairingCount& c = pairing(a, b);
      if (c.games() > 0) {
        table.add(static_cast<int>(a), static_cast<int>(b), {c.wins, c.losses, c.noResult});
      }
    }
  }
  return table;
}

Ratings MatchTally::ratings() const {
  return compute_ratings(crosstable(), engine_index(names_, anchor_));
}

std::vector<std::string> MatchTally::ratingLines() const {
  const Crosstable table = crosstable();
  const Ratings r = compute_ratings(table, engine_index(names_, anchor_));
  std::vector<std::string> lines = {"Ratings (maximum likelihood over every game):"};
  for (const std::string& line : ratings_lines(r)) lines.push_back(line);
  for (const std::string& line : crosstable_lines(table, r.order)) lines.push_back(line);
  return lines;
}

std::vector<std::string> MatchTally::summary() const {
  std::vector<std::string> lines = engines() == 2 ? matchLines() : ratingLines();
  for (const std::string& line : engineLines()) lines.push_back(line);
  lines.push_back("Games finished: " + std::to_string(finished_) +
                  ", without result: " + std::to_string(aborted_));
  lines.push_back("Duplicate games (same moves as an earlier game with the same colours): " +
                  std::to_string(duplicates_));
  return lines;
}

std::vector<std::string> MatchTally::matchLines() const {
  const SprtSettings& sprt = sprt_;
  std::vector<std::string> lines;
  lines.push_back(scoreLine());
  // With no decided game there is no Elo to estimate, so both Elo lines are left out. The pair
  // lines below have their own condition, as games without result can still complete pairs.
  if (decided() > 0) {
    const EloEstimate e = estimate_elo(wins_[0], losses_[0]);
    lines.push_back(elo_line(wins_[0], losses_[0]));
    lines.push_back("Elo 95% interval: [" + format_elo(e.low) + ", " + format_elo(e.high) + "]");
  }
  lines.push_back(pentanomial_line(pentanomial_));
  if (pairs() > 0) lines.push_back(pair_elo_line(pentanomial_));
  if (unpaired() > 0) {
    lines.push_back("Games outside complete pairs (not in the pair counts): " +
                    std::to_string(unpaired()));
  }
  if (sprt.enabled) {
    // Once decided, the figures of the decision: the games counted after it do not move it.
    char buffer[200];
    snprintf(buffer, sizeof buffer,
             "SPRT (elo0=%g elo1=%g alpha=%g beta=%g model=%s): LLR %.3f, bounds "
             "[%.3f, %.3f]: ",
             sprt.elo0, sprt.elo1, sprt.alpha, sprt.beta, sprt_model_name(sprt.model),
             sprtDecided() ? verdict_.llr : sprtLlr(sprt), sprt_lower_bound(sprt),
             sprt_upper_bound(sprt));
    std::string line = buffer;
    if (sprtDecided()) {
      line += sprt_decision_name(verdict_.decision) + std::string(" at game ") +
              std::to_string(verdict_.game) + " (" + std::to_string(verdict_.counted) +
              (verdict_.counted == 1 ? " game" : " games") + " counted)" +
              (sharded_ ? "; the shards played on past it" : "; the match stopped there");
    } else {
      line += "no decision";
    }
    lines.push_back(line);
    if (afterDecision() > 0) {
      lines.push_back(
          "Games counted after the SPRT's decision (in the other lines, not in the "
          "test): " +
          std::to_string(afterDecision()));
    }
  }
  return lines;
}

std::vector<std::string> MatchTally::engineLines() const {
  std::vector<std::string> lines;
  for (size_t e = 0; e < engines(); e++) {
    std::string line = names_[e] + ": " + std::to_string(wins_[e]) + " wins, " +
                       std::to_string(losses_[e]) + " losses; moving first " +
                       std::to_string(seatWins_[e][0]) + " - " + std::to_string(seatLosses_[e][0]) +
                       ", moving second " + std::to_string(seatWins_[e][1]) + " - " +
                       std::to_string(seatLosses_[e][1]) + "; losses by forfeit: ";
    if (forfeits_[e].empty()) {
      line += "none";
    } else {
      bool firstReason = true;
      for (const auto& f : forfeits_[e]) {
        if (!firstReason) line += ", ";
        firstReason = false;
        line += termination_code(f.first) + std::string(" ") + std::to_string(f.second);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

bool print_summary(FILE* out, const MatchTally& tally) {
  bool ok = fputs("Summary:\n", out) >= 0;
  for (const std::string& line : tally.summary()) {
    // The writes stand before ok in the condition, so after a failed line the later ones are still
    // tried and the failure is remembered.
    ok = fputs(line.c_str(), out) >= 0 && fputc('\n', out) != EOF && ok;
  }
  // Buffered output may fail only when flushed, so the flush is part of the result and runs even
  // if a line failed.
  return fflush(out) == 0 && ok;
}

std::string sprt_verdict_text(const MatchTally& tally) {
  const SprtVerdict& v = tally.sprtVerdict();
  const SprtSettings& sprt = tally.sprt();
  char buffer[160];
  snprintf(buffer, sizeof buffer, "%s at game %d (LLR %.3f, bounds [%.3f, %.3f])",
           sprt_decision_name(v.decision), v.game, v.llr, sprt_lower_bound(sprt),
           sprt_upper_bound(sprt));
  return buffer;
}

// The result points into records, so that vector must outlive it and must not be reallocated
// meanwhile. Records equal in both counted and game keep their input order.
std::vector<const GameRecord*> counting_order(const std::vector<GameRecord>& records) {
  std::vector<const GameRecord*> order;
  order.reserve(records.size());
  for (const GameRecord& r : records) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](const GameRecord* a, const GameRecord* b) {
    return a->counted != b->counted ? a->counted < b->counted : a->game < b->game;
  });
  return order;
}
