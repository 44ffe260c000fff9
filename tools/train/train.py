#!/usr/bin/python3
"""Trains the strong engine's move and value models on the features file of bt-learn.

The move model is a linear softmax over the features of each legal move, fitted to the
targets of the file (half the root's visit shares, half the move chosen) by full-batch Adam.
The value model is a logistic regression over the position's feature counts, fitted by
Newton's method to half the game result and half the search's value, on the positions that
the threat rules leave open. Both are L2-regularised. Every step is deterministic, so the
same features file always gives the same weights.
"""
import argparse
import sys

import numpy as np


def read_features(path):
    with open(path, "rb") as f:
        header = f.readline().decode("ascii").split()
        body = f.read()
    # bt-features 1 bt-model move-groups=G move-features=F value-features=V positions N moves M
    if len(header) != 10 or header[:3] != ["bt-features", "1", "bt-model"]:
        sys.exit(f"train.py: {path} is no features file of bt-learn")
    layout = " ".join(header[2:6])
    groups, move_features, value_features = (int(w.split("=")[1]) for w in header[3:6])
    n, m = int(header[7]), int(header[9])
    data, at = {}, 0

    def take(name, dtype, count, shape=None):
        nonlocal at
        size = np.dtype(dtype).itemsize * count
        if at + size > len(body):
            sys.exit(f"train.py: {path} is cut short")
        a = np.frombuffer(body, dtype=np.dtype(dtype).newbyteorder("<"), count=count, offset=at)
        at += size
        data[name] = a.reshape(shape) if shape else a

    take("boards", np.uint8, n * 64, (n, 64))
    take("turns", np.uint8, n)
    take("first", np.int32, n + 1)
    take("codes", np.uint16, m)
    take("move_features", np.int16, m * groups, (m, groups))
    take("target", np.float32, m)
    take("value_features", np.uint8, n * value_features, (n, value_features))
    take("open", np.uint8, n)
    take("result", np.float32, n)
    take("value", np.float32, n)
    take("records", np.uint32, n)
    return layout, move_features, value_features, n, m, data


class Progress:
    """One line that redraws itself on a terminal, and a line a step elsewhere."""

    def __init__(self, quiet):
        self.quiet = quiet
        self.tty = sys.stderr.isatty()

    def show(self, text, done=False):
        if self.quiet:
            return
        if self.tty:
            sys.stderr.write("\r\033[K" + text + ("\n" if done else ""))
        else:
            sys.stderr.write(text + "\n")
        sys.stderr.flush()


def owner_of(first):
    """The position of each move; first holds each position's first move, then the end."""
    counts = np.diff(first)
    return np.repeat(np.arange(len(counts)), counts)


def softmax_groups(logits, first):
    """Probabilities of each move within its position, and each move's position."""
    owner = owner_of(first)
    most = np.maximum.reduceat(logits, first[:-1]) if len(logits) else logits
    e = np.exp(logits - most[owner])
    return e / np.add.reduceat(e, first[:-1])[owner], owner


def train_moves(data, features, steps, l2, rate, held, progress):
    idx = data["move_features"].astype(np.int64)
    first = data["first"].astype(np.int64)
    target = data["target"].astype(np.float64)
    train_move = ~held[owner_of(first)]
    w = np.zeros(features)
    m1, m2 = np.zeros(features), np.zeros(features)
    positions = max(int((~held).sum()), 1)
    for step in range(1, steps + 1):
        logits = w[idx].sum(axis=1)
        p, _ = softmax_groups(logits, first)
        # The cross-entropy's gradient on each move's logit, on the training positions only.
        g_move = np.where(train_move, p - target, 0.0)
        grad = np.bincount(idx.ravel(), weights=np.repeat(g_move, idx.shape[1]),
                           minlength=features) / positions + 2 * l2 * w
        m1 = 0.9 * m1 + 0.1 * grad
        m2 = 0.999 * m2 + 0.001 * grad * grad
        w -= rate * (m1 / (1 - 0.9**step)) / (np.sqrt(m2 / (1 - 0.999**step)) + 1e-8)
        if step % 25 == 0 and step < steps:
            progress.show(f"move model: step {step}/{steps}, " + move_quality(w, data, held))
    progress.show(f"move model: {steps} steps, " + move_quality(w, data, held), done=True)
    return w


