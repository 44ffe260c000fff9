// The match client: line protocol with the game server, move notation, the match loop.
#pragma once
#include <cstdio>

#include "algorithms/TimeControl.h"
#include "breakthrough/Breakthrough.h"
#include "breakthrough/Notation.h"

constexpr int kMessageSize = 256;
constexpr int kMaxTokens = 10;
constexpr int kTokenSize = 255;
constexpr int kNameSize = 256;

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

// The streams the client talks over; standard input, output and error unless a test or a
// fuzzer points them elsewhere.
extern FILE* client_in;
extern FILE* client_out;
extern FILE* client_err;

// Exit status when the server's input ends before the match is over.
constexpr int kExitInputClosed = 3;
// Exit status for a name that can never be recognised in a BEGIN line.
constexpr int kExitBadName = 2;
// The longest name that fits a BEGIN line ("BEGIN BREAKTHROUGH " + name + " " + a one-letter
// opponent) and its newline within the 254 characters one read takes.
constexpr int kMaxNameLength = kMessageSize - 3 - 19 - 2;

// Reads one line (at most 254 characters) into message and trims trailing white space,
// never the first character. At end of input it reports and ends the process, unless
// read_msg_eof_exits is false, when it returns false with an empty message.
bool read_msg();
extern bool read_msg_eof_exits;
// read_msg, then split message at spaces into tokens (at most 10 kept).
bool read_msg_and_tokenize();
// The move named by the 6-word MOVE line in tokens, applied to hsgs if it is legal there.
// Returns whether a move was applied.
bool apply_relayed_move();
void wait_for_start();
void next_move();
void print_and_recv_echo(const char* text);
void play_game();
// Empty when the name is usable, else the reason it can never be recognised in BEGIN.
const char* name_problem(const char* candidate);
// The whole program: set-up, the match, exit status.
int client_main(int argc, char** argv);
