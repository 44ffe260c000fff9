// Game records as JSON lines.
#include "tools/referee/records.h"

#include <cmath>

#include "tools/referee/json.h"
#include "tools/referee/protocol.h"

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

}  // namespace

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

std::string record_to_json(const GameRecord& r) {
  std::string s = "{\"game\":" + std::to_string(r.game) + ",\"players\":[";
  for (int seat = 0; seat < 2; seat++) {
    if (seat > 0) s += ',';
    s += "{\"seat\":" + std::to_string(seat) + ",\"name\":" + json_quote(r.names[seat]) +
         ",\"announced\":" + json_quote(escape_bytes(r.announced[seat])) +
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
  // What an engine wrote is kept byte for byte, as escape_bytes text: JSON cannot hold
  // bytes that are not UTF-8.
  s += ",\"detail\":" + json_quote(escape_bytes(r.detail));
  s += ",\"peak_rss_kb\":[" + std::to_string(r.peakRssKb[0]) + "," +
       std::to_string(r.peakRssKb[1]) + "]}";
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
    r.announced[seat] = unescape_bytes(p["announced"].text);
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
  r.detail = unescape_bytes(v["detail"].text);
  const JsonValue& rss = v["peak_rss_kb"];
  if (rss.kind == JsonValue::kArray && rss.items.size() == 2) {
    for (int seat = 0; seat < 2; seat++) {
      r.peakRssKb[seat] = static_cast<long long>(rss.items[static_cast<size_t>(seat)].number);
    }
  }
  return true;
}
