// The run's state file.
#include "tools/tune/state.h"

#include <errno.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/output.h"

using nlohmann::json;

namespace {

// Converts a run's progress to JSON and back, and decides whether a saved run may go on. A new run
// starts from initial_state; after that save_state writes the whole state and load_state rebuilds
// it, refusing a file whose parts disagree. settings_json gives the text that is stored with the
// state, and settings_difference compares it with the text of the present options. load_state does
// not know those options, so its caller has to make that comparison and check the number of
// parameters.
constexpr const char* kFormat = "bt-tune state 1";

}  // namespace

// Counted from the batches each time, so there is no total to keep in step with them. Games
// without a result count as played.
long long TuneState::games() const {
  long long n = 0;
  for (const BatchResult& b : batches) n += b.plusWins + b.minusWins + b.noResult;
  return n;
}

// Options left out here, such as the concurrency, the shard count and the batch command, may
// change between one resume and the next. An option added here makes older state files fail the
// comparison. The JSON library keeps an object's keys sorted, so equal options give equal text.
std::string settings_json(const TuneOptions& o) {
  json params = json::array();
  for (const TuneParam& p : o.params) {
    params.push_back({{"name", p.name},
                      {"start", p.start},
                      {"min", p.min},
                      {"max", p.max},
                      {"c", p.c},
                      {"int", p.integer}});
  }
  // Keyed by option, so that a difference names the option to fix.
  const json settings = {{"--engine", o.engine},
                         {"--param", params},
                         {"--iterations", o.spsa.iterations},
                         {"--gain", o.spsa.gain},
                         {"--alpha", o.spsa.alpha},
                         {"--gamma", o.spsa.gamma},
                         {"--stability", o.spsa.stability},
                         {"--pairs-per-step", o.pairsPerStep},
                         {"--move-time", o.moveTime},
                         {"--max-plies", o.maxPlies},
                         {"--seed", o.seed},
                         {"--openings", o.openingsFile}};
  return settings.dump();
}

std::string settings_difference(const std::string& saved, const std::string& given) {
  // With these arguments the parser returns a discarded value for broken text instead of throwing.
  const json a = json::parse(saved, nullptr, false);
  const json b = json::parse(given, nullptr, false);
  if (a.is_discarded() || !a.is_object()) return "the settings in the state file are not readable";
  for (auto it = b.begin(); it != b.end(); ++it) {
    // This test must come first: operator[] on a const object is undefined for a key that is not
    // there.
    if (!a.contains(it.key())) return it.key() + " is missing from the state file";
    if (a[it.key()] != it.value()) {
      return it.key() + " is " + a[it.key()].dump() + " in the state file, " + it.value().dump() +
             " here";
    }
  }
  // The first loop cannot see keys that only the saved text has, so a second one looks from the
  // other side.
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (!b.contains(it.key())) return "the state file has the unknown setting " + it.key();
  }
  return "";
}

TuneState initial_state(const TuneOptions& o) {
  TuneState s;
  s.settings = settings_json(o);
  for (const TuneParam& p : o.params) s.theta.push_back(p.start);
  // The seed itself is the stream's first state; no draw has been made yet.
  s.stream = o.seed;
  return s;
}

// replace_file returns 0 or an errno value, which becomes the message; error is left alone on
// success.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
  const int code = replace_file(path, text);
  if (code != 0) error = "cannot write '" + path + "': " + strerror(code);
  return code == 0;
}

bool save_state(const std::string& path, const TuneState& s, std::string& error) {
  json batches = json::array();
  for (const BatchResult& b : s.batches) {
    batches.push_back({{"step", b.step},
                       {"delta", b.signs},
                       {"seed", b.seed},
                       {"plus", b.plus},
                       {"minus", b.minus},
                       {"plus_wins", b.plusWins},
                       {"minus_wins", b.minusWins},
                       {"no_result", b.noResult},
                       {"theta", b.theta}});
  }
  // The settings are parsed so that they are stored as an object, not as a quoted string. That
  // parse throws on bad text, so s.settings must come from settings_json or load_state. The total
  // of games is for readers of the file; load_state does not use it.
  const json j = {{"format", kFormat},  {"settings", json::parse(s.settings)},
                  {"step", s.step},     {"theta", s.theta},
                  {"stream", s.stream}, {"games", s.games()},
                  {"batches", batches}};
  return write_file_atomically(path, j.dump(1) + "\n", error);
}

