// bt-report's program over results files: the summary the referee prints, the HTML report
// and the games that have no record.
#pragma once
#include <cstdio>

// bt-report RESULTS.jsonl... [-o FILE.html] [--pgnout FILE.pgn]: prints the summary of the
// merged games, with the SPRT of the match the records name, writes the HTML report with -o
// and the games in PGN with --pgnout, then names the games of the match that have no record.
// Exit statuses: 0; 1 when the files hold no game or the summary, report or PGN cannot be
// written; 2 for a bad command line, or files that cannot be read
// or do not make one match (no summary then); 3 when games are missing (unless the match's
// SPRT decided it).
int report_main(int argc, const char* const* argv, FILE* out, FILE* err);
