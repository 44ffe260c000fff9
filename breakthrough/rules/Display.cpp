// Terminal drawing of the board.
#include "breakthrough/rules/Display.h"

#include <cstdio>

namespace display {

// Draws by printing ANSI escape sequences (27 is ESC) to standard output, with cursor positions
// counted from 1.
void setcolor(int colour, int attribute) { printf("%c[%d;%dm", 27, attribute, colour); }

void topscr() { printf("%c[H", 27); }

void clrscr() { printf("%c[H%c[J", 27, 27); }

// The sequence takes the line first, hence y before x.
void gotoxy(int x, int y) { printf("%c[%d;%df", 27, y, x); }

void print_board(const BreakthroughPosition& position) {
  clrscr();
  for (int c = 0; c < 8; c++) {
    for (int r = 0; r < 8; r++) {
      gotoxy(2 + 2 * c, 2 + 2 * r);
      const int v = position.at(8 * r + c);
      putchar(v == 0 ? '.' : '0' + v);
    }
  }
  // ANSI 32 is green, 31 red.
  static const int kColour[2] = {32, 31};
  for (int k = 0; k < BreakthroughPosition::kPieces; k++) {
    for (int p = 0; p < 2; p++) {
      const int sq = position.square(p, k);
      // A captured piece's square is -1, which the cast makes huge, so one test covers both ends.
      if (static_cast<unsigned>(sq) >= 64U) continue;
      gotoxy(2 + 2 * (sq % 8), 2 + 2 * (sq / 8));
      setcolor(kColour[p], 1);
      putchar('1' + p);
      setcolor(0, 0);
    }
  }
  gotoxy(1, 20);
  putchar('\n');
  fflush(stdout);
}

}  // namespace display
