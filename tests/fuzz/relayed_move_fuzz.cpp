// A relayed MOVE line of any words against a position reached by moves the input picks: the
// position stays consistent, is unchanged when no legal move matches, and otherwise holds
// exactly the legal move with the named squares.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "breakthrough/Client.h"
#include "position_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_setup(hsgs);
  // The first byte says how many of the following bytes pick opening moves.
  size_t plies = data[0] % 40, i = 1;
  for (; i < size && plies > 0; i++, plies--) play_indexed_move(hsgs, data[i], nullptr);
  FILE* in = fmemopen(const_cast<uint8_t*>(data + i), size - i, "r");
  if (in == nullptr) return 0;
  client_in = in;
  read_msg_eof_exits = false;
  while (read_msg_and_tokenize()) {
    if (tokens_size != 6 || strcmp(tokens[0], "MOVE") != 0) continue;
    const BreakthroughPosition before = snapshot(hsgs);
    const long long from = square_from_words(tokens[1], tokens[2]);
    const long long to = square_from_words(tokens[4], tokens[5]);
    BreakthroughMove* legal = nullptr;
    _Move* list = hsgs.getMoves();
    for (_Move* m = list; m != nullptr; m = m->nextMove) {
      BreakthroughMove* b = static_cast<BreakthroughMove*>(m);
      if (legal == nullptr && b->from == from && b->to == to)
        legal = static_cast<BreakthroughMove*>(b->clone());
    }
    hsgs.freeMove(list);
    const bool applied = apply_relayed_move();
    if (applied != (legal != nullptr)) fuzz_fail("applied a move that is not legal, or missed one");
    if (!applied && snapshot(hsgs) != before) fuzz_fail("no match, yet the position changed");
    if (applied) {
      check_invariants(hsgs);
      hsgs.UndoMove(legal);
      if (snapshot(hsgs) != before) fuzz_fail("the applied move was not the legal one");
      hsgs.ApplyMove(legal);
    }
    delete legal;
  }
  fclose(in);
  client_in = stdin;
  return 0;
}
