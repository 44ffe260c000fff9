// The tiny counting game lives in its header.
#include "support/test_game.h"
