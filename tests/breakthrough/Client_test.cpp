// The client's protocol functions in-process: line reading and trimming, tokenizing, the move
// notation both ways, relayed moves, echoes, names, and the match loop on scripted input.
#include "breakthrough/Client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/ClientSearch.h"
#include "support/positions.h"
#include "support/process.h"

namespace {

// The search the seated players share: small, so that next_move stays quick.
UCT* testSearch() {
  static UCT* search = make_client_search({/*iterations=*/-1, /*nodeLimit=*/3000}).release();
  return search;
}

std::string contents(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Searches append to nodes.out in the working directory.
class ClientTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    if (hsgs.numPlayers == 0) {
      hsgs.addPlayer(new BreakthroughPlayer(testSearch()));
      hsgs.addPlayer(new BreakthroughPlayer(testSearch()));
    }
    hsgs.Reset(0);
    message[0] = '\0';
    tokens_size = 0;
    snprintf(name, kNameSize, "X");
    opp_name[0] = '\0';
    my_player = current_player = -1;
    read_msg_eof_exits = true;
    opening_track = OpeningTrack();
    freshStreams();
    setInput("");
  }
  // New, empty output and error streams for the client, for each case of a table.
  void freshStreams() {
    if (out != nullptr) fclose(out);
    if (err != nullptr) fclose(err);
    out = tmpfile();
    err = tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    client_out = out;
    client_err = err;
  }
  void TearDown() override {
    client_in = stdin;
    client_out = stdout;
    client_err = stderr;
    if (in != nullptr) fclose(in);
    fclose(out);
    fclose(err);
    InTempDir::TearDown();
  }
  void setInput(const std::string& text) {
    if (in != nullptr) fclose(in);
    in = tmpfile();
    fwrite(text.data(), 1, text.size(), in);
    rewind(in);
    client_in = in;
  }
  std::string output() { return contents(out); }
  std::string errors() { return contents(err); }
  // The one move the client sent after its name, as seat 1: a step from rank 7 to rank 6.
  std::string seatOneMove() {
    const std::string o = output();
    EXPECT_EQ(o.substr(0, 8), "#name X\n");
    const std::string sent = o.substr(std::min<size_t>(8, o.size()));
    char f1, f2;
    int r1 = 0, r2 = 0;
    EXPECT_EQ(sscanf(sent.c_str(), "MOVE %c %d TO %c %d\n", &f1, &r1, &f2, &r2), 4) << sent;
    EXPECT_EQ(sent.empty() ? '\0' : sent.back(), '\n');
    EXPECT_EQ(r1, 7);
    EXPECT_EQ(r2, 6);
    return sent;
  }

  FILE* in = nullptr;
  FILE* out = nullptr;
  FILE* err = nullptr;
};

// ---- reading lines ----

TEST_F(ClientTest, ReadMsgTrimsTrailingWhiteSpaceButNeverTheFirstCharacter) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"hello   \n", "hello"},
      {"hello\t\t\n", "hello"},
      {"hello\r\n", "hello"},
      {"a \t\r \x0b\x0c\n", "a"},
      {"  lead and inner  spaces \n", "  lead and inner  spaces"},
      {"\tword\n", "\tword"},
      {"   \n", " "},  // white space only: the first character stays
      {"\t \r\n", "\t"},
      {"\n", "\n"},  // an empty line keeps its newline
      {"no newline", "no newline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    setInput(c.input);
    EXPECT_TRUE(read_msg());
    EXPECT_STREQ(message, c.expected);
  }
}

TEST_F(ClientTest, LinesAreReadWholeAndOverLongOnesDropped) {
  const std::string longer(300, 'a'), longest(65536, 'k'), over(65537, 'd');
  setInput(longer + "\n" + longest + "\n" + over + "MOVE a 7 TO a 6\n" + over + "\nnext\n");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(read_msg());
    lines.push_back(message);
  }
  // The over-long lines are gone whole, the move at the end of one of them too.
  EXPECT_EQ(lines, (std::vector<std::string>{longer, longest, "next"}));
  const std::string dropped = "Discarded a line of more than 65536 characters from the server.\n";
  EXPECT_EQ(errors(), dropped + dropped);
}

