// Game records as JSON lines, written and read with nlohmann-json.
#include "tools/referee/records.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "breakthrough/rules/Opening.h"
#include "tools/referee/adjudicator.h"
#include "tools/referee/clock.h"
#include "tools/referee/protocol.h"
#include "tools/support/cli.h"
#include "tools/support/record_lines.h"
#include "utils/files.h"

namespace {

// Turns game records into single lines of JSON and back, and judges whether a record read back
// fits a game that could have been played. Writing flattens a GameRecord, its match included, into
// one line. Reading parses the line and passes one Reader, which holds the error text, through
// steps that fill the record; later steps use fields set by earlier ones, so their order matters.
// The checks then work on the filled record: first the match, then the game, replaying the moves
// on a board whose final position the checks after it need. The file readers at the end run both
// stages on a line before handing its record on.
struct CodeName {
  Termination t;
  const char* code;
};

// These words are the stored format, searched in both directions by termination_code and
// termination_from_code. Changing a word makes records that hold the old one unreadable, and a
// Termination without a row here would be written as "aborted" and read back as that.
const CodeName kCodes[] = {
    {Termination::kFarRow, "far_row"},
    {Termination::kLastCapture, "last_capture"},
    {Termination::kIllegalMove, "illegal_move"},
    {Termination::kMalformedMove, "malformed_move"},
    {Termination::kOutOfTurn, "out_of_turn"},
    {Termination::kLeftOpening, "left_opening"},
    {Termination::kTime, "time"},
    {Termination::kDisconnect, "disconnect"},
    {Termination::kQuit, "quit"},
    {Termination::kNoName, "no_name"},
    {Termination::kBadName, "bad_name"},
    {Termination::kPlyLimit, "ply_limit"},
    {Termination::kAborted, "aborted"},
};

// The shortest text that reads back as the same double, without an exponent where one is
// only there for lack of digits ("10", not "1e+01").
std::string number_text(double x) {
  char buffer[32];
  std::string shortest;
  // Precision grows until the text reads back equal; 17 significant digits are enough for any
  // finite double. For 10, one digit gives "1e+01", which is kept as the shortest, and two digits
  // give "10", which has no exponent and is returned. For 1e300 no precision removes the exponent,
  // so "1e+300" is the answer.
  for (int digits = 1; digits <= 17; digits++) {
    snprintf(buffer, sizeof buffer, "%.*g", digits, x);
    if (strtod(buffer, nullptr) != x) continue;
    if (shortest.empty()) shortest = buffer;
    if (strchr(buffer, 'e') == nullptr) return buffer;
  }
  // NaN equals nothing, itself included, so no precision passes the test above and shortest stays
  // empty; the buffer still holds the last text printed.
  return shortest.empty() ? buffer : shortest;
}

}  // namespace

// The seating is computed from the number of engines, the kind of tournament and the game's
// number, so a record need not store it and a reader can hold the players against it.
Seating match_seating(const MatchIdentity& m, int game) {
  return seating_of_game(game, tournament_pairings(static_cast<int>(m.names.size()), m.tournament));
}

std::string seating_misfit(const GameRecord& r, const MatchIdentity& m) {
  const Seating seating = match_seating(m, r.game);
  const std::string& first = m.names[static_cast<size_t>(seating.engine[0])];
  const std::string& second = m.names[static_cast<size_t>(seating.engine[1])];
  if (r.names[0] == first && r.names[1] == second) return "";
  if (r.names[0] == second && r.names[1] == first) {
    return "has " + r.names[0] + " moving first; in this match " + first + " does";
  }
  return "is between " + r.names[0] + " and " + r.names[1] + ", not " + first + " and " + second;
}

// Returns the first difference found, with a's value named before b's, or an empty string when the
// two describe the same match. Both identities must hold one command per name. The names are
// compared first, since the loop over the commands indexes both sides by a's count.
std::string match_difference(const MatchIdentity& a, const MatchIdentity& b) {
  // Either side may come from a file: shown escaped.
  const auto e = escape_bytes;
  auto engines = [&e](const MatchIdentity& m) {
    std::string list;
    for (size_t k = 0; k < m.names.size(); k++) {
      // With three names, the second has k + 1 = 2 < 3 and gets a comma, and the third gets " and
      // ", which makes "A, B and C"; two names make "A and B".
      list += (k == 0 ? "" : k + 1 < m.names.size() ? ", " : " and ") + e(m.names[k]);
    }
    return list;
  };
  if (a.names != b.names) return "the engines are " + engines(a) + ", not " + engines(b);
  // Two engines have no tournament to speak of: match_to_json leaves it out for them and
  // read_match fills in round robin, so comparing it there could report a difference that the
  // records cannot hold.
  if (a.names.size() > 2 && a.tournament != b.tournament) {
    return std::string("the tournament is ") + tournament_word(a.tournament) + ", not " +
           tournament_word(b.tournament);
  }
  for (size_t k = 0; k < a.names.size(); k++) {
    if (a.commands[k] != b.commands[k]) {
      return "the command of " + e(a.names[k]) + " is '" + e(a.commands[k]) + "', not '" +
             e(b.commands[k]) + "'";
    }
  }
  auto seconds = [](double x) { return number_text(x) + " s"; };
  if (time_control_text(a.clock) != time_control_text(b.clock)) {
    return "the time control is " + time_control_text(a.clock) + ", not " +
           time_control_text(b.clock);
  }
  if (a.moveTime != b.moveTime) {
    return "the move time is " + seconds(a.moveTime) + ", not " + seconds(b.moveTime);
  }
  if (a.handshakeTime != b.handshakeTime) {
    return "the handshake time is " + seconds(a.handshakeTime) + ", not " +
           seconds(b.handshakeTime);
  }
  if (a.maxPlies != b.maxPlies) {
    return "the ply cap is " + std::to_string(a.maxPlies) + ", not " + std::to_string(b.maxPlies);
  }
  // The settings are compared as text, so two disabled tests are equal whatever numbers they still
  // carry. No precision is lost by this, because number_text gives different text for different
  // values.
  auto sprt = [](const SprtSettings& s) {
    if (!s.enabled) return std::string("off");
    return "elo0=" + number_text(s.elo0) + " elo1=" + number_text(s.elo1) +
           " alpha=" + number_text(s.alpha) + " beta=" + number_text(s.beta) +
           " model=" + sprt_model_name(s.model);
  };
  if (sprt(a.sprt) != sprt(b.sprt)) return "the SPRT is " + sprt(a.sprt) + ", not " + sprt(b.sprt);
  // A count of zero hides the digest and the order, so leftovers in those fields do not make two
  // matches without openings differ.
  auto openings = [&e](const MatchIdentity& m) {
    if (m.openingCount == 0) return std::string("none");
    return std::to_string(m.openingCount) + " (digest " + e(m.openingDigest) + ", " +
           opening_order_word(m.openingOrder) + " order)";
  };
  if (openings(a) != openings(b)) {
    return "the openings are " + openings(a) + ", not " + openings(b);
  }
  auto seed = [](const MatchIdentity& m) {
    return m.seeded ? std::to_string(m.seed) : std::string("none");
  };
  if (seed(a) != seed(b)) return "the seed is " + seed(a) + ", not " + seed(b);
  return "";
}

const char* termination_code(Termination t) {
  for (const CodeName& c : kCodes) {
    if (c.t == t) return c.code;
  }
  return "aborted";
}

// The match is exact, including case. On false, t keeps the value it had.
bool termination_from_code(const std::string& code, Termination& t) {
  for (const CodeName& c : kCodes) {
    if (code == c.code) {
      t = c.t;
      return true;
    }
  }
  return false;
}

