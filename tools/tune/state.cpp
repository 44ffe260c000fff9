// The run's state file.
#include "tools/tune/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/support/output.h"
#include "utils/files.h"

using nlohmann::json;

namespace {

// Keeps a run's state as JSON and holds a lock on its file while the run goes on. StateFile::open
// comes first: it locks an existing file and reads it through parse_state, which checks the text
// against itself. settings_difference and state_misfit then compare a loaded state with the
// options given, while a new run begins from initial_state. StateFile::save writes the whole state
// anew and moves the lock to the new file. state_text and parse_state share their keys, so a
// change to one needs the same change in the other.
constexpr const char* kFormat = "bt-tune state 1";

// Whether fd is still the file at path.
bool same_file(int fd, const std::string& path) {
  struct stat a, b;
  // Device and inode together identify a file, so a new file under the old name counts as another.
  // A path that is gone gives false.
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

long long TuneState::games() const {
  long long n = 0;
  for (const BatchResult& b : batches) n += b.plusWins + b.minusWins + b.noResult;
  return n;
}

// Options left out here, such as the concurrency and the shards, are not compared and may differ
// when a run is resumed. The openings go in under the name given, not under the copy in
// openingsRead.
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
  // Keyed by option, so that a difference names the option to fix; outside words escaped, so
  // that the JSON holds any byte of theirs.
  const json settings = {{"--engine", escape_bytes(o.engine)},
                         {"--param", params},
                         {"--iterations", o.spsa.iterations},
                         {"--gain", o.spsa.gain},
                         {"--alpha", o.spsa.alpha},
                         {"--gamma", o.spsa.gamma},
                         {"--stability", o.spsa.stability},
                         {"--pairs-per-step", o.pairsPerStep},
                         {"--move-time", o.game.moveTime},
                         {"--max-plies", o.game.maxPlies},
                         {"--seed", o.seed},
                         {"--openings", escape_bytes(o.openingsFile)}};
  return settings.dump();
}

// Returns the first difference found, or "" when there is none. Parsing without exceptions turns a
// broken text into a discarded value, which is tested for the saved side.
std::string settings_difference(const std::string& saved, const std::string& given) {
  const json a = json::parse(saved, nullptr, false);
  const json b = json::parse(given, nullptr, false);
  if (a.is_discarded() || !a.is_object()) return "the settings in the state file are not readable";
  for (auto it = b.begin(); it != b.end(); ++it) {
    // This test must come before the lookup: operator[] on a const object requires that the key
    // exists.
    if (!a.contains(it.key())) return it.key() + " is missing from the state file";
    if (a[it.key()] != it.value()) {
      return it.key() + " is " + a[it.key()].dump() + " in the state file, " + it.value().dump() +
             " here";
    }
  }
  // The first loop sees only the keys of the given settings, so this one looks for keys that the
  // saved settings alone have.
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (!b.contains(it.key())) return "the state file has the unknown setting " + it.key();
  }
  return "";
}

TuneState initial_state(const TuneOptions& o) {
  TuneState s;
  s.settings = settings_json(o);
  for (const TuneParam& p : o.params) s.theta.push_back(p.start);
  // The stream's whole state is one number, so the seed is the state before the first draw.
  s.stream = o.seed;
  return s;
}

// Expects a state that passed parse_state, which made the vectors of each batch as long as theta.
// The size test on theta therefore covers them too, and has to come before within, which reads n
// values from each vector.
std::string state_misfit(const TuneOptions& o, const TuneState& s) {
  const size_t n = o.params.size();
  if (s.theta.size() != n) return "it has values for another number of parameters";
  if (s.step > o.spsa.iterations) {
    return "it has " + std::to_string(s.step) + " steps of " + std::to_string(o.spsa.iterations);
  }
  auto within = [&](const std::vector<double>& values) {
    for (size_t i = 0; i < n; i++) {
      // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
      if (!(values[i] >= o.params[i].min && values[i] <= o.params[i].max)) return false;
    }
    return true;
  };
  if (!within(s.theta)) return "theta is outside the parameters' bounds";
  const long long games = 2LL * o.pairsPerStep;
  for (const BatchResult& b : s.batches) {
    const std::string step = "step " + std::to_string(b.step);
    // Summed as long long, as three int counts could overflow. With 2 pairs a step, counts of 2, 1
    // and 1 make the 4 games expected.
    const long long counted = static_cast<long long>(b.plusWins) + b.minusWins + b.noResult;
    if (counted != games) {
      return step + " counts " + std::to_string(counted) + " games of the " +
             std::to_string(games) + " a step plays";
    }
    if (!within(b.plus) || !within(b.minus) || !within(b.theta)) {
      return step + " has values outside the parameters' bounds";
    }
  }
  return "";
}

std::string state_text(const TuneState& s) {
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
  // The settings are parsed again so that they are nested as an object, not as a quoted string;
  // s.settings must therefore be valid JSON. "games" is written for the reader of the file, and
  // parse_state does not take it back.
  const json j = {{"format", kFormat},  {"settings", json::parse(s.settings)},
                  {"step", s.step},     {"theta", s.theta},
                  {"stream", s.stream}, {"games", s.games()},
                  {"batches", batches}};
  return j.dump(1) + "\n";
}

// Takes no lock and does not look at who holds the path, unlike StateFile::save.
bool save_state(const std::string& path, const TuneState& s, std::string& error) {
  return write_output(path, state_text(s), error, "the state file");
}

