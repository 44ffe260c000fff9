// UCT search: selection, expansion, playouts, backup, move choice, naming and statistics.
#include "algorithms/UCT.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "algorithms/UCTChoice.h"
#include "algorithms/ucb.h"
#include "utils/fpUtil.h"
#include "utils/memory.h"

namespace {

std::string formatLabel(const char* fmt, int n, int s, double a, double b, int kind) {
  char buf[256];
  switch (kind) {
    case 0:
      snprintf(buf, sizeof buf, fmt, n, a);
      break;
    case 1:
      snprintf(buf, sizeof buf, fmt, n, a, b);
      break;
    default:
      snprintf(buf, sizeof buf, fmt, n, s, a, b);
      break;
  }
  return buf;
}

// The natural logarithm of a visit count, the very value std::log gives. A count grows by one
// at a time, so each count's logarithm is worked out once per process, on first need; the
// table is untouched (and takes no memory) beyond the largest count seen.
constexpr int32_t kLogTableSize = 1 << 21;
double logTable[kLogTableSize];
int32_t logFilled = 0;

void fillLogTable(int32_t upTo) {
  for (; logFilled <= upTo; logFilled++)
    logTable[logFilled] = std::log(static_cast<double>(logFilled));
}

double logVisits(int32_t visits) {
  if (visits < 0 || visits >= kLogTableSize) return std::log(static_cast<double>(visits));
  if (visits >= logFilled) fillLogTable(visits);
  return logTable[visits];
}

// The most applied moves a search may make under the current limits.
uint64_t searchBudget(int32_t iterations, uint64_t nodeLimit) {
  // An iteration makes at most one node, and one that applies no move makes none.
  return iterations == -1 ? nodeLimit : static_cast<uint64_t>(iterations);
}

// The nodes a block of blockClass holds: 1 to 8, then four sizes to each doubling (10, 12,
// 14, 16, 20, ...) up to 65536, so that a block outgrows its size by at most a quarter.
int blockSize(int blockClass) {
  if (blockClass < 8) return blockClass + 1;
  const int e = (blockClass - 8) / 4, m = (blockClass - 8) % 4;
  return (10 + 2 * m) << e;
}

// The class of the smallest block that holds count nodes.
int blockClassFor(int count) {
  if (count <= 8) return count <= 1 ? 0 : count - 1;
  // 8 << e < count <= 16 << e; the sizes of that doubling are 2 << e apart.
  const int e = 31 - __builtin_clz(static_cast<unsigned>(count - 1)) - 3;
  const int step = 2 << e;
  return 8 + 4 * e + (count - (8 << e) + step - 1) / step - 1;
}

// The class of the largest block that count nodes hold.
int blockClassWithin(int count) {
  const int k = blockClassFor(count);
  return blockSize(k) == count ? k : k - 1;
}

}  // namespace

// ---- construction and configuration ----

UCT::UCT(int N, int S, double C1, double C2, const char* text)
    : numIterations(N), switchIteration(S), c1(C1), c2(C2) {
  strncpy(label, text, kLabelLength);
  label[kLabelLength] = '\0';
  uctRandom.srand(static_cast<uint32_t>(time(nullptr)));
}

UCT::UCT(int N, double C)
    : UCT(N, -1, C, C, formatLabel("UCT_N-%d_C-%1.3f", N, 0, C, 0, 0).c_str()) {}

UCT::UCT(int N, double C1, double C2)
    : UCT(N, -1, C1, C2, formatLabel("UCT_N-%d_C1-%1.3f_C2-%1.3f", N, 0, C1, C2, 1).c_str()) {}

UCT::UCT(int N, int S, double C1, double C2)
    : UCT(N, S, C1, C2, formatLabel("UCT_N-%d_S-%d_C1-%1.3f_C2-%1.3f", N, S, C1, C2, 2).c_str()) {}

UCT::UCT(const char* text, int N, double C) : UCT(N, -1, C, C, text) {}