// The start time is taken when this is called, so games meant to share one start must share the
// RunFacts of a single call.
RunFacts this_run(int concurrency, const std::string& openingsFile, int shard, int shardCount) {
  RunFacts run;
  run.known = true;
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  char text[32];
  gmtime_r(&now, &utc);
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  run.started = text;
  // "bt-referee 0.1.0 (commit 1a2b3c4)" without the program's name.
  const std::string program = "bt-referee ";
  // This counts on version_text putting the program's name and one space in front; substr would
  // throw if the text were shorter than that prefix.
  run.referee = version_text("bt-referee").substr(program.size());
  run.concurrency = concurrency;
  run.openingsFile = openingsFile;
  // A run that is not split keeps the default shard fields, and record_to_json then writes no
  // shard.
  if (shardCount > 1) {
    run.shard = shard;
    run.shardCount = shardCount;
  }
  return run;
}

bool is_utc_timestamp(const std::string& text) {
  // The one form written, checked by writing the time it reads as again.
  std::tm utc = {};
  // The form "2027-01-03T06:30:00Z" has 20 characters. strptime must stop exactly at the end,
  // which also rules out the null pointer it returns for text it cannot read.
  if (text.size() != 20 ||
      strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc) != text.c_str() + 20) {
    return false;
  }
  // strptime is lenient about padding and about days a month lacks, while timegm normalises what
  // it is given. February 30 of 2027 becomes March 2, the text written again differs from the
  // input, and the timestamp is refused.
  const std::time_t t = timegm(&utc);
  char again[32];
  return gmtime_r(&t, &utc) != nullptr &&
         strftime(again, sizeof again, "%Y-%m-%dT%H:%M:%SZ", &utc) == 20 && text == again;
}

// Defined by exclusion: the two wins on the board and the two endings without a winner are not
// forfeits. A new Termination therefore counts as a forfeit until it is named here.
bool is_forfeit(Termination t) {
  return t != Termination::kFarRow && t != Termination::kLastCapture &&
         t != Termination::kPlyLimit && t != Termination::kAborted;
}

// winner is a seat, 0 for the side that moves first; a game without a winner holds -1 and gives
// "*".
std::string GameRecord::result() const {
  if (winner == 0) return "1-0";
  if (winner == 1) return "0-1";
  return "*";
}

std::string GameRecord::reason() const {
  // winner is -1 in a game without a result, so both lookups are guarded; otherwise names would be
  // indexed outside its two seats. The endings that have no winner use neither w nor l.
  const std::string w = winner >= 0 ? names[winner] : "";
  const std::string l = winner >= 0 ? names[1 - winner] : "";
  // detail holds raw bytes, possibly straight from an engine, so the sentence shows them escaped.
  const std::string shown = escape_bytes(detail);
  switch (termination) {
    case Termination::kFarRow:
      return w + " reaches the far row";
    case Termination::kLastCapture:
      return w + " captures the last piece";
    case Termination::kIllegalMove:
      return l + " makes an illegal move: " + shown;
    case Termination::kMalformedMove:
      return l + " sends a malformed move: " + shown;
    case Termination::kOutOfTurn:
      return l + " moves out of turn: " + shown;
    case Termination::kLeftOpening:
      return l + " left the opening: " + shown;
    case Termination::kTime:
      return l + " loses on time";
    case Termination::kDisconnect:
      return l + " disconnects";
    case Termination::kQuit:
      return l + " quits";
    case Termination::kNoName:
      return l + " does not announce its name";
    case Termination::kBadName:
      return l + " announces no usable name: " + shown;
    case Termination::kPlyLimit:
      return "game aborted after " + std::to_string(moves.size()) + " plies";
    case Termination::kAborted:
      return shown.empty() ? std::string("game aborted") : "game aborted: " + shown;
  }
  return "game aborted";
}

namespace {

// Records keep their fields in the order written.
using Json = nlohmann::ordered_json;

// JSON strings hold Unicode text; the names and commands given on the command line may hold
// any bytes. A byte that is not part of valid UTF-8 is stored as the character with that code
// (0xff becomes U+00FF), so nothing is dropped and the text stays readable. What the engines
// wrote is stored with escape_bytes instead, which gives the bytes back exactly.
std::string as_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A length of 0 marks a byte that starts no valid sequence. That one byte is converted and the
    // scan goes on from the next, so a broken sequence cannot swallow valid text behind it.
    const size_t len = utf8_sequence_length(text, i);
    if (len > 0) {
      out.append(text, i, len);
      i += len;
    } else {
      // The two-byte form of the character with this code: 0xff gives 0xc0 | 3 = 0xc3 and 0x80 |
      // 0x3f = 0xbf. This cannot be undone, since text that already held U+00FF comes out the
      // same, and for that reason commands may need their bytes stored as well.
      const unsigned char c = static_cast<unsigned char>(text[i++]);
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// Reading: each getter checks presence and type, naming the field when it fails.
class Reader {
 public:
  // Keeps a reference to the caller's string, which must outlive the Reader.
  explicit Reader(std::string& error) : error_(error) {}

  // Returning false lets a caller write return fail(...) and chain getters with ||, so the first
  // failure ends the chain and its message is the one that stays.
  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }
  // The object holds every field of known and nothing beyond them and those of optional.
  bool fields(const Json& object, const char* where, std::initializer_list<const char*> known,
              std::initializer_list<const char*> optional = {}) {
    // Callers run this before they index an object. The [] operator of a const Json requires the
    // key to exist, so a required field may be read directly afterwards, while an optional one
    // still needs its own contains test.
    if (!object.is_object()) return fail(std::string(where) + " is not an object");
    for (const auto& item : object.items()) {
      bool found = false;
      for (const char* k : known) found = found || item.key() == k;
      for (const char* k : optional) found = found || item.key() == k;
      // Unknown fields are refused rather than skipped, so a misspelt optional field cannot pass
      // as an absent one. The key comes from the file and is shown escaped.
      if (!found) return fail("unknown field '" + escape_bytes(item.key()) + "' in " + where);
    }
    for (const char* k : known) {
      if (!object.contains(k)) return fail(std::string("no field '") + k + "' in " + where);
    }
    return true;
  }
  bool text(const Json& value, const std::string& name, std::string& out) {
    if (!value.is_string()) return fail("'" + name + "' is not a string");
    out = value.get<std::string>();
    return true;
  }
  // A number written with a fraction or an exponent, such as 2.0, is stored as a real and refused
  // here. The bounds are inclusive. out is already overwritten when the range test fails, so a
  // caller must not use it after false.
  bool integer(const Json& value, const std::string& name, long long low, long long high,
               long long& out) {
    if (!value.is_number_integer()) return fail("'" + name + "' is not a whole number");
    // The library keeps non-negative literals as unsigned, and one above the signed range would
    // wrap in the conversion below. 18446744073709551615 would become -1 and could then pass where
    // the lower bound is -1.
    if (value.is_number_unsigned() &&
        value.get<unsigned long long>() >
            static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
      return fail("'" + name + "' is too large");
    }
    out = value.get<long long>();
    if (out < low || out > high) {
      return fail("'" + name + "' is " + std::to_string(out) + ", outside [" + std::to_string(low) +
                  ", " + std::to_string(high) + "]");
    }
    return true;
  }
  // Seeds use the full 64 bits, which integer cannot return through a long long. A signed value is
  // accepted as long as it is not negative.
  bool unsigned64(const Json& value, const std::string& name, uint64_t& out) {
    if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<long long>() < 0)) {
      return fail("'" + name + "' is not a whole number from 0 to 2^64-1");
    }
    out = value.get<uint64_t>();
    return true;
  }
  // Whole numbers count too, so 10 reads as 10.0. No range is tested here; limits on the match's
  // times and on the SPRT are left to check_match.
  bool real(const Json& value, const std::string& name, double& out) {
    if (!value.is_number()) return fail("'" + name + "' is not a number");
    out = value.get<double>();
    return true;
  }
  // The command of object (a player or an engine of the match): its exact bytes when it
  // has them, else its text.
  bool command(const Json& object, const std::string& where, std::string& out) {
    if (!text(object["command"], where + " command", out)) return false;
    // Without command_bytes the text already is the exact command, since put_command adds that
    // field when the two differ.
    if (!object.contains("command_bytes")) return true;
    std::string bytes;
    if (!text(object["command_bytes"], where + " command_bytes", bytes)) return false;
    bytes = unescape_bytes(bytes);
    // Written only for a command that its text cannot hold, and always beside that text.
    if (as_utf8(bytes) == bytes) return fail(where + " has command_bytes it does not need");
    // The two fields must describe one command: converting the exact bytes has to give the stored
    // text again. The bytes then replace the text in out.
    if (as_utf8(bytes) != out) return fail(where + " command_bytes is not its command");
    out = bytes;
    return true;
  }
  // A size of 0 accepts a list of any length, so this overload cannot demand an empty one.
  bool list(const Json& value, const std::string& name, size_t size = 0) {
    if (!value.is_array()) return fail("'" + name + "' is not a list");
    if (size > 0 && value.size() != size) {
      return fail("'" + name + "' has " + std::to_string(value.size()) + " items, not " +
                  std::to_string(size));
    }
    return true;
  }
  // Both limits are inclusive. The caller relies on them before sizing its own vectors by the
  // list's length.
  bool list(const Json& value, const std::string& name, size_t least, size_t most) {
    if (!value.is_array()) return fail("'" + name + "' is not a list");
    if (value.size() < least || value.size() > most) {
      return fail("'" + name + "' has " + std::to_string(value.size()) + " items, not " +
                  std::to_string(least) + " to " + std::to_string(most));
    }
    return true;
  }

 private:
  std::string& error_;
};

