// The referee's command line.
#pragma once
#include <string>
#include <vector>

#include "tools/referee/openings.h"
#include "tools/referee/records.h"
#include "tools/referee/settings.h"
#include "tools/referee/stats.h"

struct EngineSpec {
  std::string name;                // display name, also what {name} stands for
  std::string command;             // as given
  std::vector<std::string> words;  // the command split into words, placeholders kept
  std::vector<std::string> argv;   // the words with {name} replaced (each game: every tag)
  std::string path;                // the program found for argv[0]
  // The command with {name} replaced, for records and messages.
  std::string display() const;
};

struct RefereeOptions {
  std::vector<EngineSpec> engines;  // two or more, in the order given
  Tournament tournament = Tournament::kRoundRobin;
  std::vector<std::pair<int, int>> pairings;  // of each round (tournament_pairings)
  int rounds = 0;                             // 0: --games gave the number of games
  std::string anchor;                         // the engine rated 0; "": the average is 0
  int games = 0;
  int concurrency = 1;
  GameSettings game;  // what each game is played under, handed to it as it is
  std::string resultsFile = "results.jsonl";
  bool resultsGiven = false;
  std::string reportFile;  // the HTML report; "" for none
  std::string pgnFile;     // the games in PGN; "" for none
  int ratingInterval = 10;
  std::string resumeFile;
  SprtSettings sprt;
  // Whether --sprt named its model; without, a resumed match keeps the model of its records.
  bool sprtModelGiven = false;
  bool show = false;
  int shard = 1;  // this run plays shard `shard` of `shardCount` (1 of 1: the whole match)
  int shardCount = 1;
  std::string openingsFile;       // "" for none
  std::vector<Opening> openings;  // read from it
  OpeningOrder openingOrder = OpeningOrder::kSequential;
  uint64_t seed = kDefaultSeed;
  // Whether the seed decides anything: the random order of openings, or {seed} in a command.
  bool seedUsed = false;
  bool help = false;     // --help: nothing else is read or checked
  bool version = false;  // --version: likewise
};

// The engines' names in their order.
std::vector<std::string> engine_names(const RefereeOptions& options);

// What the match of these options is, as its records carry it.
MatchIdentity match_identity(const RefereeOptions& options);

// Parses argv[1..]. False with a message for bad options; the engines' programs are checked
// here too (each must exist and be executable). With help set nothing else is checked.
bool parse_referee_options(int argc, const char* const* argv, RefereeOptions& options,
                           std::string& error);

// The --help text.
std::string referee_usage();

// The words of --sprt (elo0=X elo1=X alpha=X beta=X model=M, each optional), checked; enabled
// is set. modelGiven, when given, tells whether model= was among them.
bool parse_sprt(const std::vector<std::string>& words, SprtSettings& sprt, std::string& error,
                bool* modelGiven = nullptr);