def move_quality(w, data, held):
    idx = data["move_features"].astype(np.int64)
    first = data["first"].astype(np.int64)
    target = data["target"].astype(np.float64)
    p, owner = softmax_groups(w[idx].sum(axis=1), first)
    loss = -target * np.log(np.maximum(p, 1e-12))
    per = np.bincount(owner, weights=loss, minlength=len(first) - 1)
    # The share of positions whose most probable move is the target's largest.
    best_p = np.maximum.reduceat(p, first[:-1])[owner] == p
    best_t = np.maximum.reduceat(target, first[:-1])[owner] == target
    hit = np.bincount(owner, weights=(best_p & best_t).astype(float), minlength=len(first) - 1) > 0
    parts = []
    for name, mask in (("train", ~held), ("held out", held)):
        if mask.any():
            parts.append(f"{name} loss {per[mask].mean():.4f} top-1 {100 * hit[mask].mean():.1f}%")
    return ", ".join(parts)


def train_value(data, features, steps, l2, mix, held, progress):
    x = data["value_features"].astype(np.float64)
    y = mix * data["result"].astype(np.float64) + (1 - mix) * data["value"].astype(np.float64)
    open_ = data["open"].astype(bool)
    fit = open_ & ~held
    xt, yt = x[fit], y[fit]
    n = max(len(yt), 1)
    w = np.zeros(features)
    for step in range(1, steps + 1):
        p = 1 / (1 + np.exp(-(xt @ w)))
        grad = xt.T @ (p - yt) / n + 2 * l2 * w
        hess = (xt.T * (p * (1 - p))) @ xt / n + 2 * l2 * np.eye(features)
        w -= np.linalg.solve(hess, grad)
        progress.show(f"value model: Newton step {step}/{steps}, " + value_quality(w, x, y, open_, held))
    progress.show(f"value model: {steps} Newton steps, " + value_quality(w, x, y, open_, held), done=True)
    return w


def value_quality(w, x, y, open_, held):
    p = 1 / (1 + np.exp(-(x @ w)))
    loss = -(y * np.log(np.maximum(p, 1e-12)) + (1 - y) * np.log(np.maximum(1 - p, 1e-12)))
    parts = []
    for name, mask in (("train", open_ & ~held), ("held out", open_ & held)):
        if mask.any():
            parts.append(f"{name} loss {loss[mask].mean():.4f}")
    return ", ".join(parts)


def weights_text(layout, move, value):
    lines = [layout]
    for name, w in (("move", move), ("value", value)):
        lines.append(name)
        words = ["%.9g" % float(v) for v in w.astype(np.float32)]
        lines += [" ".join(words[i:i + 8]) for i in range(0, len(words), 8)]
    return "\n".join(lines) + "\n"


def write_predictions(path, data, move, value, count):
    """What the weights as written (rounded to floats) give on the first count positions."""
    move = move.astype(np.float32).astype(np.float64)
    value = value.astype(np.float32).astype(np.float64)
    idx = data["move_features"].astype(np.int64)
    first = data["first"].astype(np.int64)
    p, _ = softmax_groups(move[idx].sum(axis=1), first)
    v = 1 / (1 + np.exp(-(data["value_features"].astype(np.float64) @ value)))
    with open(path, "w") as f:
        for i in range(min(count, len(first) - 1)):
            probs = " ".join("%.9g" % q for q in p[first[i]:first[i + 1]])
            f.write(f"{i} {v[i]:.9g} {probs}\n")


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("features", help="the features file of bt-learn features")
    a.add_argument("--out", required=True, help="the weights file to write")
    a.add_argument("--move-steps", type=int, default=400, help="Adam steps of the move model")
    a.add_argument("--move-rate", type=float, default=0.05, help="Adam's step size")
    a.add_argument("--value-steps", type=int, default=8, help="Newton steps of the value model")
    a.add_argument("--l2", type=float, default=1e-5, help="L2 weight of both models")
    a.add_argument("--result-share", type=float, default=0.5,
                   help="share of the game result in the value target, the rest the search's value")
    a.add_argument("--held-out", type=int, default=10,
                   help="every Nth position is held out to measure the fit (0: none)")
    a.add_argument("--predictions", help="write the models' outputs on the first positions here")
    a.add_argument("--predict", type=int, default=200, help="positions in --predictions")
    a.add_argument("--quiet", action="store_true", help="no progress lines")
    o = a.parse_args()

    layout, move_features, value_features, n, m, data = read_features(o.features)
    progress = Progress(o.quiet)
    progress.show(f"{o.features}: {n} positions, {m} moves, "
                  f"{int(data['open'].sum())} positions open for the value model", done=True)
    held = np.zeros(n, dtype=bool)
    if o.held_out > 0:
        held[::o.held_out] = True
    move = train_moves(data, move_features, o.move_steps, o.l2, o.move_rate, held, progress)
    value = train_value(data, value_features, o.value_steps, o.l2, o.result_share, held, progress)
    with open(o.out, "w") as f:
        f.write(weights_text(layout, move, value))
    if o.predictions:
        write_predictions(o.predictions, data, move, value, o.predict)
    progress.show(f"wrote {o.out}", done=True)


if __name__ == "__main__":
    main()