// The command as readable text, and byte for byte where the text cannot hold it.
void put_command(Json& object, const std::string& command) {
  const std::string text = as_utf8(command);
  object["command"] = text;
  // The same condition is tested in Reader::command, which refuses bytes that the text could have
  // held. The two must change together, or records written here would no longer be read.
  if (text != command) object["command_bytes"] = escape_bytes(command);
}

// The number of games is passed separately because MatchIdentity does not hold it;
// match_difference accordingly never compares it.
Json match_to_json(const MatchIdentity& m, int games) {
  Json engines = Json::array();
  for (size_t e = 0; e < m.names.size(); e++) {
    Json engine = {{"name", as_utf8(m.names[e])}};
    put_command(engine, m.commands[e]);
    engines.push_back(engine);
  }
  // The field is always written, with null for a match without the test, because read_match
  // requires it to be present.
  Json sprt = nullptr;
  if (m.sprt.enabled) {
    sprt = {{"elo0", m.sprt.elo0},
            {"elo1", m.sprt.elo1},
            {"alpha", m.sprt.alpha},
            {"beta", m.sprt.beta},
            {"model", sprt_model_name(m.sprt.model)}};
  }
  // A clock alone limits the moves of a clocked match: it has no move time.
  const Json moveTime = m.clock.enabled && m.moveTime == 0 ? Json(nullptr) : Json(m.moveTime);
  Json v = {{"engines", engines},      {"games", games},
            {"move_time", moveTime},   {"handshake_time", m.handshakeTime},
            {"max_plies", m.maxPlies}, {"sprt", sprt}};
  // Absent from matches without a clock, as in the records made before clocks.
  if (m.clock.enabled) {
    v["clock"] = {
        {"base", m.clock.base}, {"increment", m.clock.increment}, {"moves", m.clock.moves}};
  }
  // Absent from matches without openings or a seed, as in the records made before either.
  if (m.openingCount > 0) {
    v["openings"] = {{"count", m.openingCount},
                     {"digest", m.openingDigest},
                     {"order", opening_order_word(m.openingOrder)}};
  }
  if (m.seeded) v["seed"] = m.seed;
  // Absent from two-engine matches, as in the records made before tournaments.
  if (m.names.size() > 2) v["tournament"] = tournament_word(m.tournament);
  return v;
}

// The clock of the match, if it has one, and its move time: none (null) beside a clock.
bool read_clock(const Json& v, MatchIdentity& m, Reader& in) {
  // Starting from fresh settings means that an absent clock reads as disabled. The move count is
  // bounded at 1000000000, which fits the int it is cast to.
  m.clock = ClockSettings();
  if (v.contains("clock")) {
    const Json& c = v["clock"];
    long long moves = 0;
    if (!in.fields(c, "the clock", {"base", "increment", "moves"}) ||
        !in.real(c["base"], "base", m.clock.base) ||
        !in.real(c["increment"], "increment", m.clock.increment) ||
        !in.integer(c["moves"], "moves", 0, 1000000000, moves)) {
      return false;
    }
    m.clock.enabled = true;
    m.clock.moves = static_cast<int>(moves);
  }
  m.moveTime = 0.0;
  // Null is accepted beside a clock alone; without one it falls through to real, which refuses it
  // as not a number. A number beside a clock is read here, and check_match_clock then refuses any
  // but 0.
  if (m.clock.enabled && v["move_time"].is_null()) return true;
  return in.real(v["move_time"], "move_time", m.moveTime);
}

