// Square and move notation shared by every program: squares as "e2", moves in the tools' form
// "f2e3" and in the server's form "MOVE e 2 TO e 3", and the words of a protocol line.
#pragma once
#include <string>
#include <vector>

#include "breakthrough/rules/Position.h"

// "b2" for square 9. The square must be on the board.
std::string square_text(int square);
// The square of a file letter (a-h, either case) and a rank digit (1-8); -1 for anything else.
int parse_square(char file, char rank);

// "f2e3": source and destination squares, each as square_text writes it.
std::string move_text(int from, int to);
// Reads move_text's form (file letters in either case). False with from = to = -1 when the
// text is not such a move.
bool parse_move_text(const std::string& text, int& from, int& to);

// "MOVE a 2 TO a 3" for squares 8 and 16. Both squares must be on the board.
std::string format_move_line(int from, int to);
// The strict reading of a move line: "MOVE f r TO f r" with one-letter files (a-h, either
// case) and one-digit ranks (1-8), words separated by runs of spaces, trailing white space
// allowed. False with from = to = -1 when the line is not such a move.
bool parse_move_line(const std::string& line, int& from, int& to);
// The square of a file word and a rank word, as parse_move_line reads them: exactly one
// letter a-h (either case) and exactly one digit 1-8; -1 for anything else.
int square_from_words(const std::string& file, const std::string& rank);

// Removes trailing white space (a carriage return included).
std::string trim_right(const std::string& line);
// Words separated by runs of spaces; tabs and other characters belong to the words.
std::vector<std::string> split_words(const std::string& line);

// Applies moves in move_text's form, in order, to the position. On failure returns false
// with the offending text in bad; the moves before it stay applied.
bool apply_move_texts(BreakthroughPosition& state, const std::vector<std::string>& moves,
                      std::string& bad);

// The 64 characters of position's board, square a1 first: '.' empty, 'w' a piece of seat 0,
// 'b' one of seat 1.
std::string board_text(const BreakthroughPosition& p);
// The position with board's pieces (board_text's form; each seat's pieces indexed in square
// order) and turn (0 or 1) to move; false for another board text or more than 16 pieces a side.
bool position_from_board(const std::string& board, int turn, BreakthroughPosition& p);
