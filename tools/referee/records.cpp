// Game records as JSON lines.
#include "tools/referee/records.h"

#include <errno.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tools/referee/json.h"

namespace {

struct CodeName {
  Termination t;
  const char* code;
};

const CodeName kCodes[] = {
    {Termination::kFarRow, "far_row"},           {Termination::kLastCapture, "last_capture"},
    {Termination::kIllegalMove, "illegal_move"}, {Termination::kMalformedMove, "malformed_move"},
    {Termination::kOutOfTurn, "out_of_turn"},    {Termination::kTime, "time"},
    {Termination::kDisconnect, "disconnect"},    {Termination::kQuit, "quit"},
    {Termination::kNoName, "no_name"},           {Termination::kBadName, "bad_name"},
    {Termination::kPlyLimit, "ply_limit"},       {Termination::kAborted, "aborted"},
};

// The shortest text that reads back as the same double, without an exponent where one is
// only there for lack of digits ("10", not "1e+01").
std::string number_text(double x) {
  char buffer[32];
  std::string shortest;
  for (int digits = 1; digits <= 17; digits++) {
    snprintf(buffer, sizeof buffer, "%.*g", digits, x);
    if (strtod(buffer, nullptr) != x) continue;
    if (shortest.empty()) shortest = buffer;
    if (strchr(buffer, 'e') == nullptr) return buffer;
  }
  return shortest.empty() ? buffer : shortest;
}

std::string match_to_json(const MatchIdentity& m, int games) {
  std::string s = "{\"engines\":[";
  for (int e = 0; e < 2; e++) {
    if (e > 0) s += ',';
    s += "{\"name\":" + json_quote(m.names[e]) + ",\"command\":" + json_quote(m.commands[e]) + "}";
  }
  s += "],\"games\":" + std::to_string(games);
  s += ",\"move_time\":" + number_text(m.moveTime);
  s += ",\"handshake_time\":" + number_text(m.handshakeTime);
  s += ",\"max_plies\":" + std::to_string(m.maxPlies);
  s += ",\"sprt\":";
  if (m.sprt.enabled) {
    s += "{\"elo0\":" + number_text(m.sprt.elo0) + ",\"elo1\":" + number_text(m.sprt.elo1) +
         ",\"alpha\":" + number_text(m.sprt.alpha) + ",\"beta\":" + number_text(m.sprt.beta) + "}";
  } else {
    s += "null";
  }
  return s + "}";
}

bool whole_number(const JsonValue& v, double low, double high) {
  return v.kind == JsonValue::kNumber && v.number >= low && v.number <= high &&
         std::floor(v.number) == v.number;
}

bool match_from_json(const JsonValue& v, MatchIdentity& m, int& games, std::string& error) {
  if (v.kind != JsonValue::kObject) {
    error = "no match description";
    return false;
  }
  const JsonValue& engines = v["engines"];
  if (engines.kind != JsonValue::kArray || engines.items.size() != 2) {
    error = "the match description has no pair of engines";
    return false;
  }
  for (int e = 0; e < 2; e++) {
    const JsonValue& engine = engines.items[static_cast<size_t>(e)];
    if (engine["name"].kind != JsonValue::kString || engine["command"].kind != JsonValue::kString) {
      error = "engine " + std::to_string(e + 1) + " of the match has no name or command";
      return false;
    }
    m.names[e] = engine["name"].text;
    m.commands[e] = engine["command"].text;
  }
  const JsonValue& moveTime = v["move_time"];
  const JsonValue& handshakeTime = v["handshake_time"];
  if (!whole_number(v["games"], 1, 1e9) || !whole_number(v["max_plies"], 1, 1e9) ||
      moveTime.kind != JsonValue::kNumber || handshakeTime.kind != JsonValue::kNumber) {
    error = "the match description lacks its games, move time, handshake time or ply cap";
    return false;
  }
  games = static_cast<int>(v["games"].number);
  m.maxPlies = static_cast<int>(v["max_plies"].number);
  m.moveTime = moveTime.number;
  m.handshakeTime = handshakeTime.number;
  const JsonValue& sprt = v["sprt"];
  m.sprt = SprtSettings();
  if (sprt.kind == JsonValue::kObject) {
    m.sprt.enabled = true;
    double* targets[] = {&m.sprt.elo0, &m.sprt.elo1, &m.sprt.alpha, &m.sprt.beta};
    const char* keys[] = {"elo0", "elo1", "alpha", "beta"};
    for (int k = 0; k < 4; k++) {
      if (sprt[keys[k]].kind != JsonValue::kNumber) {
        error = std::string("the match's SPRT has no ") + keys[k];
        return false;
      }
      *targets[k] = sprt[keys[k]].number;
    }
  } else if (sprt.kind != JsonValue::kNull) {
    error = "the match's SPRT is neither settings nor null";
    return false;
  }
  return true;
}

}  // namespace