// Checks form: presence, types, ranges and known words. Whether the values make sense together is
// left to check_match, which runs on the finished record.
bool read_match(const Json& v, MatchIdentity& m, int& games, Reader& in) {
  if (!in.fields(v, "the match",
                 {"engines", "games", "move_time", "handshake_time", "max_plies", "sprt"},
                 {"openings", "seed", "tournament", "clock"}) ||
      !in.list(v["engines"], "engines", 2, kMostEngines)) {
    return false;
  }
  // The list check above has bounded this count, so a file cannot make the vectors arbitrarily
  // large, and there are at least two engines.
  const size_t engineCount = v["engines"].size();
  m.names.assign(engineCount, "");
  m.commands.assign(engineCount, "");
  for (size_t e = 0; e < engineCount; e++) {
    const Json& engine = v["engines"][e];
    const std::string where = "engine " + std::to_string(e + 1) + " of the match";
    if (!in.fields(engine, where.c_str(), {"name", "command"}, {"command_bytes"}) ||
        !in.text(engine["name"], where + " name", m.names[e]) ||
        !in.command(engine, where, m.commands[e])) {
      return false;
    }
  }
  long long number = 0;
  // The upper limit lies below 2147483647, the largest 32-bit int, so the casts of this number and
  // of the ply cap lose nothing.
  if (!in.integer(v["games"], "games", 1, 1000000000, number)) return false;
  games = static_cast<int>(number);
  if (!in.integer(v["max_plies"], "max_plies", 1, 1000000000, number)) return false;
  m.maxPlies = static_cast<int>(number);
  if (!read_clock(v, m, in) || !in.real(v["handshake_time"], "handshake_time", m.handshakeTime)) {
    return false;
  }
  m.openingCount = 0;
  if (v.contains("openings")) {
    const Json& o = v["openings"];
    std::string order;
    long long count = 0;
    if (!in.fields(o, "the openings", {"count", "digest", "order"}) ||
        !in.integer(o["count"], "count", 1, std::numeric_limits<long long>::max(), count) ||
        !in.text(o["digest"], "digest", m.openingDigest) || !in.text(o["order"], "order", order)) {
      return false;
    }
    m.openingCount = static_cast<size_t>(count);
    if (!opening_order_from_word(order, m.openingOrder)) {
      return in.fail("unknown opening order '" + escape_bytes(order) + "'");
    }
  }
  m.seeded = v.contains("seed");
  if (m.seeded && !in.unsigned64(v["seed"], "seed", m.seed)) return false;
  m.tournament = Tournament::kRoundRobin;
  // The field is forbidden for two engines and required for more, just as match_to_json writes it,
  // so a match has one form in the records.
  if (engineCount == 2) {
    if (v.contains("tournament")) return in.fail("a match of two engines has no 'tournament'");
  } else {
    std::string word;
    if (!v.contains("tournament")) return in.fail("the match has no 'tournament'");
    if (!in.text(v["tournament"], "tournament", word)) return false;
    if (!tournament_from_word(word, m.tournament)) {
      return in.fail("unknown tournament '" + escape_bytes(word) + "'");
    }
  }
  const Json& sprt = v["sprt"];
  m.sprt = SprtSettings();
  // Null means no test, and the default settings stay disabled. Anything else turns it on, and the
  // fields are then required.
  if (sprt.is_null()) return true;
  m.sprt.enabled = true;
  // Records written before the SPRT had a model name none: theirs weighed wins and losses.
  m.sprt.model = SprtModel::kBinomial;
  if (!in.fields(sprt, "the SPRT", {"elo0", "elo1", "alpha", "beta"}, {"model"})) return false;
  if (sprt.contains("model")) {
    std::string name;
    if (!in.text(sprt["model"], "model", name)) return false;
    if (!sprt_model_from_name(name, m.sprt.model)) {
      return in.fail("unknown SPRT model '" + escape_bytes(name) + "'");
    }
  }
  return in.real(sprt["elo0"], "elo0", m.sprt.elo0) && in.real(sprt["elo1"], "elo1", m.sprt.elo1) &&
         in.real(sprt["alpha"], "alpha", m.sprt.alpha) &&
         in.real(sprt["beta"], "beta", m.sprt.beta);
}

// The bound for numbers limited by their type alone, such as times in milliseconds.
constexpr long long kMaxWhole = std::numeric_limits<long long>::max();

// Must run before read_result, which compares the winner's name with the names filled in here.
bool read_players(const Json& v, GameRecord& r, Reader& in) {
  if (!in.list(v["players"], "players", 2)) return false;
  for (int seat = 0; seat < 2; seat++) {
    const Json& p = v["players"][static_cast<size_t>(seat)];
    const std::string where = "player " + std::to_string(seat);
    long long recordedSeat = 0;
    if (!in.fields(p, where.c_str(), {"seat", "name", "announced", "command"}, {"command_bytes"}) ||
        !in.integer(p["seat"], where + " seat", 0, 1, recordedSeat) ||
        !in.text(p["name"], where + " name", r.names[seat]) ||
        !in.text(p["announced"], where + " announced", r.announced[seat]) ||
        !in.command(p, where, r.commands[seat])) {
      return false;
    }
    // What an engine announced was written with escape_bytes, so its exact bytes come back. The
    // name was written through as_utf8 and is taken as it stands.
    r.announced[seat] = unescape_bytes(r.announced[seat]);
    // The seat is stored beside the position in the list, and the two must agree. Players listed
    // in reverse are refused rather than sorted.
    if (recordedSeat != seat)
      return in.fail(where + " is recorded in seat " + std::to_string(recordedSeat));
  }
  std::string first, second;
  if (!in.text(v["first"], "first", first) || !in.text(v["second"], "second", second)) return false;
  // These fields repeat the names of the players, first mover first. A record in which the copies
  // disagree is refused, since nothing tells which one is right.
  if (first != r.names[0] || second != r.names[1]) {
    return in.fail("'first' and 'second' are not the players' names");
  }
  return true;
}

// The moves, their times and the opening; the seed and the plies.
bool read_moves(const Json& v, GameRecord& r, Reader& in) {
  // The moves are taken as plain text here; whether they are legal is found by replay_moves. The
  // entries are appended, so the record must start empty, as record_from_json makes it.
  if (!in.list(v["moves"], "moves")) return false;
  for (const Json& m : v["moves"]) {
    r.moves.emplace_back();
    if (!in.text(m, "a move", r.moves.back())) return false;
  }
  if (!in.list(v["move_ms"], "move_ms")) return false;
  for (const Json& ms : v["move_ms"]) {
    r.moveMs.emplace_back();
    if (!in.integer(ms, "a move time", 0, kMaxWhole, r.moveMs.back())) return false;
  }
  // Only in games with a clock, and its end only in those lost on time.
  if (v.contains("clock_ms")) {
    if (!in.list(v["clock_ms"], "clock_ms")) return false;
    for (const Json& ms : v["clock_ms"]) {
      r.clockMs.emplace_back();
      if (!in.integer(ms, "a clock time", 0, kMaxWhole, r.clockMs.back())) return false;
    }
  }
  if (v.contains("clock_end_ms")) {
    if (!in.list(v["clock_end_ms"], "clock_end_ms", 2)) return false;
    for (const Json& ms : v["clock_end_ms"]) {
      r.clockEndMs.emplace_back();
      if (!in.integer(ms, "a clock time", 0, kMaxWhole, r.clockEndMs.back())) return false;
    }
  }
  if (v.contains("opening")) {
    if (!in.list(v["opening"], "opening")) return false;
    for (const Json& m : v["opening"]) {
      r.opening.emplace_back();
      if (!in.text(m, "a move of the opening", r.opening.back())) return false;
    }
    // The writer leaves the field out for a game without an opening, so an empty list would be a
    // second way to say the same.
    if (r.opening.empty()) return in.fail("'opening' holds no move");
  }
  r.seeded = v.contains("seed");
  if (r.seeded && !in.unsigned64(v["seed"], "seed", r.seed)) return false;
  long long plies = 0;
  if (!in.integer(v["plies"], "plies", 0, kMaxWhole, plies)) return false;
  // The count is redundant with the list, which makes a shortened or extended list of moves show.
  if (static_cast<size_t>(plies) != r.moves.size()) {
    return in.fail("'plies' is " + std::to_string(plies) + " but " +
                   std::to_string(r.moves.size()) + " moves are listed");
  }
  return true;
}

// The result, the winner, the termination and its detail.
bool read_result(const Json& v, GameRecord& r, Reader& in) {
  std::string result, code;
  if (!in.text(v["result"], "result", result) || !in.text(v["termination"], "termination", code)) {
    return false;
  }
  if (result == "1-0") {
    r.winner = 0;
  } else if (result == "0-1") {
    r.winner = 1;
  } else if (result == "*") {
    r.winner = -1;
  } else {
    return in.fail("unknown result '" + escape_bytes(result) + "'");
  }
  const Json& winner = v["winner"];
  // "*" needs null, and a win needs the name in the winning seat: "0-1" sets winner to 1, so the
  // field must equal names[1]. Swapping the names without the result is thus noticed.
  if (r.winner < 0 ? !winner.is_null() : winner != Json(r.names[r.winner])) {
    return in.fail("'winner' does not match the result " + result);
  }
  if (!termination_from_code(code, r.termination))
    return in.fail("unknown termination '" + escape_bytes(code) + "'");
  // The sentence must be present and be a string, but it is then dropped: GameRecord::reason
  // composes it anew from the other fields, and a different wording in the file does no harm.
  std::string reason;
  if (!in.text(v["reason"], "reason", reason) || !in.text(v["detail"], "detail", r.detail)) {
    return false;
  }
  r.detail = unescape_bytes(r.detail);
  return true;
}

