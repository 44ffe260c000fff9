// UCT search: selection, expansion, playouts, backup, move choice, naming and statistics.
#include "algorithms/UCT.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "utils/fpUtil.h"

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
      epsilon(other.epsilon) {
  memcpy(label, other.label, sizeof label);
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

void UCT::appendRoot() {
  rootIndex = 0;
  tree.push_back(UCTNode{});
}

returnValue* UCT::Play(GameState* state, Player* player) {
  // Step 1. A fresh search and a fresh root.
  resetCounters(state);
  searchPlayer = player;
  if (rootIndex != 0 || !tree.empty()) FreeTree(state);
  appendRoot();

  // Step 2. Iterate until the budget is spent. An iteration after the first that applies no
  // move was cut off at the root (game over, time or depth limit): nothing can change any
  // more, so stop rather than spin.
  for (int32_t i = 0;; i++) {
    iterationSearchLimit = i;
    if (numIterations == -1 ? nodesExpanded >= nodeLimit : i >= numIterations) break;
    currentIteration = i;
    const uint64_t before = nodesExpanded;
    delete PlayUCTTree(state, rootIndex);
    tree[rootIndex].visits++;
    if (numIterations == -1 && i > 0 && nodesExpanded == before) {
      iterationSearchLimit = i + 1;
      break;
    }
  }

  // Step 3. The most visited child; the earliest wins ties.
  const UCTNode& root = tree[rootIndex];
  returnValue* result;
  if (root.numChildren > 0) {
    int best = root.firstChild;
    for (int c = root.firstChild + 1; c < root.firstChild + root.numChildren; c++) {
      if (tree[c].visits > tree[best].visits) best = c;
    }
    result = new minimaxval(tree[best].value, tree[best].move->clone(state));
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

maxnval* UCT::leafValue(GameState* state) {
  maxnval* v = new maxnval;
  const int players =
      state->numPlayers < GameState::kMaxPlayers ? state->numPlayers : GameState::kMaxPlayers;
  for (int p = 0; p < players; p++) {
    v->values[p] = searchPlayer->cutoffEval(static_cast<unsigned int>(p));
  }
  return v;
}

returnValue* UCT::PlayUCTTree(GameState* state, int n) {
  if (state->Done() || searchExpired(state)) return leafValue(state);
  bool expanded = false;
  if (tree[n].numChildren == 0) {
    ExpandChildren(state, n);
    expanded = true;
    // An unfinished position without moves: value it as it stands.
    if (tree[n].numChildren == 0) return leafValue(state);
  }

  const int c = selectChild(state, n);
  _Move* move = tree[c].move;
  ApplyMove(state, move);
  returnValue* outcome = nullptr;
  if (expanded) {
    if (playoutModule != nullptr) outcome = playoutModule->DoPlayout(state, searchPlayer, epsilon);
    if (outcome == nullptr) outcome = DoRandomPlayout(state);
  } else {
    outcome = PlayUCTTree(state, c);
  }
  UndoMove(state, move);

  // Back up for the player who chose c; the order of operations is part of the result.
  const double x = outcome->getValue(state->getNextPlayerNum());
  UCTNode& child = tree[c];
  child.value = child.value * child.visits;
  child.value = child.value + x;
  child.visits = child.visits + 1;
  child.value = child.value / child.visits;
  return outcome;
}

int UCT::selectChild(GameState* state, int n) {
  const int first = tree[n].firstChild, end = first + tree[n].numChildren;
  if (playoutModule != nullptr) {
    int best = first;
    double bestValue = GetUCTVal(state, n, first);
    for (int c = first + 1; c < end; c++) {
      const double v = GetUCTVal(state, n, c);
      if (approxGreater(v, bestValue)) {
        best = c;
        bestValue = v;
      }
    }
    return best;
  }
  // GetUCTVal without a module, with the constant and the parent's logarithm computed once:
  // neither depends on the child.
  const double C = GetC(state, n, first);
  const double unvisited = C * 100 + 100;
  const double logParent = std::log(static_cast<double>(tree[n].visits));
  int best = first;
  double bestValue = 0.0;
  for (int c = first; c < end; c++) {
    const UCTNode& child = tree[c];
    const double v =
        child.visits == 0
            ? unvisited
            : child.value + C * std::sqrt(logParent / static_cast<double>(child.visits));
    if (c == first || approxGreater(v, bestValue)) {
      best = c;
      bestValue = v;
    }
  }
  return best;
}

double UCT::GetUCTVal(GameState* state, int p, int c) {
  if (tree[c].visits == 0 && playoutModule != nullptr) {
    playoutModule->InitNode(state, state->getNextPlayerNum(), tree[c].visits, tree[c].value);
  }
  if (tree[c].visits == 0) return GetC(state, p, c) * 100 + 100;
  return tree[c].value +
         GetC(state, p, c) * std::sqrt(std::log(static_cast<double>(tree[p].visits)) /
                                       static_cast<double>(tree[c].visits));
}

double UCT::GetC(GameState* state, int p, int) {
  if (c1 == -1.0) {
    const UCTNode& q = tree[p].visits >= 10 ? tree[p] : tree[0];
    double sum = 0.0;
    for (int c = q.firstChild; c < q.firstChild + q.numChildren; c++) sum += tree[c].value;
    return std::fabs(sum / q.numChildren);
  }
  if (switchIteration == -1) return state->getPreviousPlayer() == searchPlayer ? c1 : c2;
  return currentIteration <= switchIteration ? c1 : c2;
}

void UCT::ExpandChildren(GameState* state, int n) {
  _Move* list = state->getMoves();
  const int32_t first = static_cast<int32_t>(tree.size());
  const int32_t depth = tree[n].depth + 1;
  int32_t count = 0;
  while (list != nullptr) {
    _Move* m = list;
    list = m->nextMove;
    m->nextMove = nullptr;
    UCTNode child;
    child.move = m;
    child.parent = n;
    child.depth = depth;
    tree.push_back(child);
    count++;
  }
  tree[n].firstChild = first;
  tree[n].numChildren = count;
}

void UCT::FreeTree(GameState* state) {
  for (UCTNode& node : tree) state->freeMove(node.move);
  tree.clear();
}

void UCT::Played(int, _Move* move) {
  if (tree.empty()) return;
  const UCTNode& root = tree[rootIndex];
  for (int c = root.firstChild; c < root.firstChild + root.numChildren; c++) {
    if (tree[c].move->equals(move)) {
      rootIndex = c;
      return;
    }
  }
}

// ---- playouts ----

returnValue* UCT::DoRandomPlayout(GameState* state) {
  // With epsilon 0 every playout move is the game's random playout move, so a game that can
  // play those out by itself may: the same moves, draws and counts, without a move record
  // or a virtual call per move.
  if (!useGibbs && approxEqual(epsilon, 0)) {
    returnValue* outcome = nullptr;
    const bool done = state->randomPlayout([&](uint64_t moves) {
      nodesExpanded += moves;
      currentDepth += static_cast<uint32_t>(moves);
      outcome = leafValue(state);
      currentDepth -= static_cast<uint32_t>(moves);
    });
    if (done) return outcome;
  }
  // Iterative form of "apply, play on, undo, free": the same moves in the same order.
  const size_t base = playoutLine.size();
  while (!state->Done()) {
    _Move* m;
    if (useGibbs) {
      m = GibbsSample(state);
    } else if (approxEqual(epsilon, 0)) {
      m = state->getRandomMove();
    } else {
      m = uctRandom.rand_double() < epsilon ? state->getRandomMove() : state->getMoves();
    }
    // An unfinished position without moves ends the playout where it stands.
    if (m == nullptr) break;
    ApplyMove(state, m);
    playoutLine.push_back(m);
  }
  returnValue* outcome = leafValue(state);
  while (playoutLine.size() > base) {
    _Move* m = playoutLine.back();
    playoutLine.pop_back();
    UndoMove(state, m);
    state->freeMove(m);
  }
  return outcome;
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
  searchPlayer = player;
  rootIndex = 0;
  FreeTree(state);
  appendRoot();
  for (int32_t i = 0; i < numIterations; i++) {
    currentIteration = i;
    delete PlayUCTTree(state, rootIndex);
    tree[rootIndex].visits++;
  }
  returnValue* chain = nullptr;
  const UCTNode& root = tree[rootIndex];
  for (int c = root.firstChild; c < root.firstChild + root.numChildren; c++) {
    minimaxval* r = new minimaxval(tree[c].value, tree[c].move->clone(state));
    r->nextValue = chain;
    chain = r;
  }
  if (reportTreeStats) PrintTreeStats();
  FreeTree(state);
  return chain;
}

void UCT::PrintTreeStats() {
  printf("%d nodes in UCT tree\n", static_cast<int>(tree.size()));
  printf("depth\tcount\n");
  int maxDepth = -1;
  for (const UCTNode& node : tree) maxDepth = node.depth > maxDepth ? node.depth : maxDepth;
  std::vector<int> counts(static_cast<size_t>(maxDepth + 1), 0);
  int32_t depthSum = 0;
  for (const UCTNode& node : tree) {
    counts[static_cast<size_t>(node.depth)]++;
    depthSum =
        static_cast<int32_t>(static_cast<uint32_t>(depthSum) + static_cast<uint32_t>(node.depth));
  }
  for (int d = 0; d <= maxDepth; d++) printf("%d\t%d\n", d, counts[static_cast<size_t>(d)]);
  printf("Average depth = %f\n", static_cast<double>(depthSum) / static_cast<double>(tree.size()));
  printf("Principle variation:\n");
  if (tree.empty()) return;
  // Down the highest-valued children; each step shows its move, value and visits. A child
  // that was never visited tells nothing, so the line stops before it.
  int n = rootIndex;
  bool any = false;
  while (tree[n].numChildren > 0) {
    const UCTNode& node = tree[n];
    int best = node.firstChild;
    for (int c = node.firstChild + 1; c < node.firstChild + node.numChildren; c++) {
      if (approxGreater(tree[c].value, tree[best].value)) best = c;
    }
    if (tree[best].visits == 0) break;
    printf(any ? " " : "");
    tree[best].move->Print(0, stdout);
    printf("[%1.2f, %d]", tree[best].value, tree[best].visits);
    any = true;
    n = best;
  }
  printf("\n");
}