// The state is reset once the format matches and then filled as the file is read, so after a false
// return it may be half filled and must not be used.
bool load_state(const std::string& path, TuneState& s, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "': " + strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const json j = json::parse(text.str(), nullptr, false);
  // Returns false after setting the message, so that each check can be a single return.
  auto bad = [&](const std::string& why) {
    error = "'" + path + "' is not a bt-tune state file: " + why;
    return false;
  };
  if (j.is_discarded() || !j.is_object()) return bad("not JSON");
  try {
    // Checked before the other fields, whose names and meaning hold for this format alone. A
    // missing key or a wrong type throws from here on and ends in the catch below.
    if (j.at("format") != kFormat) return bad("format is " + j.at("format").dump());
    s = TuneState();
    if (!j.at("settings").is_object()) return bad("settings is not an object");
    s.settings = j.at("settings").dump();
    s.step = j.at("step").get<int>();
    s.theta = j.at("theta").get<std::vector<double>>();
    // get would quietly convert -1 or 1.5 to some unsigned number, and the run would resume with
    // other draws.
    if (!j.at("stream").is_number_unsigned()) return bad("stream is not a whole number");
    s.stream = j.at("stream").get<uint64_t>();
    const size_t n = s.theta.size();
    for (const json& b : j.at("batches")) {
      BatchResult r;
      r.step = b.at("step").get<int>();
      r.signs = b.at("delta").get<std::vector<int>>();
      if (!b.at("seed").is_number_unsigned()) return bad("a step's seed is not a whole number");
      r.seed = b.at("seed").get<uint64_t>();
      r.plus = b.at("plus").get<std::vector<double>>();
      r.minus = b.at("minus").get<std::vector<double>>();
      r.plusWins = b.at("plus_wins").get<int>();
      r.minusWins = b.at("minus_wins").get<int>();
      r.noResult = b.at("no_result").get<int>();
      r.theta = b.at("theta").get<std::vector<double>>();
      // Batches must be numbered 1, 2, 3 without a gap: the third one read has two before it and
      // must say 3.
      if (r.step != static_cast<int>(s.batches.size()) + 1) {
        return bad("batch " + std::to_string(s.batches.size() + 1) + " is numbered " +
                   std::to_string(r.step));
      }
      // Everything is measured against theta's length, so later code can index each batch by
      // parameter without checking.
      if (r.signs.size() != n || r.plus.size() != n || r.minus.size() != n || r.theta.size() != n) {
        return bad("step " + std::to_string(r.step) +
                   " has values for another number of parameters");
      }
      for (int sign : r.signs) {
        if (sign != 1 && sign != -1)
          return bad("step " + std::to_string(r.step) + " has a delta not +-1");
      }
      if (r.plusWins < 0 || r.minusWins < 0 || r.noResult < 0) {
        return bad("step " + std::to_string(r.step) + " has a negative count of games");
      }
      s.batches.push_back(r);
    }
    if (s.step != static_cast<int>(s.batches.size())) {
      return bad("step is " + std::to_string(s.step) + " with " + std::to_string(s.batches.size()) +
                 " batches");
    }
    // Exact equality is right here: both were written from the same doubles, and the library
    // prints doubles so that they read back unchanged.
    if (!s.batches.empty() && s.batches.back().theta != s.theta) {
      return bad("theta is not the last step's");
    }
  } catch (const json::exception& e) {
    return bad(e.what());
  }
  return true;
}