// The engines' peak memory, and how those that failed ended.
bool read_engines(const Json& v, GameRecord& r, Reader& in) {
  // The lower bound of -1 lets that one negative value through beside the sizes.
  if (!in.list(v["peak_rss_kb"], "peak_rss_kb", 2)) return false;
  for (int seat = 0; seat < 2; seat++) {
    if (!in.integer(v["peak_rss_kb"][static_cast<size_t>(seat)], "peak_rss_kb", -1, kMaxWhole,
                    r.peakRssKb[seat])) {
      return false;
    }
  }
  // Absent from the records of games whose engines all ended well, and from older ones.
  if (!v.contains("exit")) return true;
  if (!in.list(v["exit"], "exit", 2)) return false;
  for (int seat = 0; seat < 2; seat++) {
    const Json& e = v["exit"][static_cast<size_t>(seat)];
    // Null leaves failedExit at 0, the value that means the engine did not fail; record_to_json
    // turns 0 back into null.
    if (e.is_null()) continue;
    long long status = 0;
    // An exit status, or minus a signal's number.
    if (!in.integer(e, "exit", -64, 255, status)) return false;
    if (status == 0) return in.fail("'exit' holds 0, where an engine that ended well has null");
    r.failedExit[seat] = static_cast<int>(status);
  }
  // Two nulls would say what leaving the field out says, and the writer leaves it out.
  if (r.failedExit[0] == 0 && r.failedExit[1] == 0) return in.fail("'exit' names no failure");
  return true;
}

// The most games the referee plays at once (--concurrency).
constexpr long long kMostConcurrency = 256;

// "K/N": the shard that played the game, which must be the game's.
bool read_shard(const Json& v, GameRecord& r, Reader& in) {
  std::string text;
  if (!in.text(v, "shard", text)) return false;
  int k = 0, n = 0;
  // A count of 1 is refused even though it parses, because a run that is not split writes no
  // shard.
  if (!parse_shard(text, k, n) || n < 2) {
    return in.fail("'shard' is '" + escape_bytes(text) + "', not K/N with 1 <= K <= N, N > 1");
  }
  // Uses r.game, so the game's number must be read before the run.
  if (shard_of_game(r.game, n) != k) {
    return in.fail("game " + std::to_string(r.game) + " is not of shard " + text);
  }
  r.run.shard = k;
  r.run.shardCount = n;
  return true;
}

// The facts of the run that played the game: absent from the records of older referees.
bool read_run(const Json& v, GameRecord& r, Reader& in) {
  // Without the field known keeps its default and the record is still accepted. read_match must
  // have run before this, since the openings file below is judged by the match's opening count.
  if (!v.contains("run")) return true;
  const Json& run = v["run"];
  long long concurrency = 0;
  if (!in.fields(run, "the run", {"started", "referee", "concurrency"},
                 {"openings_file", "shard"}) ||
      !in.text(run["started"], "started", r.run.started) ||
      !in.text(run["referee"], "referee", r.run.referee) ||
      !in.integer(run["concurrency"], "concurrency", 1, kMostConcurrency, concurrency)) {
    return false;
  }
  if (!is_utc_timestamp(r.run.started)) {
    return in.fail("'started' is '" + escape_bytes(r.run.started) +
                   "', not a time like 2027-01-03T06:30:00Z");
  }
  if (r.run.referee.empty()) return in.fail("'referee' is empty");
  r.run.concurrency = static_cast<int>(concurrency);
  // Named as given, any bytes: stored escaped, as the engines' lines are.
  if (run.contains("openings_file") != (r.match.openingCount > 0)) {
    return in.fail(r.match.openingCount > 0 ? "the run of a match with openings names no file"
                                            : "the run names an openings file in a match without");
  }
  if (run.contains("openings_file")) {
    if (!in.text(run["openings_file"], "openings_file", r.run.openingsFile)) return false;
    r.run.openingsFile = unescape_bytes(r.run.openingsFile);
    if (r.run.openingsFile.empty()) return in.fail("'openings_file' is empty");
  }
  if (run.contains("shard") && !read_shard(run["shard"], r, in)) return false;
  // Set last, so the facts count as known once all of them have been accepted.
  r.run.known = true;
  return true;
}

bool read_record(const Json& v, GameRecord& r, Reader& in) {
  if (!in.fields(v, "the record",
                 {"game", "players", "first", "second", "moves", "move_ms", "plies", "result",
                  "winner", "termination", "reason", "detail", "peak_rss_kb", "match"},
                 {"opening", "seed", "exit", "counted", "run", "clock_ms", "clock_end_ms"})) {
    return false;
  }
  long long number = 0;
  if (!in.integer(v["game"], "game", 1, 1000000000, number)) return false;
  r.game = static_cast<int>(number);
  // The order carries dependencies: the result needs the players' names, and the run at the end
  // needs both the game's number and the match.
  if (!read_players(v, r, in) || !read_moves(v, r, in) || !read_result(v, r, in) ||
      !read_engines(v, r, in) || !read_match(v["match"], r.match, r.matchGames, in)) {
    return false;
  }
  if (r.game > r.matchGames) {
    return in.fail("game " + std::to_string(r.game) + " lies beyond the " +
                   std::to_string(r.matchGames) + " games of its match");
  }
  // A run counts each of its games once: never more of them than the match has.
  if (v.contains("counted")) {
    long long counted = 0;
    // The lower limit of 1 matches the writer, which leaves the field out when counted is 0.
    if (!in.integer(v["counted"], "counted", 1, r.matchGames, counted)) return false;
    r.counted = static_cast<int>(counted);
  }
  return read_run(v, r, in);
}

}  // namespace