TEST_F(ClientTest, ReadMsgAtEndOfInput) {
  setInput("only\n");
  read_msg_eof_exits = false;
  EXPECT_TRUE(read_msg());
  EXPECT_FALSE(read_msg());
  EXPECT_STREQ(message, "");
  EXPECT_EQ(errors(), "");

  read_msg_eof_exits = true;
  fflush(err);
  EXPECT_EXIT(read_msg(), ::testing::ExitedWithCode(kExitInputClosed), "");
  // The child wrote through the shared file: one diagnostic.
  const std::string e = errors();
  EXPECT_EQ(e.find("Input from the server ended"), 0u) << e;
  EXPECT_EQ(e.find('\n'), e.size() - 1) << e;
}

TEST_F(ClientTest, Tokenizing) {
  struct Case {
    std::string input;
    std::vector<std::string> words;
  };
  const std::string longWord(65536, 'w');
  const Case cases[] = {
      {"MOVE a 2 TO a 3\n", {"MOVE", "a", "2", "TO", "a", "3"}},
      {"   BEGIN    BREAKTHROUGH  x y   \n", {"BEGIN", "BREAKTHROUGH", "x", "y"}},
      {"a\tb c\n", {"a\tb", "c"}},  // tabs are not separators
      {"1 2 3 4 5 6 7 8 9 10 11 12\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {longWord + "\n", {longWord}},
      {"\n", {"\n"}},  // the kept newline is a word of its own
      {"   \n", {}},
      {"FINAL X BEATS\r\n", {"FINAL", "X", "BEATS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    setInput(c.input);
    tokens_size = 99;
    EXPECT_TRUE(read_msg_and_tokenize());
    ASSERT_EQ(tokens_size, static_cast<int>(c.words.size()));
    for (int i = 0; i < tokens_size; i++) EXPECT_EQ(tokens[i], c.words[static_cast<size_t>(i)]);
  }
}

TEST_F(ClientTest, TokenizingKeepsTheMessageWhole) {
  setInput("MOVE b 2 TO b 3  \n");
  read_msg_and_tokenize();
  EXPECT_STREQ(message, "MOVE b 2 TO b 3");
}

// Plays the legal move from -> to of its position.
class ScriptedPlayer : public Player {
 public:
  ScriptedPlayer() : Player(nullptr) {}
  _Move* Play() override {
    return static_cast<BreakthroughGameState*>(gameState)->findLegalMove(from, to);
  }
  int from = 0, to = 0;
};

TEST_F(ClientTest, NextMoveWritesTheServersNotation) {
  struct Case {
    bool opening;  // else seat 1 alone on h8 against a seat 0 piece on a1
    int from, to;
    const char* text;
  };
  const Case cases[] = {
      {true, 8, 16, "MOVE a 2 TO a 3"},   {true, 12, 20, "MOVE e 2 TO e 3"},
      {true, 12, 21, "MOVE e 2 TO f 3"},  {true, 15, 22, "MOVE h 2 TO g 3"},
      {false, 63, 55, "MOVE h 8 TO h 7"}, {false, 63, 54, "MOVE h 8 TO g 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    hsgs.Reset(0);
    if (!c.opening) setPosition(hsgs, {0}, {63}, 1);
    const int seat = hsgs.turn;
    ScriptedPlayer scripted;
    scripted.setGameState(&hsgs);
    scripted.from = c.from;
    scripted.to = c.to;
    Player* seated = hsgs.players[seat];
    hsgs.players[seat] = &scripted;
    next_move();
    hsgs.players[seat] = seated;
    EXPECT_STREQ(next_move_cache, c.text);
    // Applied to the client's board.
    EXPECT_EQ(hsgs.board[c.from], 0);
    EXPECT_EQ(hsgs.board[c.to], seat + 1);
    EXPECT_EQ(hsgs.turn, 1 - seat);
    EXPECT_EQ(output(), "");  // next_move itself writes nothing
  }
}

TEST_F(ClientTest, NextMoveWithoutAMoveEndsTheClient) {
  // On the heap: the exit frees the position's players.
  ScriptedPlayer* scripted = new ScriptedPlayer;
  scripted->setGameState(&hsgs);
  scripted->from = scripted->to = 8;  // no move: the player gives none
  Player* seated = hsgs.players[0];
  hsgs.players[0] = scripted;
  fflush(err);
  EXPECT_EXIT(next_move(), ::testing::ExitedWithCode(kExitNoMove), "");
  hsgs.players[0] = seated;
  delete scripted;
  EXPECT_EQ(errors(), "The search found no move to play.\n");
  EXPECT_EQ(output(), "");
}

TEST_F(ClientTest, NextMoveFromTheOpeningIsLegalAndApplied) {
  srandom(5);
  next_move();
  char f1, f2;
  int r1, r2;
  ASSERT_EQ(sscanf(next_move_cache, "MOVE %c %d TO %c %d", &f1, &r1, &f2, &r2), 4);
  const int from = (f1 - 'a') + 8 * (r1 - 1), to = (f2 - 'a') + 8 * (r2 - 1);
  EXPECT_EQ(r1, 2);
  EXPECT_EQ(r2, 3);
  EXPECT_LE(f2 - f1, 1);
  EXPECT_GE(f2 - f1, -1);
  EXPECT_EQ(hsgs.board[from], 0);
  EXPECT_EQ(hsgs.board[to], 1);
  EXPECT_EQ(hsgs.turn, 1);
}

// ---- relayed moves ----

TEST_F(ClientTest, RelayedMoves) {
  struct Case {
    const char* line;
    bool applied;
    int from, to;
  };
  const Case cases[] = {
      {"MOVE b 2 TO b 3", true, 9, 17},
      {"MOVE B 2 TO b 3", true, 9, 17},
      {"MOVE b 2 TO B 3", true, 9, 17},
      {"MOVE b 2 TO c 3", true, 9, 18},
      {"MOVE b 2 XX b 3", true, 9, 17},                  // the fourth word is not checked
      {"MOVE b 2 TO b 4", false, 0, 0},                  // not a legal move
      {"MOVE b 1 TO b 2", false, 0, 0},                  // blocked by its own piece
      {"MOVE b 7 TO b 6", false, 0, 0},                  // the other side's piece
      {"MOVE a 536870914 TO a 536870915", false, 0, 0},  // a2 -> a3 if ranks wrapped
      {"MOVE a 99999999999 TO a 3", false, 0, 0},
      // Only exactly a file and a rank of the board name a square: these were once read
      // as b2, e2 (rank 2 after a 32-bit wrap), e2 and a2 (the letter after h).
      {"MOVE bx 2 TO bee 3", false, 0, 0},
      {"MOVE e 4294967298 TO e 3", false, 0, 0},
      {"MOVE elephant 2x TO e 3", false, 0, 0},
      {"MOVE i 1 TO a 3", false, 0, 0},
      {"MOVE b +2 TO b 3", false, 0, 0},
      {"MOVE b 02 TO b 3", false, 0, 0},
      {"MOVE b 2 TO b 3x", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    hsgs.Reset(0);
    setInput(std::string(c.line) + "\n");
    read_msg_and_tokenize();
    ASSERT_EQ(tokens_size, 6);
    int board[64];
    memcpy(board, hsgs.board, sizeof board);
    EXPECT_EQ(apply_relayed_move(), c.applied);
    if (c.applied) {
      EXPECT_EQ(hsgs.board[c.from], 0);
      EXPECT_EQ(hsgs.board[c.to], 1);
      EXPECT_EQ(hsgs.turn, 1);
    } else {
      EXPECT_EQ(memcmp(board, hsgs.board, sizeof board), 0);
      EXPECT_EQ(hsgs.turn, 0);
    }
  }
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(output(), "");
}

// ---- echo ----

TEST_F(ClientTest, EchoIsComparedAfterTrimming) {
  struct Case {
    const char* echo;
    const char* diagnostic;
  };
  const Case cases[] = {
      {"MOVE a 2 TO a 3\n", ""},
      {"MOVE a 2 TO a 3  \t\r\n", ""},
      {"MOVE a 2 TO a 4\n", "Expected echo of 'MOVE a 2 TO a 3'. Received 'MOVE a 2 TO a 4'\n"},
      {"MOVE a 2  TO a 3\n", "Expected echo of 'MOVE a 2 TO a 3'. Received 'MOVE a 2  TO a 3'\n"},
      {"\n", "Expected echo of 'MOVE a 2 TO a 3'. Received '\n'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.echo);
    freshStreams();
    setInput(c.echo);
    print_and_recv_echo("MOVE a 2 TO a 3");
    EXPECT_EQ(output(), "MOVE a 2 TO a 3\n");
    EXPECT_EQ(errors(), c.diagnostic);
  }
}

// ---- names ----

TEST_F(ClientTest, NameProblems) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case cases[] = {
      {"Vodovorev12", true},
      {std::string(233, 'n'), true},
      // The longest that fits a BEGIN line of 65536 characters with a one-letter opponent.
      {std::string(65515, 'n'), true},
      {std::string(65516, 'n'), false},
      {"\xd0\x92\xd0\xbe\xd0\xb4\xd0\xb0", true},  // bytes above 127
      {"", false},
      {"two words", false},
      {"tab\there", false},
      {"new\nline", false},
      {"trailing ", false},
      {"bell\x07", false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_problem(c.name.c_str())[0] == '\0', c.usable);
  }
}

TEST_F(ClientTest, BadNameEndsBeforeAnythingIsWritten) {
  const int players = hsgs.numPlayers;
  std::string arg = "has space";
  char prog[] = "vodovorev";
  char* argv[] = {prog, arg.data(), nullptr};
  EXPECT_EQ(client_main(2, argv), kExitBadName);
  EXPECT_EQ(output(), "");
  EXPECT_NE(errors(), "");
  EXPECT_EQ(hsgs.numPlayers, players);  // nothing was set up
}

// A first argument of two dashes is answered or refused before anything is set up.
TEST_F(ClientTest, FirstArgumentsOfTwoDashes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string refusal =
      "' is not a name: options come after the name. Run vodovorev "
      "--help for the usage.\n";
  const Case cases[] = {
      {{"--help"}, 0, client_usage(), ""},
      {{"--help", "Vod", "--nodes", "x"}, 0, client_usage(), ""},
      {{"--version"}, 0, "vodovorev 9.8 (commit c0ffee)\n", ""},
      {{"--nodes", "100"}, kExitBadName, "", "vodovorev: '--nodes" + refusal},
      {{"--"}, kExitBadName, "", "vodovorev: '--" + refusal},
      {{"--Help"}, kExitBadName, "", "vodovorev: '--Help" + refusal},
  };
  const int players = hsgs.numPlayers;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    freshStreams();
    std::vector<std::string> words = c.args;
    std::vector<char*> argv = {const_cast<char*>("vodovorev")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    EXPECT_EQ(client_main(static_cast<int>(argv.size()) - 1, argv.data(), "9.8 (commit c0ffee)"),
              c.status);
    EXPECT_EQ(output(), c.out);
    EXPECT_EQ(errors(), c.err);
    EXPECT_EQ(hsgs.numPlayers, players);
  }
}

TEST_F(ClientTest, UsageNamesEveryOptionAndExitStatus) {
  const std::string usage = client_usage();
  EXPECT_EQ(usage.rfind("Usage: vodovorev [NAME [OPTION ...]]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find(search_options_usage()), std::string::npos) << usage;
  for (const char* option : {"--help", "--version"}) {
    EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  // "Exit status: 0 after FINAL; 1 when ...".
  for (int status : {0, 1, kExitBadName, kExitInputClosed, kExitOutputFailed, kExitNoMove}) {
    const std::string n = std::to_string(status);
    EXPECT_TRUE(usage.find(": " + n + " ") != std::string::npos ||
                usage.find("; " + n + " ") != std::string::npos)
        << status;
  }
}

// ---- the match loop on scripted input ----

TEST_F(ClientTest, FinalOutcomes) {
  struct Case {
    const char* begin;
    const char* final;
    const char* expected;
  };
  const Case cases[] = {
      {"BEGIN BREAKTHROUGH Y X", "FINAL X BEATS Y", "I, X, have won!\n"},
      {"BEGIN BREAKTHROUGH Y X", "FINAL Y BEATS X", "I, X, have lost.\n"},
      {"BEGIN BREAKTHROUGH Y X", "FINAL Z BEATS X",
       "Did not find expected players in FINAL command.\nFound 'Z' and 'X'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL Z BEATS X'\n"},
      {"BEGIN BREAKTHROUGH Y X", "FINAL X BEATS X",
       "Did not find expected players in FINAL command.\nFound 'X' and 'X'.\n"
       "Expected 'X' and 'Y'.\nReceived message 'FINAL X BEATS X'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.final);
    fclose(err);
    err = tmpfile();
    client_err = err;
    hsgs.Reset(0);
    setInput(std::string(c.begin) + "\n" + c.final + "\n");
    play_game();
    EXPECT_EQ(my_player, 1);
    EXPECT_STREQ(opp_name, "Y");
    EXPECT_EQ(errors(), c.expected);
  }
}

// A name in both places takes seat 0: the client moves first, without reading.
TEST_F(ClientTest, SameNameTwiceTakesSeatZero) {
  setInput("BEGIN BREAKTHROUGH X X\nbad echo\nFINAL X BEATS X\n");
  srandom(4);
  play_game();
  EXPECT_EQ(my_player, 0);
  EXPECT_STREQ(opp_name, "X");
  const std::string o = output();
  ASSERT_EQ(o.substr(0, 13), "#name X\nMOVE ") << o;
  const std::string sent = o.substr(8, o.size() - 9);
  EXPECT_EQ(errors(), "Expected echo of '" + sent + "'. Received 'bad echo'\nI, X, have won!\n");
}

TEST_F(ClientTest, LoopSkipsLinesBeforeBeginAndReportsUnknownCommands) {
  setInput(
      "hello\nBEGIN BREAKTHROUGH Y\nBEGIN BREAKTHROUGH Y X Z\nBEGIN CHESS Y X\n"
      "begin BREAKTHROUGH Y X\nBEGIN BREAKTHROUGH Y X\n"
      "FINAL X BEATS\nFINAL X WINS Y\n\nMOVE a 7 TO a 6 now\nmove b 7 TO b 6\n   \n"
      "FINAL X BEATS Y\n");
  play_game();
  EXPECT_EQ(output(), "#name X\n");
  EXPECT_EQ(errors(),
            "Unknown command of 'FINAL X BEATS' from the server\n"
            "Unknown command of 'FINAL X WINS Y' from the server\n"
            "Unknown command of '\n' from the server\n"
            "Unknown command of 'MOVE a 7 TO a 6 now' from the server\n"
            "Unknown command of 'move b 7 TO b 6' from the server\n"
            "Unknown command of ' ' from the server\n"
            "I, X, have won!\n");
  EXPECT_EQ(hsgs.turn, 0);  // no move was applied
}

TEST_F(ClientTest, NameMissingFromBeginQuits) {
  setInput("BEGIN BREAKTHROUGH A B\n");
  fflush(out);
  fflush(err);
  EXPECT_EXIT(play_game(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(output(), "#name X\n#quit\n");
  EXPECT_EQ(errors(),
            "Did not find 'X', my name, in the BEGIN BREAKTHROUGH command.\n"
            "Found 'A' and 'B' as player names.\n"
            "Received message 'BEGIN BREAKTHROUGH A B'\n");
}

TEST_F(ClientTest, EndOfInputAtEachStageGivesOneDiagnostic) {
  struct Case {
    const char* input;
    const char* waiting;
  };
  const Case cases[] = {
      {"", "the BEGIN line"},
      {"hello\nBEGIN BREAKTHROUGH X\n", "the BEGIN line"},
      {"BEGIN BREAKTHROUGH Y X\n", "the opponent's move"},
      {"BEGIN BREAKTHROUGH Y X\nMOVE b 2 TO b 3\n", "the echo of my move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    fclose(err);
    err = tmpfile();
    client_err = err;
    hsgs.Reset(0);
    setInput(c.input);
    fflush(out);
    EXPECT_EXIT(play_game(), ::testing::ExitedWithCode(kExitInputClosed), "");
    EXPECT_EQ(errors(),
              std::string("Input from the server ended while waiting for ") + c.waiting + ".\n");
  }
}

// The opponent's relayed move wins on the client's board: no search; lines other than FINAL
// draw the diagnostic, MOVE lines change nothing.
TEST_F(ClientTest, DecidingRelayedMoveLeavesTheClientWaitingForFinal) {
  // Seat 0 (Y) has a piece on a7 with a8 free; the client is seat 1.
  setPosition(hsgs, {48, 1, 2}, {62, 55, 52}, 0);
  setInput(
      "BEGIN BREAKTHROUGH Y X\nMOVE a 7 TO a 8\nMOVE h 7 TO h 6\nhello\nMOVE g 8 TO g 7\n"
      "FINAL Y BEATS X\n");
  play_game();
  EXPECT_TRUE(hsgs.Done());
  EXPECT_EQ(hsgs.board[56], 1);
  EXPECT_EQ(hsgs.board[55], 2);  // the ignored move
  EXPECT_EQ(output(), "#name X\n");
  EXPECT_EQ(errors(),
            "Ignored the move 'MOVE h 7 TO h 6' from the server: it is no legal move of my "
            "opponent here, so my opponent passes.\n"
            "Unknown command of 'hello' from the server\n"
            "Ignored the move 'MOVE g 8 TO g 7' from the server: it is no legal move of my "
            "opponent here, so my opponent passes.\n"
            "I, X, have lost.\n");
  EXPECT_EQ(hsgs.Winner(), 0);  // no pass on a decided board
}

// A whole exchange: the client as seat 1 answers a relayed move with one of its own.
TEST_F(ClientTest, LoopAnswersARelayedMove) {
  setInput("BEGIN BREAKTHROUGH Y X\nMOVE B 2 TO b 3\nwrong echo\nFINAL X BEATS Y\n");
  srandom(2);
  play_game();
  const std::string sent = seatOneMove();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(hsgs.board[17], 1);  // the relayed move
  EXPECT_EQ(hsgs.board[9], 0);
  EXPECT_EQ(hsgs.turn, 0);  // and the client's own
  EXPECT_EQ(errors(), "Expected echo of '" + sent.substr(0, sent.size() - 1) +
                          "'. Received 'wrong echo'\nI, X, have won!\n");
}

// The opponent loses during the client's turn: FINAL comes where the echo would.
TEST_F(ClientTest, FinalInPlaceOfTheEchoEndsTheMatch) {
  setInput("BEGIN BREAKTHROUGH X Y\nFINAL X BEATS Y\nMOVE a 7 TO a 6\n");
  srandom(3);
  play_game();
  EXPECT_EQ(errors(), "I, X, have won!\n");
  const std::string o = output();
  EXPECT_EQ(o.substr(0, 13), "#name X\nMOVE ") << o;
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 2) << o;  // the name and one move
}

// A relayed move that cannot be applied is the opponent's pass: the client then searches
// and moves for its own side, seat 1 here, whose pieces start on ranks 7 and 8.
TEST_F(ClientTest, UnappliableRelayedMoveIsAPass) {
  setInput("BEGIN BREAKTHROUGH Y X\nMOVE b 2 TO b 4\necho\nFINAL X BEATS Y\n");
  srandom(2);
  play_game();
  const std::string sent = seatOneMove();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(hsgs.board[9], 1);  // seat 0's pieces did not move
  EXPECT_EQ(hsgs.turn, 0);      // seat 1 moved once
  EXPECT_EQ(errors(),
            "Ignored the move 'MOVE b 2 TO b 4' from the server: it is no legal move of my "
            "opponent here, so my opponent passes.\n"
            "Expected echo of '" +
                sent.substr(0, sent.size() - 1) + "'. Received 'echo'\nI, X, have won!\n");
}

// The lines the client wrote after its name; the searches it made, as nodes.out counts them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// While the game follows the opening the client plays the line's next move for its side
// without a search; once the opponent leaves it (or passes), or the line is played out, it
// searches.
TEST_F(ClientTest, TheOpeningIsPlayedWhileTheGameFollowsIt) {
  const std::vector<std::string> line = {"f2e3", "c7d6", "e3e4", "d6d5"};
  const struct {
    const char* what;
    std::vector<std::string> opening;
    std::string input;                // after BEGIN
    int seat;                         // the client's
    std::vector<std::string> played;  // the client's moves from the opening; then one searched
    int searches;
  } cases[] = {
      {"first, the opponent leaves with the line's rest to come",
       {"f2e3", "c7d6", "e3e4", "d6d5", "b2b3"},
       "MOVE f 2 TO e 3\nMOVE c 7 TO d 6\nMOVE e 3 TO e 4\nMOVE a 7 TO a 6\necho\n",
       0,
       {"MOVE f 2 TO e 3", "MOVE e 3 TO e 4"},
       1},
      {"first, the line is played out",
       {"f2e3", "c7d6"},
       "MOVE f 2 TO e 3\nMOVE c 7 TO d 6\necho\n",
       0,
       {"MOVE f 2 TO e 3"},
       1},
      {"second, the whole line",
       line,
       "MOVE f 2 TO e 3\nMOVE c 7 TO d 6\nMOVE e 3 TO e 4\nMOVE d 6 TO d 5\n",
       1,
       {"MOVE c 7 TO d 6", "MOVE d 6 TO d 5"},
       0},
      {"second, the opponent leaves at once", line, "MOVE a 2 TO a 3\necho\n", 1, {}, 1},
      {"second, the opponent passes", line, "MOVE f 2 TO e 4\necho\n", 1, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hsgs.Reset(0);
    freshStreams();
    std::remove("nodes.out");
    opening_track = OpeningTrack(c.opening);
    setInput(std::string(c.seat == 0 ? "BEGIN BREAKTHROUGH X Y\n" : "BEGIN BREAKTHROUGH Y X\n") +
             c.input + "FINAL X BEATS Y\n");
    play_game();
    const std::vector<std::string> sent = linesOf(output());
    ASSERT_EQ(sent.size(), 1 + c.played.size() + (c.searches > 0 ? 1 : 0)) << output();
    EXPECT_EQ(sent[0], "#name X");
    for (size_t k = 0; k < c.played.size(); k++) EXPECT_EQ(sent[1 + k], c.played[k]);
    EXPECT_EQ(linesOf(fileText("nodes.out")).size(), static_cast<size_t>(c.searches));
  }
}

// On a clock every move of the client's own is charged, from the opening too, and gains the
// increment, the base coming again after each period; the searches get their share of it.
TEST_F(ClientTest, TheClockChargesEveryMoveOfTheClientsOwn) {
  const struct {
    const char* what;
    std::vector<std::string> opening;
    std::string input;  // after BEGIN
    int seat;           // the client's
    int moves, searches;
  } cases[] = {
      {"first, a search every move",
       {},
       "echo\nMOVE a 7 TO a 6\necho\nMOVE b 7 TO b 6\necho\n",
       0,
       3,
       3},
      {"first, two moves of the opening, then a search",
       {"f2e3", "c7d6", "e3e4"},
       "MOVE f 2 TO e 3\nMOVE c 7 TO d 6\nMOVE e 3 TO e 4\nMOVE a 7 TO a 6\necho\n",
       0,
       3,
       1},
      {"second", {}, "MOVE a 2 TO a 3\necho\nMOVE b 2 TO b 3\necho\n", 1, 2, 2},
  };
  const ClockSettings settings{/*gameTimeMs=*/1000, /*incrementMs=*/50, /*movesToGo=*/2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hsgs.Reset(0);
    freshStreams();
    std::remove("nodes.out");
    opening_track = OpeningTrack(c.opening);
    set_client_clock(settings, testSearch());
    setInput(std::string(c.seat == 0 ? "BEGIN BREAKTHROUGH X Y\n" : "BEGIN BREAKTHROUGH Y X\n") +
             c.input + "FINAL X BEATS Y\n");
    const SearchClock::time_point before = SearchClock::now();
    play_game();
    const ClockTime elapsed = std::chrono::duration_cast<ClockTime>(SearchClock::now() - before);
    const GameClock& clock = client_clock();
    EXPECT_EQ(clock.movesPlayed(), c.moves);
    EXPECT_EQ(clock.movesLeftInPeriod(), 2 - c.moves % 2);
    // What the clock would hold had the moves taken no time at all.
    const ClockTime untouched =
        std::chrono::milliseconds(1000 + 50 * c.moves + 1000 * (c.moves / 2));
    EXPECT_LT(clock.left(), untouched);
    EXPECT_GE(clock.left(), untouched - elapsed);
    EXPECT_EQ(linesOf(fileText("nodes.out")).size(), static_cast<size_t>(c.searches));
    EXPECT_TRUE(testSearch()->moveTimeSet);
    EXPECT_EQ(testSearch()->moveAskedAt, &turn_started);
    set_client_clock(ClockSettings(), nullptr);
    testSearch()->moveTimeSet = false;
  }
}

TEST_F(ClientTest, UnwritableOutputEndsTheClient) {
  FILE* full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  client_out = full;
  setInput("BEGIN BREAKTHROUGH X Y\n");
  fflush(err);
  EXPECT_EXIT(play_game(), ::testing::ExitedWithCode(kExitOutputFailed), "");
  EXPECT_EQ(errors(), "Cannot write to the server: No space left on device.\n");
  client_out = out;
  fclose(full);
}

}  // namespace