UCT::UCT(const UCT& other)
    : Algorithm(other),
      playoutModule(other.playoutModule),
      uctRandom(other.uctRandom),
      rootIndex(other.rootIndex),
      numIterations(other.numIterations),
      currentIteration(other.currentIteration),
      switchIteration(other.switchIteration),
      c1(other.c1),
      c2(other.c2),
      useGibbs(other.useGibbs),
      tree(other.tree),
      epsilon(other.epsilon),
      nodeCount(other.nodeCount),
      treeState(other.treeState),
      reuseFinals(other.reuseFinals),
      knownFinals(other.knownFinals) {
  memcpy(label, other.label, sizeof label);
  memcpy(freeBlocks, other.freeBlocks, sizeof freeBlocks);
  freeClasses = other.freeClasses;
  memcpy(finalValues, other.finalValues, sizeof finalValues);
}

void UCT::setEpsilonPlayout(double e) {
  epsilon = e;
  label[0] = e == 0.0 ? 'U' : 'u';
}

const char* UCT::getName() {
  std::ostringstream out;
  if (numIterations == -1) {
    out << "UCT_N-e" << nodeLimit;
  } else {
    out << "UCT_N-" << numIterations;
  }
  if (c1 == c2) {
    out << "_C-" << c1;
  } else {
    out << "_S-" << switchIteration << "_C1-" << c1 << "_C2-" << c2;
  }
  if (playoutModule != nullptr) out << "_PM-" << playoutModule->getModuleName();
  out << "_e-" << epsilon;
  name = out.str();
  return name.c_str();
}

// ---- the search ----

void UCT::StartTree(GameState* state) {
  FreeTree(state);
  rootIndex = 0;
  tree.push_back(UCTNode{});
  nodeCount = 1;
  treeState = state;
  for (int32_t& head : freeBlocks) head = -1;
  freeClasses = 0;
}

size_t UCT::reservedNodes() const {
  // Growing a big store by doubling would copy it and hold both copies at once; reserved room
  // that is never touched costs no memory.
  const uint64_t budget = searchBudget(numIterations, nodeLimit);
  const uint64_t share = physical_memory() / 4 / sizeof(UCTNode);
  const uint64_t room = std::max<uint64_t>(std::min<uint64_t>(budget, kPreparedNodes),
                                           std::min(budget + budget / 4, share));
  return static_cast<size_t>(room) + 1;
}

size_t UCT::preparedNodes() const {
  const uint64_t budget = searchBudget(numIterations, nodeLimit);
  return static_cast<size_t>(std::min<uint64_t>(budget, kPreparedNodes)) + 1;
}

void UCT::Prepare() {
  // Resizing writes every node once, so the pages of the store are the process's from now on.
  tree.reserve(reservedNodes());
  const size_t nodes = preparedNodes();
  if (tree.size() < nodes) {
    const std::vector<UCTNode> kept = tree;
    tree.resize(nodes);
    tree.assign(kept.begin(), kept.end());
  }
  // The root's visit count grows by one an iteration, up to one more than the iterations.
  fillLogTable(static_cast<int32_t>(std::min<size_t>(nodes, kLogTableSize - 1)));
}

returnValue* UCT::Play(GameState* state, Player* player) {
  // Step 1. A fresh search and a fresh root, in a store made ready for the budget.
  resetCounters(state);
  setSearchPlayer(state, player);
  tree.reserve(reservedNodes());
  StartTree(state);

  // Step 2. Iterate until the budget is spent or the deadline has passed. An iteration after
  // the first that applies no move was cut off at the root (game over, time or depth limit):
  // nothing can change any more, so stop rather than spin.
  for (int32_t i = 0;; i++) {
    iterationSearchLimit = i;
    if (numIterations == -1 ? nodesExpanded >= nodeLimit : i >= numIterations) break;
    if (deadlinePassed()) break;
    currentIteration = i;
    const uint64_t before = nodesExpanded;
    UCTOutcome outcome;
    runIteration(state, rootIndex, outcome);
    delete outcome.record;
    tree[rootIndex].visits++;
    if (numIterations == -1 && i > 0 && nodesExpanded == before) {
      iterationSearchLimit = i + 1;
      break;
    }
  }

  // Step 3. The most visited child; the earliest wins ties. A child without a node has no
  // visits, so it is chosen only when no child has any.
  const UCTNode& root = tree[rootIndex];
  returnValue* result;
  if (root.numChildren > 0) {
    int best = 0;
    for (int c = 1; c < root.childNodes; c++) {
      if (tree[root.children + c].visits > tree[root.children + best].visits) best = c;
    }
    const int node = childNode(rootIndex, best);
    _Move* move = state->getMoveFromCode(childCode(rootIndex, best));
    result = new minimaxval(tree[node].value, move->clone(state));
    state->freeMove(move);
  } else {
    // Never expanded: the first legal move (none once the game is over).
    _Move* list = state->getMoves();
    _Move* first = list != nullptr ? list->clone(state) : nullptr;
    state->freeMove(list);
    result = new minimaxval(0.0, first);
  }

  FreeTree(state);
  logNodes();
  return result;
}