// Several fields are derived on the way out: first, second, plies, result, winner and reason
// repeat what the rest implies. They make a line readable by itself, and the readers use all but
// the reason to catch edits that do not agree.
std::string record_to_json(const GameRecord& r) {
  Json players = Json::array();
  for (int seat = 0; seat < 2; seat++) {
    Json player = {{"seat", seat},
                   {"name", as_utf8(r.names[seat])},
                   {"announced", escape_bytes(r.announced[seat])}};
    put_command(player, r.commands[seat]);
    players.push_back(player);
  }
  Json moves = Json::array();
  for (const std::string& m : r.moves) moves.push_back(as_utf8(m));
  Json v = {{"game", r.game},
            {"players", players},
            {"first", as_utf8(r.names[0])},
            {"second", as_utf8(r.names[1])},
            {"moves", moves},
            {"move_ms", r.moveMs},
            {"plies", r.moves.size()},
            {"result", r.result()},
            {"winner", r.winner >= 0 ? Json(as_utf8(r.names[r.winner])) : Json(nullptr)},
            {"termination", termination_code(r.termination)},
            {"reason", as_utf8(r.reason())},
            // What an engine wrote is kept byte for byte, as escape_bytes text.
            {"detail", escape_bytes(r.detail)},
            {"peak_rss_kb", {r.peakRssKb[0], r.peakRssKb[1]}}};
  if (r.failedExit[0] != 0 || r.failedExit[1] != 0) {
    Json exits = Json::array();
    for (int seat = 0; seat < 2; seat++) {
      exits.push_back(r.failedExit[seat] != 0 ? Json(r.failedExit[seat]) : Json(nullptr));
    }
    v["exit"] = exits;
  }
  // Only in games that have them, so that other records read as they always did.
  if (!r.opening.empty()) {
    Json opening = Json::array();
    for (const std::string& m : r.opening) opening.push_back(as_utf8(m));
    v["opening"] = opening;
  }
  if (r.seeded) v["seed"] = r.seed;
  if (r.counted > 0) v["counted"] = r.counted;
  // Written for any game with a clock, even as an empty list when no move was made; the clocks at
  // the end appear when there are some.
  if (r.match.clock.enabled) v["clock_ms"] = r.clockMs;
  if (!r.clockEndMs.empty()) v["clock_end_ms"] = r.clockEndMs;
  if (r.run.known) {
    Json run = {{"started", r.run.started},
                {"referee", as_utf8(r.run.referee)},
                {"concurrency", r.run.concurrency}};
    if (!r.run.openingsFile.empty()) run["openings_file"] = escape_bytes(r.run.openingsFile);
    if (r.run.shardCount > 1) {
      run["shard"] = std::to_string(r.run.shard) + "/" + std::to_string(r.run.shardCount);
    }
    v["run"] = run;
  }
  v["match"] = match_to_json(r.match, r.matchGames);
  // An indent of -1 keeps the record on one line, and JSON escapes newlines inside strings, so one
  // record is one line. Text beyond ASCII is written as UTF-8. Invalid bytes that still reach this
  // point are replaced by U+FFFD instead of making dump throw. No newline is added at the end.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool record_from_json(const std::string& line, GameRecord& record, std::string& error) {
  // The lists are filled by appending, so whatever the caller's record held must go first.
  record = GameRecord();
  Json v;
  try {
    v = Json::parse(line);
  } catch (const Json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 9: ..." without the tag;
    // a number too large for any type comes as out_of_range.406.
    std::string what = e.what();
    const size_t tag = what.find("] ");
    error = escape_bytes(tag == std::string::npos ? what : what.substr(tag + 2));
    return false;
  }
  Reader in(error);
  if (!read_record(v, record, in)) {
    // A failure can come after many fields were filled; the reset keeps a half-read record from
    // reaching the caller.
    record = GameRecord();
    return false;
  }
  return true;
}

