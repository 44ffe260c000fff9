// One game's record: who sat where, the moves, how the game ended; written as one JSON line
// and read back to resume a match.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/referee/openings.h"
#include "tools/referee/schedule.h"
#include "tools/referee/settings.h"
#include "tools/referee/stats.h"
#include "tools/support/record_lines.h"
#include "utils/files.h"

enum class Termination {
  kFarRow,         // the winner reached the far row
  kLastCapture,    // the winner captured the last piece
  kIllegalMove,    // a well-formed move that is not legal
  kMalformedMove,  // a line that is not a move
  kOutOfTurn,      // a move from the engine not to move
  kLeftOpening,    // a legal move other than the opening's next while the game is inside it
  kTime,           // no answer within the move time
  kDisconnect,     // the engine exited or closed its output
  kQuit,           // the engine sent #quit
  kNoName,         // no #name line within the handshake time
  kBadName,        // a #name line the protocol cannot carry, or another first line
  kPlyLimit,       // the ply cap was reached: no result
  kAborted,        // the game could not be played (both engines failed at once)
};

// "far_row", "illegal_move", ... as stored in the records.
const char* termination_code(Termination t);
bool termination_from_code(const std::string& code, Termination& t);
// Whether the game was lost by a fault of the loser rather than on the board.
bool is_forfeit(Termination t);

// What a match is: the engines in the order given, how they meet (seating_of_game), and the
// settings that can change a game's result. Shards of one match and the runs that resume it
// share all of it; records of different matches never count together. The number of games
// is kept beside it but does not tell matches apart, so that a match can be extended by
// resuming it with more games (or rounds).
struct MatchIdentity {
  std::vector<std::string> names;     // two or more
  std::vector<std::string> commands;  // as given, {name} not yet replaced
  // Recorded with more than two engines only: two meet the one way either gives.
  Tournament tournament = Tournament::kRoundRobin;
  double moveTime = 0.0;
  ClockSettings clock;  // not enabled: no game clock
  double handshakeTime = 0.0;
  int maxPlies = 0;
  SprtSettings sprt;
  // The openings (none when the count is 0): how many, their digest (openings_digest) and order.
  size_t openingCount = 0;
  std::string openingDigest;
  OpeningOrder openingOrder = OpeningOrder::kSequential;
  // The seed, when it decides anything (the order, or {seed} in a command).
  bool seeded = false;
  uint64_t seed = 0;
};

// Who plays game g (from 1) of the match, and in which round. Precondition: two or more
// engines.
Seating match_seating(const MatchIdentity& m, int game);

// "" when a and b describe the same match, else the first difference, as in "the move time
// is 5 s, not 1 s" (a's value first).
std::string match_difference(const MatchIdentity& a, const MatchIdentity& b);

// Facts of the run that played a game: they may differ between the runs and shards of one
// match, so they tell no match apart (they are not in MatchIdentity). Absent from the records
// of referees before they were kept.
struct RunFacts {
  bool known = false;        // false: the record has none
  std::string started;       // when the game started, in UTC: "2027-01-03T06:30:00Z"
  std::string referee;       // the referee's version and commit: "0.1.0 (commit 1a2b3c4)"
  int concurrency = 0;       // games at once in the run
  std::string openingsFile;  // the openings file as the command line named it; "" without
  int shard = 0;             // the run played shard `shard` of `shardCount`; 0: the whole match
  int shardCount = 0;
};

// The facts of a game of this referee that starts now, in a run of that many games at once
// from that openings file ("" for none), of shard `shard` of `shardCount` (1 of 1: the whole
// match, which the facts keep as 0 of 0).
RunFacts this_run(int concurrency, const std::string& openingsFile, int shard = 1,
                  int shardCount = 1);
// Whether text is a time as RunFacts::started writes it, a real one ("2027-02-30..." is not).
bool is_utc_timestamp(const std::string& text);