void UCT::setSearchPlayer(GameState* state, Player* player) {
  searchPlayer = player;
  // The player evaluates its own position, so only a search of that one sees the values.
  reuseFinals = player != nullptr && player->gameState == state && player->fixedFinalValues();
}

// The players that leafValue values.
static size_t valuedPlayers(const GameState* state) {
  return static_cast<size_t>(state->numPlayers < GameState::kMaxPlayers ? state->numPlayers
                                                                        : GameState::kMaxPlayers);
}

void UCT::keepFinal(GameState* state, int n, const UCTOutcome& out) {
  const size_t players = valuedPlayers(state);
  int k = 0;
  while (k < knownFinals && memcmp(finalValues[k], out.values, sizeof(double) * players) != 0) {
    k++;
  }
  if (k == knownFinals) {
    if (knownFinals == kKnownFinals) return;
    memcpy(finalValues[k], out.values, sizeof(double) * players);
    knownFinals++;
  }
  tree[n].knownFinal = static_cast<int8_t>(k);
}

void UCT::leafValue(GameState* state, UCTOutcome& out) {
  const int players = static_cast<int>(valuedPlayers(state));
  for (int p = 0; p < players; p++) {
    out.values[p] = searchPlayer->cutoffEval(static_cast<unsigned int>(p));
  }
}

returnValue* UCT::GetValue(GameState* state) {
  UCTOutcome out;
  leafValue(state, out);
  maxnval* v = new maxnval;
  for (int p = 0; p < GameState::kMaxPlayers; p++) v->values[p] = out.values[p];
  return v;
}

returnValue* UCT::PlayUCTTree(GameState* state, int n) {
  UCTOutcome out;
  runIteration(state, n, out);
  if (out.record != nullptr) return out.record;
  maxnval* v = new maxnval;
  for (int p = 0; p < GameState::kMaxPlayers; p++) v->values[p] = out.values[p];
  return v;
}

void UCT::runIteration(GameState* state, int n, UCTOutcome& out) {
  played = 0;
  iterate(state, n, out);
  state->takeBackPlayed(played);
}

void UCT::iterate(GameState* state, int n, UCTOutcome& out) {
  // searchExpired is true at the end of the game too.
  if (searchExpired(state)) return leafValue(state, out);
  descend(state, n, out);
}

void UCT::descend(GameState* state, int n, UCTOutcome& out) {
  bool expanded = false;
  if (tree[n].numChildren == 0) {
    ExpandChildren(state, n);
    expanded = true;
    // An unfinished position without moves: value it as it stands.
    if (tree[n].numChildren == 0) return leafValue(state, out);
  }

  const int place = selectChild(state, n);
  const int c = childNode(n, place);
  // ApplyMove of the child's move, by its code; the iteration's one takeBackPlayed undoes it.
  nodesExpanded++;
  // The player who chose c, read while the position is n's.
  const int chooser = state->getNextPlayerNum();
  if (tree[c].knownFinal >= 0) {
    // A finished game valued before has the same values again: the move need not be played.
    memcpy(out.values, finalValues[tree[c].knownFinal], sizeof(double) * valuedPlayers(state));
  } else {
    currentDepth++;
    state->playCode(tree[c].code);
    played++;
    if (expanded) {
      if (playoutModule != nullptr)
        out.record = playoutModule->DoPlayout(state, searchPlayer, epsilon);
      if (out.record == nullptr) playout(state, out);
    } else if (searchExpired(state)) {
      // iterate's first step, here, so that a leaf costs no call
      leafValue(state, out);
      if (reuseFinals && state->Done()) keepFinal(state, c, out);
    } else {
      descend(state, c, out);
    }
    currentDepth--;
  }

  // Back up for the player who chose c; the order of operations is part of the result.
  const double x = out.getValue(chooser);
  UCTNode& child = tree[c];
  child.value = child.value * child.visits;
  child.value = child.value + x;
  child.visits = child.visits + 1;
  child.value = child.value / child.visits;
}