namespace {

// The referee's own limit on --move-time and --handshake-time.
bool referee_seconds(double s) { return s > 0.0 && s <= 1e6; }

// A move takes at most the move time; the referee reads its clock just after the line came
// in, which a busy machine may delay by a little.
constexpr long long kClockSlackMs = 1000;

// The clock against what --tc gives, the move time (none beside a clock) and the commands'
// placeholders of the clock (only with one).
bool check_match_clock(const MatchIdentity& m, std::string& error) {
  if (m.clock.enabled && !time_control_ok(m.clock)) {
    error = "the match's clock " + time_control_text(m.clock) + " is not one --tc gives";
    return false;
  }
  if (m.clock.enabled && m.moveTime != 0) {
    error = "the match has a move time beside its clock";
    return false;
  }
  // The condition on the clock skips the whole loop for a match that has one. Otherwise a
  // placeholder for a clock value would have nothing to stand for, so the first one found refuses
  // the match.
  for (size_t e = 0; e < m.names.size() && !m.clock.enabled; e++) {
    for (const char* tag : {kTimeTag, kIncTag, kMovesTag}) {
      if (m.commands[e].find(tag) != std::string::npos) {
        error = "the command of " + escape_bytes(m.names[e]) + " holds " + tag +
                " in a match without a clock";
        return false;
      }
    }
  }
  return true;
}

bool check_match(const MatchIdentity& m, std::string& error) {
  for (size_t e = 0; e < m.names.size(); e++) {
    if (!usable_name(m.names[e])) {
      error = "the match's engine name '" + escape_bytes(m.names[e]) + "' is not one word";
      return false;
    }
    // Each name is compared with those before it. Names must differ because the records identify
    // the players and the winner by name.
    for (size_t k = 0; k < e; k++) {
      if (m.names[k] == m.names[e]) {
        error = (m.names.size() == 2 ? "both engines" : "two engines") +
                std::string(" of the match are called '") + escape_bytes(m.names[e]) + "'";
        return false;
      }
    }
  }
  if (!check_match_clock(m, error)) return false;
  // The move time is judged only without a clock; with one, check_match_clock has already required
  // it to be 0, which this range would refuse. NaN fails too, since its comparisons are false.
  if ((!m.clock.enabled && !referee_seconds(m.moveTime)) || !referee_seconds(m.handshakeTime)) {
    error = "the move time and the handshake time must lie in (0, 1e6] seconds";
    return false;
  }
  if (m.sprt.enabled) {
    // The referee's own check of --sprt.
    std::string why;
    if (!sprt_bounds_ok(m.sprt, why)) {
      error = "the match's SPRT is not one the referee accepts: " + why;
      return false;
    }
  }
  const bool openings = m.openingCount > 0;
  if (openings && (m.openingDigest.size() != 16 ||
                   m.openingDigest.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    error = "the match's openings digest '" + escape_bytes(m.openingDigest) +
            "' is not 16 hexadecimal digits";
    return false;
  }
  bool seedTag = false;
  for (size_t e = 0; e < m.names.size(); e++) {
    // All commands must agree with the match: with openings each one holds {opening}, and without
    // openings none does.
    if ((m.commands[e].find(kOpeningTag) != std::string::npos) != openings) {
      error = "the command of " + escape_bytes(m.names[e]) +
              (openings ? " lacks {opening} in a match with openings"
                        : " holds {opening} in a match without openings");
      return false;
    }
    seedTag = seedTag || m.commands[e].find(kSeedTag) != std::string::npos;
  }
  // A seed is used by a {seed} in any command or by a random order of openings. A match that plays
  // its openings in another order and has no {seed} must therefore carry no seed.
  const bool seedUsed = seedTag || (openings && m.openingOrder == OpeningOrder::kRandom);
  if (m.seeded != seedUsed) {
    error = m.seeded ? "the match has a seed that decides nothing"
                     : "the match has no seed for its {seed} or its random order of openings";
    return false;
  }
  return true;
}

// The terminations the referee records only once both engines had their names and BEGIN.
bool after_begin(Termination t) {
  // The endings left to the default can also come before the start, so check_names asks whether
  // moves were made before it demands names for them.
  switch (t) {
    case Termination::kFarRow:
    case Termination::kLastCapture:
    case Termination::kIllegalMove:
    case Termination::kMalformedMove:
    case Termination::kLeftOpening:
    case Termination::kTime:
    case Termination::kPlyLimit:
      return true;
    default:
      return false;
  }
}

// The terminations that come with no line of the engine's.
bool without_detail(Termination t) {
  return t == Termination::kFarRow || t == Termination::kLastCapture ||
         t == Termination::kPlyLimit || t == Termination::kTime || t == Termination::kNoName ||
         t == Termination::kQuit;
}

// Plays the part of Reader::fail for the checks. It also allows "condition || refuse(...)": a true
// condition is the result, and a false one stores the message and gives false.
bool refuse(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The clock's times against the match's clock and the moves' times: in every game of a match
// with a clock and in no other, the clocks at the end in the games lost on time.
bool check_clock_times(const GameRecord& r, std::string& error) {
  if (!r.match.clock.enabled) {
    return (r.clockMs.empty() && r.clockEndMs.empty()) ||
           refuse(error, "the game has clock times in a match without a clock");
  }
  if (r.clockMs.size() != r.moves.size()) {
    return refuse(error, std::to_string(r.clockMs.size()) + " clock times for " +
                             std::to_string(r.moves.size()) + " moves");
  }
  const bool lostOnTime = r.termination == Termination::kTime;
  // Equal values mean a mismatch in either direction: a loss on time without the final clocks, or
  // final clocks in a game that ended otherwise.
  if (lostOnTime == r.clockEndMs.empty()) {
    return refuse(error, lostOnTime ? "the game lost on time has no clocks at its end"
                                    : "the game has clocks at its end, but was not lost on time");
  }
  // In a loss on time 1 - winner is the loser's seat; check_shape has already refused such a game
  // without a winner. An empty answer from clock_misfit means that the times agree.
  const std::string misfit =
      clock_misfit(r.match.clock, r.moveMs, r.clockMs, lostOnTime ? r.clockEndMs.data() : nullptr,
                   1 - r.winner, kClockSlackMs);
  return misfit.empty() || refuse(error, "the clock: " + misfit);
}

// The result against the termination, and the moves' number and times against the match.
bool check_shape(const GameRecord& r, std::string& error) {
  const Termination t = r.termination;
  const bool noResult = t == Termination::kPlyLimit || t == Termination::kAborted;
  // The ply cap and an abort leave no winner, and all other endings need one. Later checks rely on
  // this when they take 1 - winner as the loser.
  if (noResult != (r.winner < 0)) {
    return refuse(
        error, "the result " + r.result() + " does not fit the termination " + termination_code(t));
  }
  if (r.moveMs.size() != r.moves.size()) {
    return refuse(error, std::to_string(r.moveMs.size()) + " move times for " +
                             std::to_string(r.moves.size()) + " moves");
  }
  // Rounded up so that a fraction of a millisecond is not held against the engine: 0.0015 s allows
  // 2 ms before the slack. With 5 s a move may take up to 6000 ms. check_match has limited the
  // move time to 1e6 s, so the product fits.
  const long long longest = static_cast<long long>(std::ceil(r.match.moveTime * 1000.0));
  for (long long ms : r.moveMs) {
    if (!r.match.clock.enabled && ms > longest + kClockSlackMs) {
      return refuse(error, "a move time of " + std::to_string(ms) + " ms exceeds the move time");
    }
  }
  if (r.moves.size() > static_cast<size_t>(r.match.maxPlies)) {
    return refuse(error, std::to_string(r.moves.size()) + " plies exceed the ply cap");
  }
  return check_clock_times(r, error);
}

// The opening against the match, and the first moves against the opening; openingLines gets
// the opening's moves as move lines.
bool check_opening(const GameRecord& r, std::vector<std::string>& openingLines,
                   std::string& error) {
  if (r.opening.empty() != (r.match.openingCount == 0)) {
    return refuse(error, r.opening.empty() ? "the game has no opening in a match with openings"
                                           : "the game has an opening in a match without openings");
  }
  if (!r.opening.empty()) {
    Opening normal;
    std::string why;
    // Parsing gives the opening in its normal form, and the stored moves must equal it. An opening
    // that parses but is spelt differently is refused as well.
    if (!parse_opening(r.opening, normal, why) || normal != r.opening) {
      return refuse(error,
                    "the opening is not one the referee plays: " +
                        escape_bytes(why.empty() ? "its moves are not written as f2e3" : why));
    }
    openingLines = opening_move_lines(r.opening);
  }
  // Compares as far as both lists go: a game may end inside its opening, and moves after it are
  // free. Without an opening openingLines is empty and nothing is compared.
  for (size_t k = 0; k < r.moves.size() && k < openingLines.size(); k++) {
    if (r.moves[k] != openingLines[k]) {
      return refuse(error, "move " + std::to_string(k + 1) + " '" + escape_bytes(r.moves[k]) +
                               "' is not the opening's " + openingLines[k]);
    }
  }
  return true;
}

bool check_seed(const GameRecord& r, std::string& error) {
  // The engines that played: a game is seeded when either's command holds {seed}.
  const Seating seating = match_seating(r.match, r.game);
  bool seedTag = false;
  // Only the two engines seated in this game count. In a larger match another engine may use
  // {seed} while a game between two that do not carries no seed.
  for (const int e : seating.engine) {
    seedTag = seedTag || r.match.commands[e].find(kSeedTag) != std::string::npos;
  }
  if (r.seeded != seedTag) {
    return refuse(error, r.seeded
                             ? "the game has a seed, but no command of its match holds {seed}"
                             : "the game has no seed, but a command of its match holds {seed}");
  }
  // The game's seed follows from the match's seed and the game's number, so it is computed again
  // and must be equal.
  if (r.seeded && r.seed != game_seed(r.match.seed, r.game)) {
    return refuse(error, "the seed " + std::to_string(r.seed) + " is not game " +
                             std::to_string(r.game) + "'s seed of the match, " +
                             std::to_string(game_seed(r.match.seed, r.game)));
  }
  return true;
}

// The moves replayed on board, each a legal move line and none after the end; last gets the
// verdict on the last of them.
bool replay_moves(const GameRecord& r, Adjudicator& board, Verdict& last, std::string& error) {
  // A game without moves keeps this verdict, which check_ending then sees as no win on the board.
  // The board is left at the final position for the checks that follow.
  last = Verdict::kAccepted;
  for (size_t k = 0; k < r.moves.size(); k++) {
    std::string normal;
    // The record does not say who made a move, so the board supplies the side to move and no line
    // is judged out of turn.
    const int mover = board.toMove();
    last = board.submit(mover, r.moves[k], normal);
    const bool ended = last == Verdict::kFarRow || last == Verdict::kLastCapture;
    // A winning move is legal too, hence the two accepted kinds. The line must also equal the
    // board's normal form, so an unusual spelling of a legal move is refused.
    if ((last != Verdict::kAccepted && !ended) || normal != r.moves[k]) {
      return refuse(error, "move " + std::to_string(k + 1) + " '" + escape_bytes(r.moves[k]) +
                               "' is not a legal move line");
    }
    if (ended && k + 1 < r.moves.size()) {
      return refuse(error, "the game is over after move " + std::to_string(k + 1) + " of " +
                               std::to_string(r.moves.size()));
    }
  }
  return true;
}

// The termination against the position the moves reached (board) and who lost.
bool check_ending(const GameRecord& r, const Adjudicator& board, Verdict last, std::string& error) {
  const Termination t = r.termination;
  const std::string code = termination_code(t);
  const int loser = r.winner < 0 ? -1 : 1 - r.winner;
  if (t == Termination::kFarRow || t == Termination::kLastCapture) {
    const Verdict wanted = t == Termination::kFarRow ? Verdict::kFarRow : Verdict::kLastCapture;
    // The winner made the last move. After 41 moves (41 + 1) % 2 = 0, the first player; after 40
    // it is 1, the second.
    if (r.moves.empty() || last != wanted ||
        r.winner != static_cast<int>((r.moves.size() + 1) % 2)) {
      return refuse(error, "the moves do not end in a " + code + " win for " + r.result());
    }
  } else if (board.over()) {
    return refuse(error, "the moves end the game, not by " + code);
  }
  if (t == Termination::kPlyLimit && r.moves.size() != static_cast<size_t>(r.match.maxPlies)) {
    return refuse(error, "the game ends by " + code + " after " + std::to_string(r.moves.size()) +
                             " plies, not " + std::to_string(r.match.maxPlies));
  }
  if ((t == Termination::kAborted || t == Termination::kNoName || t == Termination::kBadName) &&
      !r.moves.empty()) {
    return refuse(error, "the game ends by " + code + " after moves");
  }
  const bool moverLost = t == Termination::kIllegalMove || t == Termination::kMalformedMove ||
                         t == Termination::kLeftOpening || t == Termination::kTime;
  // These four endings can befall only the side to move, so the loser must be that side: after an
  // even number of moves, seat 0.
  if (moverLost && loser != board.toMove()) {
    return refuse(error, "the loser by " + code + " is not the side to move");
  }
  // The reverse holds for a move out of turn. Before the first move the test is skipped and either
  // seat may be the loser.
  if (t == Termination::kOutOfTurn && !r.moves.empty() && loser == board.toMove()) {
    return refuse(error, "the loser by " + code + " is the side to move");
  }
  return true;
}

// The offending line against the termination it is said to make, on a copy of board.
bool check_detail(const GameRecord& r, Adjudicator board,
                  const std::vector<std::string>& openingLines, std::string& error) {
  const Termination t = r.termination;
  const std::string code = termination_code(t);
  const int loser = r.winner < 0 ? -1 : 1 - r.winner;
  if (t == Termination::kIllegalMove || t == Termination::kMalformedMove) {
    std::string normal;
    // The offending line is submitted to the final position and must earn the very verdict the
    // record claims. check_ending has shown that the loser is to move, so the turn does not get in
    // the way. The board is a copy, so the caller's position stays as it was.
    const Verdict v = board.submit(loser, r.detail, normal);
    if (v != (t == Termination::kIllegalMove ? Verdict::kIllegal : Verdict::kMalformed)) {
      return refuse(error, "the line '" + escape_bytes(r.detail) + "' does not make " + code);
    }
  }
  if (t == Termination::kLeftOpening) {
    // Also guards the index used below. With four opening lines, a game with two moves is compared
    // with openingLines[2], and one with four moves has no line left to depart from.
    if (r.moves.size() >= openingLines.size()) {
      return refuse(error, "the game ends by " + code + " after the opening is played");
    }
    std::string normal;
    const Verdict v = board.submit(loser, r.detail, normal);
    // The departing move may even win the game; what matters is that it is legal and not the one
    // the opening asks for.
    const bool legal =
        v == Verdict::kAccepted || v == Verdict::kFarRow || v == Verdict::kLastCapture;
    if (!legal || normal == openingLines[r.moves.size()]) {
      return refuse(error, "the line '" + escape_bytes(r.detail) +
                               "' is not a legal move other than the opening's " +
                               openingLines[r.moves.size()]);
    }
  }
  if (without_detail(t) && !r.detail.empty()) {
    return refuse(error,
                  "the game ends by " + code + " with the line '" + escape_bytes(r.detail) + "'");
  }
  return true;
}

// The players' names, and whether each announced one, against how far the game came.
bool check_names(const GameRecord& r, std::string& error) {
  const Termination t = r.termination;
  const int loser = r.winner < 0 ? -1 : 1 - r.winner;
  // Any move proves that the game had begun, which covers a disconnect or a quit in the middle of
  // play as well as the endings listed in after_begin.
  const bool begun = after_begin(t) || !r.moves.empty();
  for (int seat = 0; seat < 2; seat++) {
    const std::string player = "player " + std::to_string(seat);
    if (!usable_name(r.names[seat])) {
      return refuse(error,
                    player + "'s name '" + escape_bytes(r.names[seat]) + "' is not one word");
    }
    const std::string& a = r.announced[seat];
    if (!a.empty() && !usable_name(a)) {
      return refuse(error, player + " announced '" + escape_bytes(a) + "', which is not one word");
    }
    // Before BEGIN an engine has no name when the handshake ended before its #name line.
    const bool named = !a.empty();
    // When one engine gave no name in time, the other must have given one. For a bad name the
    // other seat is left open, since its announcement may or may not have come by then.
    const bool mustBeNamed = begun || (t == Termination::kNoName && seat != loser);
    const bool mustBeUnnamed =
        t == Termination::kAborted ||
        ((t == Termination::kNoName || t == Termination::kBadName) && seat == loser);
    if ((mustBeNamed && !named) || (mustBeUnnamed && named)) {
      return refuse(error, player + (named ? " announced a name" : " announced no name") +
                               " in a game ending " + termination_code(t));
    }
  }
  // Two empty announcements are allowed, since neither engine need have spoken; two equal names
  // are not.
  if (!r.announced[0].empty() && r.announced[0] == r.announced[1]) {
    return refuse(error, "both players announced '" + escape_bytes(r.announced[0]) + "'");
  }
  return true;
}

bool check_game(const GameRecord& r, std::string& error) {
  std::vector<std::string> openingLines;
  Adjudicator board;
  Verdict last = Verdict::kAccepted;
  // The && chain stops at the first refusal and its order is needed: check_shape settles that a
  // winner exists where one must, check_opening fills openingLines, and replay_moves leaves board
  // and last for check_ending and check_detail.
  return check_shape(r, error) && check_opening(r, openingLines, error) && check_seed(r, error) &&
         replay_moves(r, board, last, error) && check_ending(r, board, last, error) &&
         check_detail(r, board, openingLines, error) && check_names(r, error);
}

}  // namespace

// The match comes first because the game's checks build on it: the seating for the seed, the ply
// cap, the clock and the bounded move time.
bool check_record(const GameRecord& record, std::string& error) {
  return check_match(record.match, error) && check_game(record, error);
}

// Opening is separate from reading, so a file that cannot be opened is known before any record is
// handed on.
bool open_results_file(InputFile& in, const std::string& path, std::string& error) {
  // Read in pieces with its lines bounded: a device or a runaway file is refused at the
  // limit rather than taken whole.
  return open_record_lines(in, path, kResultsLimit, "", error);
}

// Records go to take one at a time, so a long file need not be held as records. take gets a
// reference it may change or move from, since a new record is made for the next line.
bool read_each_record(InputFile& in,
                      const std::function<bool(GameRecord&, const RecordLine& line)>& take,
                      std::string& error) {
  const auto each = [&take](const RecordLine& line, std::string& failure) {
    GameRecord r;
    std::string why;
    if (!record_from_json(line.text, r, why)) {
      failure = line.where() + "not a game record: " + why;
      // A last line without its newline is what a write cut short leaves.
      if (line.cut) failure += " (the last line is cut short: remove it to play that game again)";
      return false;
    }
    // Two kinds of refusal are told apart: a line that does not have the form of a record, above,
    // and one that has it but contradicts itself or the rules, here.
    if (!check_record(r, why)) {
      failure = line.where() + "not a record the referee writes: " + why;
      return false;
    }
    return take(r, line);
  };
  return read_record_lines(in, "", each, error) == ReadOutcome::kRead;
}

// The records come back in file order. On failure those read before the faulty line stay in the
// vector, so a caller must look at the result before using them.
bool read_results_file(const std::string& path, std::vector<GameRecord>& records,
                       std::string& error, std::vector<int>* lines) {
  records.clear();
  if (lines != nullptr) lines->clear();
  InputFile in;
  return open_results_file(in, path, error) &&
         read_each_record(
             in,
             [&](GameRecord& r, const RecordLine& line) {
               records.push_back(std::move(r));
               // Pushed together with the record, so lines[i] is the line number of records[i]; a
               // caller with no use for the numbers passes a null pointer.
               if (lines != nullptr) lines->push_back(static_cast<int>(line.number));
               return true;
             },
             error);
}
