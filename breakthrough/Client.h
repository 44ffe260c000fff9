// The match client: its side of the match loop (MatchLoop.h) over the framework's position
// and its searches, the protocol's steps one at a time for tests, its command line.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
#include "breakthrough/ClientClock.h"
#include "breakthrough/match/MatchPlayer.h"
#include "breakthrough/rules/Notation.h"
#include "breakthrough/rules/Opening.h"
#include "utils/TimeControl.h"
#include "utils/lines.h"

// A whole line of the longest kept (kMaxLineLength), the newline an empty line keeps, and
// the terminator.
constexpr int kMessageSize = kMaxLineLength + 2;
constexpr int kMaxTokens = 10;
constexpr int kTokenSize = kMaxLineLength + 1;
constexpr int kNameSize = kMaxLineLength + 1;

extern char message[kMessageSize];
extern char tokens[kMaxTokens][kTokenSize];
extern int tokens_size;
extern char name[kNameSize];
extern char opp_name[kNameSize];
extern int my_player;
extern int current_player;
extern char next_move_cache[kMessageSize];
extern BreakthroughGameState hsgs;
// When the server last asked for a move of ours (BEGIN or the opponent's move was read).
extern SearchClock::time_point turn_started;
// The opening the client plays for its side (--opening; none: an empty track). BEGIN restarts
// it.
extern OpeningTrack opening_track;

// The streams the client talks over; standard input, output and error unless a test or a
// fuzzer points them elsewhere.
extern FILE* client_in;
extern FILE* client_out;
extern FILE* client_err;

// Exit statuses (MatchPlayer.h) besides 0 after FINAL (or --help, --version) and 1 for a BEGIN
// line without the client's name; a signal that ends the client (SIGTERM, SIGPIPE) gives 128 +
// its number.

// Reads the next whole line into message and trims trailing white space, never the first
// character (an empty line keeps its newline). A line longer than kMaxLineLength is dropped
// whole with a diagnostic and the next one read. At end of input it reports and ends the
// process, unless read_msg_eof_exits is false, when it returns false with an empty message.
bool read_msg();
extern bool read_msg_eof_exits;
// read_msg, then split message at spaces into tokens (at most 10 kept).
bool read_msg_and_tokenize();
// The move named by the 6-word MOVE line in tokens, applied to hsgs if it is legal there, and
// checked against the opening: another move than the line's next leaves it. Returns whether a
// move was applied.
bool apply_relayed_move();
// Reads lines up to the BEGIN line (the match loop's phase): seated, it sets my_player,
// opp_name and current_player and restarts the opening; a BEGIN line naming two others ends
// the process after "#quit" with status 1, the end of input with kExitInputClosed.
void wait_for_start();
// Asks the player of the side to move for a move, keeps its line in next_move_cache and
// applies it; while the game follows the opening and the line has a next move, that move,
// without a search. Without a move it ends the process with a diagnostic and kExitNoMove.
void next_move();
// Writes a protocol line and its newline; a line that cannot be written ends the process
// with a diagnostic and kExitOutputFailed.
void send_line(const char* text);
// Sends the move line and reads the echo (the match loop's phase). True when a FINAL line came
// in its place: the match is over, and message and tokens hold it. The end of input ends the
// process with kExitInputClosed.
bool print_and_recv_echo(const char* text);
// The match loop (MatchLoop::run) with the client's side: hsgs, next_move, the opening. A
// relayed move that is not legal for the opponent on the client's board is ignored with a
// diagnostic and counts as the opponent's pass (which leaves the opening), so the client's
// board and its turn stay in step. Returns after FINAL, having reported the result; a match
// that ends otherwise ends the process with the loop's status. message and tokens hold each
// line as it is read.
void play_game();
// The game clock of --game-time for the coming game, and the engine whose searches it paces
// (the one the seated players search with; it must outlive the game): before each search the
// engine gets its share of the clock, and each move of the client's own (from the opening too)
// is charged from turn_started to the moment its line is handed to the match loop. Settings
// without a game time: no clock.
void set_client_clock(const ClockSettings& settings, Algorithm* engine);
const GameClock& client_clock();
// Makes SIGTERM and SIGPIPE end the client with a diagnostic on client_err.
void install_signal_diagnostics();
// What --help prints: the command line, the options after the name, the exit statuses.
std::string client_usage();
// The whole program: set-up, the match, exit status. version is what --version prints after
// the program's name.
int client_main(int argc, char** argv, const char* version = "(version unknown)");