int UCT::selectChild(GameState* state, int n) {
  const int count = tree[n].numChildren;
  if (playoutModule != nullptr) {
    int best = 0;
    double bestValue = GetUCTVal(state, n, 0);
    for (int c = 1; c < count; c++) {
      const double v = GetUCTVal(state, n, c);
      if (approxGreater(v, bestValue)) {
        best = c;
        bestValue = v;
      }
    }
    return best;
  }
  // GetUCTVal without a module, with the constant and the parent's logarithm computed once:
  // neither depends on the child. All children without nodes score the same, and after the
  // first of them none can beat the best by more than the tolerance, so only the first is
  // looked at.
  // One constant for both players, as GetC gives it, without the call.
  const bool one = c1 != -1.0 && c1 == c2 && std::signbit(c1) == std::signbit(c2);
  const double C = one ? c1 : GetC(state, n, 0);
  const double unvisited = uctUnvisitedScore(C);
  const double logParent = logVisits(tree[n].visits);
  const int withNodes = tree[n].childNodes;
  int best = 0;
  double bestValue = 0.0;
  if (withNodes > 0) {
    const UCTChoice choice =
        chooseUCTChild(&tree[tree[n].children], withNodes, C, logParent, unvisited);
    best = choice.best;
    bestValue = choice.bestValue;
  }
  if (withNodes < count && (withNodes == 0 || approxGreater(unvisited, bestValue))) {
    best = withNodes;
  }
  return best;
}

double UCT::GetUCTVal(GameState* state, int p, int c) {
  int node = findChild(p, c);
  if ((node < 0 || tree[node].visits == 0) && playoutModule != nullptr) {
    int visits = 0;
    double value = 0.0;
    int& v = node >= 0 ? tree[node].visits : visits;
    double& x = node >= 0 ? tree[node].value : value;
    playoutModule->InitNode(state, state->getNextPlayerNum(), v, x);
    // Whatever the module gave a child without a node needs one to keep it.
    if (node < 0 && (visits != 0 || std::signbit(value) || value != 0.0)) {
      node = childNode(p, c);
      tree[node].visits = visits;
      tree[node].value = value;
    }
  }
  if (node < 0 || tree[node].visits == 0) return uctUnvisitedScore(GetC(state, p, c));
  return ucbScore(tree[node].value, GetC(state, p, c), logVisits(tree[p].visits),
                  static_cast<double>(tree[node].visits));
}

double UCT::GetC(GameState* state, int p, int) {
  if (c1 == -1.0) {
    // Children without nodes add 0 to the sum.
    const UCTNode& q = tree[p].visits >= 10 ? tree[p] : tree[0];
    double sum = 0.0;
    for (int c = 0; c < q.childNodes; c++) sum += tree[q.children + c].value;
    return std::fabs(sum / q.numChildren);
  }
  // One constant for both players needs no look at who chooses.
  if (c1 == c2 && std::signbit(c1) == std::signbit(c2)) return c1;
  if (switchIteration == -1) return state->getPreviousPlayer() == searchPlayer ? c1 : c2;
  return currentIteration <= switchIteration ? c1 : c2;
}

void UCT::ExpandChildren(GameState* state, int n) {
  const size_t count = state->getMoveCount();
  if (count > UINT16_MAX) {
    fprintf(stderr, "A position has more than %u moves: too many for the tree.\n", UINT16_MAX);
    exit(1);
  }
  tree[n].numChildren = static_cast<uint16_t>(count);
  nodeCount += static_cast<int>(count);
}

void UCT::freeBlock(int32_t block, int blockClass) {
  tree[static_cast<size_t>(block)].children = freeBlocks[blockClass];
  freeBlocks[blockClass] = block;
  freeClasses |= uint64_t{1} << blockClass;
}