struct GameRecord {
  int game = 0;                    // 1-based number in the match
  std::string names[2];            // display names by seat
  std::string announced[2];        // names announced on "#name" ("" if none)
  std::string commands[2];         // the commands as given, {name} replaced
  std::vector<std::string> moves;  // protocol lines, normalised
  std::vector<long long> moveMs;   // wall time of each move
  // With a game clock: the time the mover had left after each move, increment and period
  // included (ms), and, for a game lost on time, both sides' time left at its end by seat
  // (the loser's 0); empty otherwise.
  std::vector<long long> clockMs;
  std::vector<long long> clockEndMs;
  Opening opening;      // the moves the game had to open with; empty: none
  bool seeded = false;  // whether the engines were given the game's seed ({seed})
  uint64_t seed = 0;
  int winner = -1;  // seat, or -1 when there is no result
  Termination termination = Termination::kAborted;
  std::string detail;                 // the offending line of an illegal or malformed move, raw
  long long peakRssKb[2] = {-1, -1};  // engines' peak resident memory by seat; -1 unknown
  // By seat, how an engine that ended by itself ended in failure: its exit status (1 to 255)
  // or minus the signal that ended it; 0 for a clean exit, an engine the referee had to end,
  // or one that never ran. Recorded only when one is not 0.
  int failedExit[2] = {0, 0};
  MatchIdentity match;  // the match the game belongs to
  int matchGames = 0;   // the number of games of that match when it was played
  // The game's place in the order its run of the match counted games (1 for the first, the
  // runs that resume it going on from there): the order its SPRT decided in. 0 in records
  // of referees that did not keep it.
  int counted = 0;
  RunFacts run;  // the run that played it

  // "1-0", "0-1" or "*".
  std::string result() const;
  // "A reaches the far row", "B makes an illegal move: MOVE a 2 TO a 5", ...; the detail
  // escaped (escape_bytes), fit for a terminal.
  std::string reason() const;
};

// "" when the game's players sit where the match seats them, else what is wrong ("is between
// A and C, not A and B", "has B moving first; in this match A does"), the names as they are.
std::string seating_misfit(const GameRecord& r, const MatchIdentity& m);

// The record as one line of JSON, without the newline; what the engines wrote (announced
// names, detail) is stored escaped (escape_bytes) and read back unescaped. A command that is
// not valid UTF-8 is stored readable in "command" and byte for byte, escaped, in
// "command_bytes", which is read back.
std::string record_to_json(const GameRecord& record);
// Reads a line written by record_to_json. False with a message when it is not one: not JSON,
// a field missing, of the wrong type or unknown, or fields that contradict each other.
bool record_from_json(const std::string& line, GameRecord& record, std::string& error);
// Whether the referee could have written the record: names it accepts on its command line
// and distinct engines, the SPRT and times its options accept, moves that replay legally from
// the opening, and a result, termination and detail that agree with them. False with the
// first fault; what the record holds is quoted escaped (escape_bytes).
bool check_record(const GameRecord& record, std::string& error);
// Opens a results file to be read under the results file's limits (kResultsLimit); false with
// "cannot read 'PATH': ..." in error.
bool open_results_file(InputFile& in, const std::string& path, std::string& error);
// The records of the results file open in `in`, one line at a time, in the file's order; blank
// lines are skipped. Each is parsed and checked (check_record), then handed to take with the
// line it came from (its text, number and offset). False with "PATH:LINE: ..." for the first
// line that is not a record, or not one the referee could have written, or when take returns
// false (its message then in error).
bool read_each_record(InputFile& in,
                      const std::function<bool(GameRecord&, const RecordLine& line)>& take,
                      std::string& error);
// Every record of a results file, in the file's order; blank lines are skipped. False with
// "PATH:LINE: ..." for the first line that is not a record, or not one the referee could
// have written (check_record). lines, when given, receives the line number of each record.
bool read_results_file(const std::string& path, std::vector<GameRecord>& records,
                       std::string& error, std::vector<int>* lines = nullptr);