bool load_state(const std::string& path, TuneState& s, std::string& error) {
  std::string text;
  if (!read_file(path, kStateLimit, text, error)) return false;
  return parse_state(text, path, s, error);
}

// On failure s may be partly filled, since it is reset and then set field by field; only a return
// of true makes it usable.
bool parse_state(const std::string& text, const std::string& path, TuneState& s,
                 std::string& error) {
  const json j = json::parse(text, nullptr, false);
  auto bad = [&](const std::string& why) {
    error = quoted_text(path) + " is not a bt-tune state file: " + why;
    return false;
  };
  if (j.is_discarded() || !j.is_object()) return bad("not JSON");
  // at() throws for a missing key and get() for a wrong type; the handler below turns both into
  // the message, so the fields need no tests of their own for that.
  try {
    if (j.at("format") != kFormat) return bad("format is " + j.at("format").dump());
    s = TuneState();
    if (!j.at("settings").is_object()) return bad("settings is not an object");
    s.settings = j.at("settings").dump();
    s.step = j.at("step").get<int>();
    s.theta = j.at("theta").get<std::vector<double>>();
    // get<uint64_t> would convert a negative number or a fraction without complaint, and the run
    // would go on with other draws.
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
      // Batches are numbered from 1 without gaps, so the first in the list must say 1. A lost,
      // repeated or reordered step shows up here.
      if (r.step != static_cast<int>(s.batches.size()) + 1) {
        return bad("batch " + std::to_string(s.batches.size() + 1) + " is numbered " +
                   std::to_string(r.step));
      }
      // state_misfit and the report read these vectors by parameter index, so each must be as long
      // as theta.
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
    // An exact comparison works because the library writes a double with enough digits to read
    // back the same value.
    if (!s.batches.empty() && s.batches.back().theta != s.theta) {
      return bad("theta is not the last step's");
    }
  } catch (const json::exception& e) {
    return bad(e.what());
  }
  return true;
}

StateFile::~StateFile() {
  // Closing the descriptor gives up the lock held through it.
  if (fd_ >= 0) close(fd_);
}

// A return of true with found false means there is no saved state, as the path has no file or an
// empty one; state is then left as it was. When found is true, state holds the file's content.
bool StateFile::open(const std::string& path, TuneState& state, bool& found, std::string& error) {
  path_ = path;
  found = false;
  // The lock is taken before the file is read, and on the file that is still at path once
  // it is held: a run that rewrote the file in between locks its new one first.
  for (int attempt = 0;; attempt++) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = quoted_text(path) + ": " + strerror(errno);
        return false;
      }
      // With no file there is nothing to lock; the first save creates the file and takes the lock.
      fresh_ = true;
      return true;
    }
    existed_ = true;
    // A stream is not locked: what is written into it is gone, and an open end of a FIFO
    // held for the lock would take the place of its reader or its writer. Anything else that
    // is no file is refused by the read below.
    stream_ = !S_ISREG(st.st_mode);
    if (stream_) break;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = quoted_text(path) + ": " + strerror(errno);
      return false;
    }
    if (!lock_file(fd, path, "state file", error)) {
      close(fd);
      return false;
    }
    // If the path changed between open and lock, the lock is on a file that no other run will look
    // at, so it is dropped and the new file tried.
    if (same_file(fd, path)) {
      fd_ = fd;
      break;
    }
    close(fd);
    // Attempts count from 0, so the eleventh replacement in a row ends the loop.
    if (attempt == 10) {
      error = quoted_text(path) + ": replaced again and again while being locked";
      return false;
    }
  }
  std::string text;
  if (!read_file(path, kStateLimit, text, error)) return false;
  // An empty file counts as a new run, which is also what discard_new leaves when the file existed
  // before.
  found = !text.empty();
  fresh_ = !found;
  return !found || parse_state(text, path, state, error);
}

bool StateFile::save(const TuneState& state, std::string& error) {
  const std::string text = state_text(state);
  if (stream_) return write_output(path_, text, error, "the state file");
  // Checked before writing, so that a file another program put at the path is not overwritten.
  if (fd_ >= 0 && !same_file(fd_, path_)) {
    error = "the state file " + quoted_text(path_) + " was replaced by another program";
    return false;
  }
  const int code = replace_file(path_, text);
  if (code != 0) {
    error = "cannot write the state file " + quoted_text(path_) + ": " + strerror(code);
    return false;
  }
  // The lock in fd_ belongs to the file just replaced, so the new one needs a descriptor and a
  // lock of its own.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot lock the state file " + quoted_text(path_) + ": " + strerror(errno);
    return false;
  }
  // Another run that found the new file before this lock owns it now: this one stops.
  if (!lock_file(fd, path_, "state file", error)) {
    close(fd);
    return false;
  }
  // The old lock is given up only once the new one is held. When locking fails, fd_ keeps the
  // replaced file.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  // made_ records that this run's first save put a state where there was none, and stays set
  // through later saves. A resumed run has fresh_ false from open, so made_ stays false.
  made_ = made_ || fresh_;
  fresh_ = false;
  return true;
}

// Takes back only a state this run created, and only while its own file is still at the path. A
// file that was there empty becomes empty again, and one that was not there is removed. Resumed
// runs and streams are left alone, and a second call does nothing.
void StateFile::discard_new() {
  if (!made_ || fd_ < 0 || !same_file(fd_, path_)) return;
  if (existed_) {
    replace_file(path_, "");
  } else {
    unlink(path_.c_str());
  }
  made_ = false;
}
