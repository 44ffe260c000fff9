// The board on an ANSI terminal: each square at line 2 + 2 * row and column 2 + 2 * file,
// the pieces in their seat's colour.
#pragma once
#include "breakthrough/rules/Position.h"

namespace display {
void setcolor(int colour, int attribute);
void topscr();
void clrscr();
void gotoxy(int x, int y);
// Clears the screen, draws the board and leaves the cursor below it; flushes standard output.
void print_board(const BreakthroughPosition& position);
}  // namespace display