int32_t UCT::takeBlock(int blockClass) {
  // Its own size first, else the front of the smallest bigger free block, whose rest is free
  // again: the blocks that growing nodes leave behind are all used again.
  const uint64_t fits = freeClasses >> blockClass;
  if (fits != 0) {
    const int from = blockClass + __builtin_ctzll(fits);
    const int32_t block = freeBlocks[from];
    freeBlocks[from] = tree[static_cast<size_t>(block)].children;
    if (freeBlocks[from] < 0) freeClasses &= ~(uint64_t{1} << from);
    const int rest = blockSize(from) - blockSize(blockClass);
    if (rest > 0) freeBlock(block + blockSize(blockClass), blockClassWithin(rest));
    return block;
  }
  const int32_t block = static_cast<int32_t>(tree.size());
  tree.resize(tree.size() + static_cast<size_t>(blockSize(blockClass)));
  return block;
}

int UCT::childNode(int n, int c) {
  if (c < tree[n].childNodes) return tree[n].children + c;
  // An outgrown block goes to the free list of its size.
  const int have = tree[n].childNodes, need = c + 1;
  if (tree[n].children < 0 || need > blockSize(blockClassFor(have))) {
    const int32_t block = takeBlock(blockClassFor(need));
    const int32_t old = tree[n].children;
    if (old >= 0) {
      std::copy(tree.begin() + old, tree.begin() + old + have, tree.begin() + block);
      freeBlock(old, blockClassFor(have));
    }
    tree[n].children = block;
  }
  for (int place = have; place < need; place++) {
    UCTNode& child = tree[static_cast<size_t>(tree[n].children + place)];
    child = UCTNode{};
    child.code = treeState->getMoveCode(place);  // the tree's position holds n's
  }
  tree[n].childNodes = static_cast<uint16_t>(need);
  return tree[n].children + c;
}

void UCT::FreeTree(GameState*) {
  tree.clear();
  nodeCount = 0;
  knownFinals = 0;
  treeState = nullptr;
}

void UCT::Played(int, _Move* move) {
  if (tree.empty() || treeState == nullptr) return;
  for (int c = 0; c < tree[rootIndex].numChildren; c++) {
    _Move* m = treeState->getMoveFromCode(childCode(rootIndex, c));
    const bool equal = m != nullptr && m->equals(move);
    treeState->freeMove(m);
    if (equal) {
      rootIndex = childNode(rootIndex, c);
      return;
    }
  }
}

// ---- playouts ----

returnValue* UCT::DoRandomPlayout(GameState* state) {
  UCTOutcome out;
  played = 0;
  playout(state, out);
  state->takeBackPlayed(played);
  maxnval* v = new maxnval;
  for (int p = 0; p < GameState::kMaxPlayers; p++) v->values[p] = out.values[p];
  return v;
}

void UCT::playout(GameState* state, UCTOutcome& out) {
  uint64_t moves = 0;
  if (!useGibbs && approxEqual(epsilon, 0)) {
    // Every playout move is the game's random playout move: the game plays them itself.
    moves = state->playOut();
  } else {
    while (!state->Done()) {
      _Move* m = useGibbs                            ? GibbsSample(state)
                 : uctRandom.rand_double() < epsilon ? state->getRandomMove()
                                                     : state->getMoves();
      // An unfinished position without moves ends the playout where it stands.
      if (m == nullptr) break;
      state->playRecord(m);
      moves++;
    }
  }
  // Counted as ApplyMove counts; the iteration's takeBackPlayed undoes them.
  nodesExpanded += moves;
  played += moves;
  currentDepth += static_cast<uint32_t>(moves);
  leafValue(state, out);
  currentDepth -= static_cast<uint32_t>(moves);
}

_Move* UCT::GibbsSample(GameState* state) {
  _Move* list = state->getMoves();
  if (list == nullptr) return nullptr;
  std::vector<double> weights;
  double sum = 0.0;
  for (_Move* m = list; m != nullptr; m = m->nextMove) {
    weights.push_back(std::exp(0.0 / epsilon));
    sum += weights.back();
  }
  double r = uctRandom.rand_double();
  _Move* chosen = nullptr;
  size_t i = 0;
  _Move* last = list;
  for (_Move* m = list; m != nullptr; m = m->nextMove, i++) {
    last = m;
    r -= weights[i] / sum;
    if (approxLess(r, 0)) {
      chosen = m;
      break;
    }
  }
  if (chosen == nullptr) chosen = last;
  _Move* copy = chosen->clone(state);
  state->freeMove(list);
  return copy;
}

