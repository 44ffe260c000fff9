// The match client: line protocol with the game server, move notation, the match loop.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "breakthrough/Breakthrough.h"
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

// Exit statuses besides 0 after FINAL (or --help, --version) and 1 for a BEGIN line without
// the client's name; a signal that ends the client (SIGTERM, SIGPIPE) gives 128 + its number.
// The server's input ended before the match was over.
constexpr int kExitInputClosed = 3;
// A name that can never be recognised in a BEGIN line, a first argument of two dashes that
// is not --help or --version, or a bad option after the name.
constexpr int kExitBadName = 2;
// A protocol line could not be written to the server.
constexpr int kExitOutputFailed = 4;
// The search gave no move for a position the client had to move in.
constexpr int kExitNoMove = 5;
// The records of --record could not be written once the game was over.
constexpr int kExitRecordsFailed = 6;
// Memory ran out, or something else nothing caught was thrown (ClientMain.cpp says which).
constexpr int kExitNoMemory = 7;
// The longest name that fits a BEGIN line ("BEGIN BREAKTHROUGH " + name + " " + a one-letter
// opponent) within the longest line kept.
constexpr int kMaxNameLength = kMaxLineLength - 19 - 2;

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
void wait_for_start();
// Asks the player of the side to move for a move, keeps its line in next_move_cache and
// applies it; while the game follows the opening and the line has a next move, that move,
// without a search. Without a move it ends the process with a diagnostic and kExitNoMove.
void next_move();
// Writes a protocol line and its newline; a line that cannot be written ends the process
// with a diagnostic and kExitOutputFailed.
void send_line(const char* text);
// Sends the move line and reads the echo. True when a FINAL line came in its place: the
// match is over, and message and tokens hold it.
bool print_and_recv_echo(const char* text);
// The match loop. A relayed move that is not legal for the opponent on the client's board
// is ignored with a diagnostic and counts as the opponent's pass (which leaves the opening),
// so the client's board and its turn stay in step. Returns after FINAL, having reported the result.
void play_game();
// Empty when the name is usable, else the reason it can never be recognised in BEGIN.
const char* name_problem(const char* candidate);
// Makes SIGTERM and SIGPIPE end the client with a diagnostic on client_err.
void install_signal_diagnostics();
// What --help prints: the command line, the options after the name, the exit statuses.
std::string client_usage();
// The whole program: set-up, the match, exit status. version is what --version prints after
// the program's name.
int client_main(int argc, char** argv, const char* version = "(version unknown)");
