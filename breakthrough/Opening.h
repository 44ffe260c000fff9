// Openings: lines of moves from the start of a game in the tools' notation, checked with the
// rules, for the client to follow and for the referee to hand out.
#pragma once
#include <string>
#include <vector>

// Reads an opening from its moves, one word each in move_text's form ("f2e3", file letters in
// either case), seat 0's first. Each must be legal after the ones before it, and none may end
// the game: an opening leaves a game to play. On success moves holds the words as move_text
// writes them (lower case); false with the reason in why ("move 3 'a2a5' is not legal there"),
// moves then empty. No words at all is refused too.
bool parse_opening(const std::vector<std::string>& words, std::vector<std::string>& moves,
                   std::string& why);

// The words of text between commas, empty ones kept ("a,,b" has three): the client's and the
// engine commands' form of an opening.
std::vector<std::string> split_commas(const std::string& text);
// The moves joined by commas: "f2e3,c7d6".
std::string join_commas(const std::vector<std::string>& moves);