std::string match_difference(const MatchIdentity& a, const MatchIdentity& b) {
  if (a.names[0] != b.names[0] || a.names[1] != b.names[1]) {
    return "the engines are " + a.names[0] + " and " + a.names[1] + ", not " + b.names[0] +
           " and " + b.names[1];
  }
  for (int e = 0; e < 2; e++) {
    if (a.commands[e] != b.commands[e]) {
      return "the command of " + a.names[e] + " is '" + a.commands[e] + "', not '" + b.commands[e] +
             "'";
    }
  }
  auto seconds = [](double x) { return number_text(x) + " s"; };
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
  auto sprt = [](const SprtSettings& s) {
    if (!s.enabled) return std::string("off");
    return "elo0=" + number_text(s.elo0) + " elo1=" + number_text(s.elo1) +
           " alpha=" + number_text(s.alpha) + " beta=" + number_text(s.beta);
  };
  if (sprt(a.sprt) != sprt(b.sprt)) {
    return "the SPRT is " + sprt(a.sprt) + ", not " + sprt(b.sprt);
  }
  return "";
}

const char* termination_code(Termination t) {
  for (const CodeName& c : kCodes) {
    if (c.t == t) return c.code;
  }
  return "aborted";
}

bool termination_from_code(const std::string& code, Termination& t) {
  for (const CodeName& c : kCodes) {
    if (code == c.code) {
      t = c.t;
      return true;
    }
  }
  return false;
}

bool is_forfeit(Termination t) {
  return t != Termination::kFarRow && t != Termination::kLastCapture &&
         t != Termination::kPlyLimit && t != Termination::kAborted;
}

std::string GameRecord::result() const {
  if (winner == 0) return "1-0";
  if (winner == 1) return "0-1";
  return "*";
}

std::string GameRecord::reason() const {
  const std::string w = winner >= 0 ? names[winner] : "";
  const std::string l = winner >= 0 ? names[1 - winner] : "";
  switch (termination) {
    case Termination::kFarRow:
      return w + " reaches the far row";
    case Termination::kLastCapture:
      return w + " captures the last piece";
    case Termination::kIllegalMove:
      return l + " makes an illegal move: " + detail;
    case Termination::kMalformedMove:
      return l + " sends a malformed move: " + detail;
    case Termination::kOutOfTurn:
      return l + " moves out of turn: " + detail;
    case Termination::kTime:
      return l + " loses on time";
    case Termination::kDisconnect:
      return l + " disconnects";
    case Termination::kQuit:
      return l + " quits";
    case Termination::kNoName:
      return l + " does not announce its name";
    case Termination::kBadName:
      return l + " announces no usable name: " + detail;
    case Termination::kPlyLimit:
      return "game aborted after " + std::to_string(moves.size()) + " plies";
    case Termination::kAborted:
      return detail.empty() ? std::string("game aborted") : "game aborted: " + detail;
  }
  return "game aborted";
}

