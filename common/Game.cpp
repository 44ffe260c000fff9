// Game driver: the play loop, move log and score tally.
#include "common/Game.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "utils/files.h"

void appendToLog(const char* file, const char* text) {
  // Never through a link: one planted at the name would have the log written into a file
  // nobody gave. A FIFO without a reader is skipped rather than waited for.
  const int fd = open_append_no_follow(file);
  if (fd < 0) {
    struct stat st;
    // errno is tested before lstat can overwrite it. ELOOP can also come from links in the
    // directories of the path, so lstat confirms that the name itself is a link.
    if (errno != ELOOP || lstat(file, &st) != 0 || !S_ISLNK(st.st_mode)) return;
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock(mutex);
    // insert reports true only for a name not seen before, which gives one message per file. The
    // set is shared by all threads, hence the lock.
    if (reported.insert(file).second) {
      fprintf(stderr, "The log %s is a symbolic link: it is not followed, and not written.\n",
              file);
      fflush(stderr);
    }
    return;
  }
  // A write that fails (a full disk, a file-size limit) leaves no cut line behind.
  append_whole(fd, text);
  close(fd);
}

Game::Game(GameState* s) {
  if (s == nullptr) {
    fprintf(stderr, "Error, gamestate passed into Game class is NULL\n");
  }
  players = new Player*[GameState::kMaxPlayers]();
  if (s != nullptr) {
    for (double& v : s->playerScores) v = 0.0;
    s->game = this;
  }
  gameState = s;
  appendToLog("moves.out", "*** new game started ***\n");
  appendToLog("nodes.out", "*** new game started ***\n");
}

Game::~Game() {
  // Only the array of pointers goes; the position deletes the players seated on it.
  delete[] players;
  clearHistory();
}

// The moves are deleted rather than given back with freeMove, so this works without a position,
// even when the destructor runs after the position is gone.
void Game::clearHistory() {
  while (!moveHistory.empty()) {
    delete moveHistory.back();
    moveHistory.pop_back();
  }
}

void Game::addPlayer(Player* p) {
  if (gameState == nullptr) {
    fprintf(stderr, "Error, cannot add a player: the game has no gamestate\n");
    return;
  }
  if (playerCount >= GameState::kMaxPlayers) {
    fprintf(stderr, "Error, cannot add a player: all %d seats are taken\n", GameState::kMaxPlayers);
    return;
  }
  // The position is asked first, and a refusal leaves the driver unchanged. Seat i must mean the
  // same player in both, since doOnePlay and scoreAll use one index for the two.
  if (!gameState->addPlayer(p)) return;
  players[playerCount] = p;
  playerCount++;
  p->setGameState(gameState);
  char line[512];
  snprintf(line, sizeof line, "*** Players %d added (type = %s) ***\n", playerCount, p->getName());
  appendToLog("moves.out", line);
  appendToLog("nodes.out", line);
}

void Game::scoreAll() {
  for (int i = 0; i < playerCount; i++) addScore(i, gameState->score(i));
}

void Game::doOnePlay() {
  if (Done()) return;
  Player* p = gameState->getNextPlayer();
  if (p == nullptr) {
    printf("Next Player is null!\n");
    return;
  }
  int seat = gameState->getPlayerNum(p);
  _Move* m = p->Play();
  // A player without an answer does not stall the game: the first legal move is played, and the
  // rest of the list returns to the pool.
  if (m == nullptr) {
    printf("Next Move is null!!\n");
    m = gameState->getMoves();
    if (m == nullptr) return;
    gameState->freeMove(m->nextMove);
    m->nextMove = nullptr;
  }
  gameState->ApplyMove(m);
  for (int i = 0; i < playerCount; i++) gameState->getPlayer(i)->Played(seat, m);
  char* entry = nullptr;
  size_t size = 0;
  // The entry is built in memory so that appendToLog gets it whole. fclose completes the buffer,
  // which must then be freed here.
  FILE* f = open_memstream(&entry, &size);
  if (f != nullptr) {
    fprintf(f, "%d:%s\t", seat, p->getName());
    m->Print(1, f);
    if (fclose(f) == 0) appendToLog("moves.out", entry);
    free(entry);
  }
  if (verbose) {
    printf("%d (%s) plays ", seat, p->getName());
    m->Print(0, stdout);
    printf("\n");
  }
  // A player may return a whole line. Only its first move was played and enters the history; the
  // tail goes back to the pool.
  gameState->freeMove(m->nextMove);
  m->nextMove = nullptr;
  moveHistory.push_back(m);
  if (Done()) scoreAll();
}

int Game::Play() {
  if (gameState == nullptr) {
    fprintf(stderr, "Error, cannot play: the game has no gamestate\n");
    return 0;
  }
  uint32_t plays = 0;
  while (!Done()) {
    // A turn counts even when doOnePlay returns without a move, so moveLimit also ends a game that
    // is stuck.
    plays++;
    doOnePlay();
    Print();
    if (plays >= moveLimit) break;
  }
  if (plays >= moveLimit) scoreAll();
  return 0;
}

void Game::Print() {
  if (gameState != nullptr) gameState->Print(0);
}

bool Game::Done() { return gameState == nullptr || gameState->Done(); }

int Game::Winner() const {
  int best = 0;
  for (int i = 1; i < playerCount; i++) {
    if (gameState->playerScores[i] > gameState->playerScores[best]) best = i;
  }
  return best;
}

// A shared top score is no win: with scores 1 and 1, Winner gives seat 0 but PlayerWon is false
// for both.
bool Game::PlayerWon(int seat) const {
  for (int i = 0; i < playerCount; i++) {
    if (i != seat && gameState->playerScores[i] >= gameState->playerScores[seat]) return false;
  }
  return true;
}

// Equal scores share a rank: 5, 3 and 3 give 0, 1 and 1.
int Game::Rank(int seat) {
  int rank = 0;
  for (int i = 0; i < playerCount; i++) {
    if (i != seat && gameState->playerScores[i] > gameState->playerScores[seat]) rank++;
  }
  return rank;
}

void Game::addScore(int seat, double v) {
  printf("Player %d got %1.0f\n", seat, v);
  gameState->playerScores[seat] += v;
  players[seat]->addScore(v);
}

void Game::Reset() {
  clearHistory();
  if (gameState == nullptr) return;
  // Only the position's tally is zeroed; the players, who were told each score through their own
  // addScore, are not told of the reset.
  for (int i = 0; i < playerCount; i++) gameState->playerScores[i] = 0.0;
}