// ---- analysis and statistics ----

returnValue* UCT::Analyze(GameState* state, Player* player) {
  setSearchPlayer(state, player);
  StartTree(state);
  for (int32_t i = 0; i < numIterations; i++) {
    currentIteration = i;
    UCTOutcome outcome;
    runIteration(state, rootIndex, outcome);
    delete outcome.record;
    tree[rootIndex].visits++;
  }
  returnValue* chain = nullptr;
  for (int c = 0; c < tree[rootIndex].numChildren; c++) {
    {
      const int node = findChild(rootIndex, c);
      _Move* move = state->getMoveFromCode(childCode(rootIndex, c));
      minimaxval* r = new minimaxval(node >= 0 ? tree[node].value : 0.0, move->clone(state));
      state->freeMove(move);
      r->nextValue = chain;
      chain = r;
    }
  }
  if (reportTreeStats) PrintTreeStats();
  FreeTree(state);
  return chain;
}

void UCT::countDepths(std::vector<int>& counts, int32_t& depthSum) const {
  // Every expanded node adds all its children, with or without nodes, one level below it.
  std::vector<std::pair<int32_t, int>> pending = {{rootIndex, 0}};
  counts.assign(1, 1);
  depthSum = 0;
  while (!pending.empty()) {
    const auto [n, depth] = pending.back();
    pending.pop_back();
    const UCTNode& node = tree[static_cast<size_t>(n)];
    if (node.numChildren == 0) continue;
    if (counts.size() < static_cast<size_t>(depth) + 2)
      counts.resize(static_cast<size_t>(depth) + 2, 0);
    counts[static_cast<size_t>(depth) + 1] += node.numChildren;
    for (int k = 0; k < node.numChildren; k++) {
      depthSum =
          static_cast<int32_t>(static_cast<uint32_t>(depthSum) + static_cast<uint32_t>(depth + 1));
    }
    for (int c = 0; c < node.childNodes; c++) pending.push_back({node.children + c, depth + 1});
  }
}

void UCT::PrintTreeStats() {
  printf("%d nodes in UCT tree\n", treeSize());
  printf("depth\tcount\n");
  std::vector<int> counts;
  int32_t depthSum = 0;
  if (!tree.empty()) countDepths(counts, depthSum);
  for (size_t d = 0; d < counts.size(); d++) printf("%zu\t%d\n", d, counts[d]);
  printf("Average depth = %f\n", static_cast<double>(depthSum) / static_cast<double>(treeSize()));
  printf("Principle variation:\n");
  if (tree.empty()) return;
  // Down the highest-valued children; each step shows its move, value and visits. A child
  // that was never visited tells nothing, so the line stops before it. The moves are played
  // on the tree's position to name the next ones, and taken back at the end.
  std::vector<_Move*> line;
  int n = rootIndex;
  while (tree[n].numChildren > 0) {
    const UCTNode& node = tree[n];
    int best = 0;
    for (int c = 1; c < node.childNodes; c++) {
      if (approxGreater(tree[node.children + c].value, tree[node.children + best].value)) best = c;
    }
    // The children without nodes have value 0: the first of them stands for all.
    if (node.childNodes == 0) break;
    if (node.childNodes < node.numChildren &&
        approxGreater(0.0, tree[node.children + best].value)) {
      break;
    }
    const UCTNode& child = tree[node.children + best];
    if (child.visits == 0) break;
    _Move* m = treeState->getMoveFromCode(childCode(n, best));
    printf(line.empty() ? "" : " ");
    m->Print(0, stdout);
    printf("[%1.2f, %d]", child.value, child.visits);
    treeState->ApplyMove(m);
    line.push_back(m);
    n = node.children + best;
  }
  while (!line.empty()) {
    treeState->UndoMove(line.back());
    treeState->freeMove(line.back());
    line.pop_back();
  }
  printf("\n");
}