std::string record_to_json(const GameRecord& r) {
  std::string s = "{\"game\":" + std::to_string(r.game) + ",\"players\":[";
  for (int seat = 0; seat < 2; seat++) {
    if (seat > 0) s += ',';
    s += "{\"seat\":" + std::to_string(seat) + ",\"name\":" + json_quote(r.names[seat]) +
         ",\"announced\":" + json_quote(r.announced[seat]) +
         ",\"command\":" + json_quote(r.commands[seat]) + "}";
  }
  s += "],\"first\":" + json_quote(r.names[0]) + ",\"second\":" + json_quote(r.names[1]);
  s += ",\"moves\":[";
  for (size_t i = 0; i < r.moves.size(); i++) {
    if (i > 0) s += ',';
    s += json_quote(r.moves[i]);
  }
  s += "],\"move_ms\":[";
  for (size_t i = 0; i < r.moveMs.size(); i++) {
    if (i > 0) s += ',';
    s += std::to_string(r.moveMs[i]);
  }
  s += "],\"plies\":" + std::to_string(r.moves.size());
  s += ",\"result\":" + json_quote(r.result());
  s += ",\"winner\":" + (r.winner >= 0 ? json_quote(r.names[r.winner]) : std::string("null"));
  s += ",\"termination\":" + json_quote(termination_code(r.termination));
  s += ",\"reason\":" + json_quote(r.reason());
  s += ",\"detail\":" + json_quote(r.detail);
  s += ",\"peak_rss_kb\":[" + std::to_string(r.peakRssKb[0]) + "," +
       std::to_string(r.peakRssKb[1]) + "]";
  s += ",\"match\":" + match_to_json(r.match, r.matchGames) + "}";
  return s;
}

bool record_from_json(const std::string& line, GameRecord& r, std::string& error) {
  JsonValue v;
  if (!json_parse(line, v, error)) return false;
  r = GameRecord();
  const JsonValue& game = v["game"];
  if (game.kind != JsonValue::kNumber || game.number < 1 || game.number > 1e9 ||
      std::floor(game.number) != game.number) {
    error = "no valid game number";
    return false;
  }
  r.game = static_cast<int>(game.number);
  const JsonValue& players = v["players"];
  if (players.kind != JsonValue::kArray || players.items.size() != 2) {
    error = "no pair of players";
    return false;
  }
  for (int seat = 0; seat < 2; seat++) {
    const JsonValue& p = players.items[seat];
    if (p["name"].kind != JsonValue::kString || p["seat"].kind != JsonValue::kNumber ||
        p["seat"].number != seat) {
      error = "player " + std::to_string(seat) + " has no name or the wrong seat";
      return false;
    }
    r.names[seat] = p["name"].text;
    r.announced[seat] = p["announced"].text;
    r.commands[seat] = p["command"].text;
  }
  const JsonValue& moves = v["moves"];
  if (moves.kind != JsonValue::kArray) {
    error = "no list of moves";
    return false;
  }
  for (const JsonValue& m : moves.items) {
    if (m.kind != JsonValue::kString) {
      error = "a move is not a string";
      return false;
    }
    r.moves.push_back(m.text);
  }
  for (const JsonValue& ms : v["move_ms"].items)
    r.moveMs.push_back(static_cast<long long>(ms.number));
  if (!termination_from_code(v["termination"].text, r.termination)) {
    error = "unknown termination '" + v["termination"].text + "'";
    return false;
  }
  const std::string result = v["result"].text;
  if (result == "1-0") {
    r.winner = 0;
  } else if (result == "0-1") {
    r.winner = 1;
  } else if (result == "*") {
    r.winner = -1;
  } else {
    error = "unknown result '" + result + "'";
    return false;
  }
  r.detail = v["detail"].text;
  const JsonValue& rss = v["peak_rss_kb"];
  if (rss.kind == JsonValue::kArray && rss.items.size() == 2) {
    for (int seat = 0; seat < 2; seat++) {
      r.peakRssKb[seat] = static_cast<long long>(rss.items[static_cast<size_t>(seat)].number);
    }
  }
  return match_from_json(v["match"], r.match, r.matchGames, error);
}

bool read_results_file(const std::string& path,
                       const std::function<bool(const GameRecord&, const std::string& where,
                                                std::string& error)>& visit,
                       std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read '" + path + "': " + strerror(errno);
    return false;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    lineNumber++;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    GameRecord r;
    std::string why;
    const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
    if (!record_from_json(line, r, why)) {
      error = where + "not a game record: " + why;
      return false;
    }
    if (!visit(r, where, error)) return false;
  }
  if (in.bad()) {
    error = "cannot read '" + path + "': " + strerror(errno);
    return false;
  }
  return true;
}
