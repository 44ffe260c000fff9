// What several referee tests share: a short match of the two bt-baseline engines, and the
// match of records written by hand.
#pragma once
#include <string>
#include <vector>

#include "support/process.h"
#include "tools/referee/records.h"

// bt-referee's options for a match of `games` games of the greedy bt-baseline against the
// random one, with the results and the engines' logs in dir.
inline std::vector<std::string> baselineMatchArgs(const std::string& dir,
                                                  const std::string& games) {
  const std::string base = binPath("bt-baseline");
  return {"--games",
          games,
          "--engine",
          "name=Greedy",
          "cmd=" + base + " {name} --policy greedy",
          "--engine",
          "name=Random",
          "cmd=" + base + " {name} --seed 9",
          "--results",
          dir + "/results.jsonl",
          "--stderr-dir",
          dir + "/logs"};
}

// The match of engines A (./a) and B (./b), 5 s a move and for the handshake, 1000 plies.
inline MatchIdentity abMatch() {
  MatchIdentity m;
  m.names = {"A", "B"};
  m.commands = {"./a", "./b"};
  m.moveTime = 5;
  m.handshakeTime = 5;
  m.maxPlies = 1000;
  return m;
}
