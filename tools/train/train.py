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
import errno
import math
import os
import re
import stat
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(f"train.py: {sys.executable} has no numpy: run it with Debian's /usr/bin/python3 "
             "and its python3-numpy (make deps-test installs it)")

# The limits of a features file, as bt-learn reads one: its header line, and the whole file.
HEADER_LIMIT = 1 << 20
FILE_LIMIT = 4 << 30
# The value model's Newton step holds a matrix of the value features squared.
MOST_GROUPS, MOST_MOVE_FEATURES, MOST_VALUE_FEATURES = 64, 1 << 24, 4096
HEADER_FORM = ("bt-features 1 bt-model move-groups=G move-features=F value-features=V "
               "positions N moves M")


class Refused(Exception):
    """A file, its contents or an option refused: the message is the whole story."""


def escape_bytes(text):
    """Outside text (a name, a word of a file) fit for a terminal, as the C++ tools escape it:
    a backslash doubled, a control character or a byte outside valid UTF-8 as \\xNN."""
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    out = []
    for ch in text.decode("utf-8", "surrogateescape"):
        c = ord(ch)
        if 0xDC80 <= c <= 0xDCFF:  # a byte that is no UTF-8
            out.append("\\x%02x" % (c - 0xDC00))
        elif ch == "\\":
            out.append("\\\\")
        elif c < 0x20 or c == 0x7F or 0x80 <= c <= 0x9F:
            out.extend("\\x%02x" % b for b in ch.encode("utf-8"))
        else:
            out.append(ch)
    return "".join(out)


def quoted(path):
    return "'" + escape_bytes(path) + "'"


def byte_count_text(n):
    for unit, shift in (("GiB", 30), ("MiB", 20), ("KiB", 10)):
        if n >= 1 << shift and n % (1 << shift) == 0:
            return f"{n >> shift} {unit}"
    return f"{n} bytes"


def whole(low, high):
    """An option's whole number from low to high: digits only."""
    def parse(word):
        if re.fullmatch(r"[0-9]{1,20}", word) and low <= int(word) <= high:
            return int(word)
        raise argparse.ArgumentTypeError(
            f"needs a whole number from {low} to {high}, not '{escape_bytes(word)}'")
    return parse


def real(low, high):
    """An option's decimal number from low to high: never NaN or an infinity."""
    def parse(word):
        if re.fullmatch(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?", word):
            v = float(word)
            if math.isfinite(v) and low <= v <= high:
                return v
        raise argparse.ArgumentTypeError(
            f"needs a number from {low:g} to {high:g}, not '{escape_bytes(word)}'")
    return parse


def open_input(path):
    """The features file opened for reading: a regular file, a FIFO or a character device."""
    try:
        st = os.stat(path)
    except OSError as e:
        raise Refused(f"cannot read the features file {quoted(path)}: {e.strerror}")
    if stat.S_ISDIR(st.st_mode):
        raise Refused(f"cannot read the features file {quoted(path)}: is a directory")
    if not (stat.S_ISREG(st.st_mode) or stat.S_ISFIFO(st.st_mode) or stat.S_ISCHR(st.st_mode)):
        raise Refused(f"cannot read the features file {quoted(path)}: neither a regular file, "
                      "a FIFO nor a character device")
    if stat.S_ISREG(st.st_mode) and st.st_size > FILE_LIMIT:
        raise Refused(f"{quoted(path)}: larger than the limit of {byte_count_text(FILE_LIMIT)} "
                      "for a features file")
    try:
        return open(path, "rb"), st
    except OSError as e:
        raise Refused(f"cannot read the features file {quoted(path)}: {e.strerror}")


def read_exactly(f, count):
    """count bytes, fewer only at the end, read in pieces so that memory follows the data."""
    parts, got = [], 0
    while got < count:
        piece = f.read(min(count - got, 1 << 20))
        if not piece:
            break
        parts.append(piece)
        got += len(piece)
    return b"".join(parts)


def parse_header(path, line):
    """The layout line and the counts of a header line, or a refusal naming what is wrong."""
    name = quoted(path)
    try:
        words = line.decode("ascii").split()
    except UnicodeDecodeError:
        words = []
    if len(words) != 10 or words[:3] != ["bt-features", "1", "bt-model"] or \
            words[6] != "positions" or words[8] != "moves":
        raise Refused(f"{name} is no features file of bt-learn: its first line is not "
                      f"'{HEADER_FORM}'")
    counts = {}
    for word, key, most in ((words[3], "move-groups", MOST_GROUPS),
                            (words[4], "move-features", MOST_MOVE_FEATURES),
                            (words[5], "value-features", MOST_VALUE_FEATURES)):
        k, _, v = word.partition("=")
        if k != key or not re.fullmatch(r"[0-9]{1,20}", v) or not 1 <= int(v) <= most:
            raise Refused(f"{name}: its header's '{escape_bytes(word)}' is not {key}= a whole "
                          f"number from 1 to {most}")
        counts[key] = int(v)
    for word, key in ((words[7], "positions"), (words[9], "moves")):
        if not re.fullmatch(r"[0-9]{1,20}", word):
            raise Refused(f"{name}: its header's {key} '{escape_bytes(word)}' is no whole number")
        counts[key] = int(word)
    return " ".join(words[2:6]), counts


def read_features(path):
    f, st = open_input(path)
    name = quoted(path)
    with f:
        line = f.readline(HEADER_LIMIT + 1)
        if not line.endswith(b"\n"):
            if len(line) > HEADER_LIMIT:
                raise Refused(f"{name}:1: a line longer than the limit of "
                              f"{byte_count_text(HEADER_LIMIT)} for a features file")
            raise Refused(f"{name} is no features file of bt-learn: no header line")
        layout, c = parse_header(path, line)
        groups, move_features, value_features = \
            c["move-groups"], c["move-features"], c["value-features"]
        n, m = c["positions"], c["moves"]
        # Every array the header announces, against the limit and the file, before any is read.
        size = n * (64 + 1 + 4 + value_features + 1 + 4 + 4 + 4) + 4 + m * (2 + 2 * groups + 4)
        if size > FILE_LIMIT - len(line):
            raise Refused(f"{name}: its header announces {n} positions and {m} moves, past the "
                          f"limit of {byte_count_text(FILE_LIMIT)} for a features file")
        if stat.S_ISREG(st.st_mode) and st.st_size != len(line) + size:
            raise Refused(f"{name} is {'cut short' if st.st_size < len(line) + size else 'longer'}: "
                          f"its header announces {n} positions and {m} moves, "
                          f"{len(line) + size} bytes, and it holds {st.st_size}")
        body = read_exactly(f, size + 1)
    if len(body) != size:
        raise Refused(f"{name} is {'cut short' if len(body) < size else 'longer'}: its header "
                      f"announces {n} positions and {m} moves")
    data, at = {}, 0

    def take(key, dtype, count, shape=None):
        nonlocal at
        a = np.frombuffer(body, dtype=np.dtype(dtype).newbyteorder("<"), count=count, offset=at)
        at += a.nbytes
        data[key] = a.reshape(shape) if shape else a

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
    check_arrays(name, data, n, m, move_features)
    return layout, move_features, value_features, n, m, data


def check_arrays(name, data, n, m, move_features):
    """What the training relies on: every position with moves, features within the model,
    targets and results that are shares."""
    first = data["first"].astype(np.int64)
    if first[0] != 0 or first[-1] != m:
        raise Refused(f"{name}: the moves of its positions do not add up to its {m} moves")
    if n > 0 and np.any(np.diff(first) < 1):
        i = int(np.argmax(np.diff(first) < 1))
        raise Refused(f"{name}: position {i} has no moves")
    if data["boards"].size and data["boards"].max() > 2 or data["turns"].size and \
            data["turns"].max() > 1 or data["open"].size and data["open"].max() > 1:
        raise Refused(f"{name}: a board, a turn or an open mark holds another value than the "
                      "file's")
    mf = data["move_features"]
    if mf.size and (mf.min() < 0 or mf.max() >= move_features):
        raise Refused(f"{name}: a move feature lies outside 0 to {move_features - 1}")
    for key in ("target", "result", "value"):
        a = data[key]
        if not np.all((a >= 0) & (a <= 1)):  # NaN fails both
            raise Refused(f"{name}: a {key} is no number from 0 to 1")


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


def predictions_text(data, move, value, count):
    """What the weights as written (rounded to floats) give on the first count positions."""
    move = move.astype(np.float32).astype(np.float64)
    value = value.astype(np.float32).astype(np.float64)
    idx = data["move_features"].astype(np.int64)
    first = data["first"].astype(np.int64)
    p, _ = softmax_groups(move[idx].sum(axis=1), first)
    v = 1 / (1 + np.exp(-(data["value_features"].astype(np.float64) @ value)))
    lines = []
    for i in range(min(count, len(first) - 1)):
        probs = " ".join("%.9g" % q for q in p[first[i]:first[i + 1]])
        lines.append(f"{i} {v[i]:.9g} {probs}\n")
    return "".join(lines)


def file_id(path):
    """Who a path is: the file it leads to, or for a name with nothing there yet its directory
    and the name, so that two names of one future file are known as one. None when neither."""
    for look in (os.stat, os.lstat):
        try:
            st = look(path)
            return (st.st_dev, st.st_ino, "")
        except OSError:
            pass
    try:
        st = os.stat(os.path.dirname(path) or ".")
    except OSError:
        return None
    return (st.st_dev, st.st_ino, os.path.basename(path))


def check_outputs(inputs, outputs):
    """Before any work: an output is a regular file, a FIFO, a character device or nothing yet,
    and never an input or another output of the run (through links). Pairs of (option, path)."""
    for i, (option, path) in enumerate(outputs):
        try:
            mode = os.stat(path).st_mode
        except OSError:
            mode = None
        if mode is not None and not (stat.S_ISREG(mode) or stat.S_ISFIFO(mode) or
                                     stat.S_ISCHR(mode)):
            raise Refused(f"{option}: {quoted(path)} is neither a regular file, a FIFO nor a "
                          "character device")
        # A FIFO or a device takes whatever is written into it: only files can be lost.
        if mode is not None and not stat.S_ISREG(mode):
            continue
        me = file_id(path)
        others = [("input", o, p) for o, p in inputs] + \
                 [("output", o, p) for j, (o, p) in enumerate(outputs) if j != i]
        for kind, other, other_path in others:
            if me is not None and file_id(other_path) == me:
                raise Refused(f"{option}: {quoted(path)} is also the {kind} {other} "
                              f"{quoted(other_path)}: give it another name")


def write_output(path, text, what):
    """Writes a whole output: into a FIFO (which must have a reader) or a character device as it
    comes; otherwise into a new file of its own beside path (its name fits the directory's
    limit), flushed to the disk and renamed over path, so that a reader finds the old file or
    the new one whole and a link at path is replaced, never followed."""
    data = text.encode()
    where = f"cannot write the {what} {quoted(path)}"
    try:
        mode = os.stat(path).st_mode
    except OSError:
        mode = None
    if mode is not None and (stat.S_ISFIFO(mode) or stat.S_ISCHR(mode)):
        fifo = stat.S_ISFIFO(mode)
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NOCTTY | os.O_CLOEXEC |
                         (os.O_NONBLOCK if fifo else 0))
        except OSError as e:
            raise Refused(f"{where}: " + ("no process reads the FIFO" if e.errno == errno.ENXIO
                                          else e.strerror))
        try:
            os.set_blocking(fd, True)
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        except OSError as e:
            raise Refused(f"{where}: {e.strerror}")
        finally:
            os.close(fd)
        return
    raw = os.fsencode(path)
    directory, base = os.path.split(raw)
    try:
        most = os.pathconf(directory or b".", "PC_NAME_MAX")
    except (OSError, ValueError):
        most = 255
    for attempt in range(100):
        suffix = b".part.%x%x" % (os.getpid(), int.from_bytes(os.urandom(4), "little"))
        temporary = os.path.join(directory, b"." + base[:max(most - len(suffix) - 1, 0)] + suffix)
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW |
                         os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
        except OSError as e:
            raise Refused(f"{where}: {e.strerror}")
    else:
        raise Refused(f"{where}: no free temporary name beside it")
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(temporary, raw)
    except OSError as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise Refused(f"{where}: {e.strerror}")


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("features", help="the features file of bt-learn features")
    a.add_argument("--out", required=True, help="the weights file to write")
    a.add_argument("--move-steps", type=whole(1, 1000000), default=400,
                   help="Adam steps of the move model (1 to 1000000)")
    a.add_argument("--move-rate", type=real(1e-9, 100), default=0.05,
                   help="Adam's step size (1e-9 to 100)")
    a.add_argument("--value-steps", type=whole(1, 1000), default=8,
                   help="Newton steps of the value model (1 to 1000)")
    a.add_argument("--l2", type=real(0, 1000), default=1e-5,
                   help="L2 weight of both models (0 to 1000)")
    a.add_argument("--result-share", type=real(0, 1), default=0.5,
                   help="share of the game result in the value target, the rest the search's value")
    a.add_argument("--held-out", type=whole(0, 1000000000), default=10,
                   help="every Nth position is held out to measure the fit (0: none)")
    a.add_argument("--predictions", help="write the models' outputs on the first positions here")
    a.add_argument("--predict", type=whole(0, 1000000000), default=200,
                   help="positions in --predictions")
    a.add_argument("--quiet", action="store_true", help="no progress lines")
    o = a.parse_args()

    outputs = [("--out", o.out)] + ([("--predictions", o.predictions)] if o.predictions else [])
    check_outputs([("features", o.features)], outputs)
    layout, move_features, value_features, n, m, data = read_features(o.features)
    held = np.zeros(n, dtype=bool)
    if o.held_out > 0:
        held[::o.held_out] = True
    # Weights fitted to nothing would be written all zeros, as if trained.
    trained, open_trained = int((~held).sum()), int((data["open"].astype(bool) & ~held).sum())
    if trained == 0 or open_trained == 0:
        raise Refused(f"{quoted(o.features)}: too little data: of its {n} position"
                      f"{'s' * (n != 1)}, --held-out {o.held_out} leaves {trained} to train the "
                      f"move model on and {open_trained} open ones for the value model; nothing "
                      "written")
    progress = Progress(o.quiet)
    progress.show(f"{escape_bytes(o.features)}: {n} positions, {m} moves, "
                  f"{int(data['open'].sum())} positions open for the value model", done=True)
    # A logistic of a large sum overflows to 0 or 1 as it should: no warning for that.
    with np.errstate(over="ignore", under="ignore"):
        move = train_moves(data, move_features, o.move_steps, o.l2, o.move_rate, held, progress)
        value = train_value(data, value_features, o.value_steps, o.l2, o.result_share, held,
                            progress)
    if not (np.all(np.isfinite(move.astype(np.float32))) and
            np.all(np.isfinite(value.astype(np.float32)))):
        raise Refused("the training diverged (weights that are no finite numbers): nothing "
                      "written; try a smaller --move-rate or a larger --l2")
    write_output(o.out, weights_text(layout, move, value), "weights file")
    if o.predictions:
        write_output(o.predictions, predictions_text(data, move, value, o.predict),
                     "predictions file")
    progress.show(f"wrote {escape_bytes(o.out)}", done=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Refused as e:
        message = f"train.py: {e}"
    except MemoryError:
        message = "train.py: out of memory"
    except KeyboardInterrupt:
        sys.exit(130)
    except Exception as e:  # anything else still ends in one line, never a traceback
        message = f"train.py: {type(e).__name__}: {escape_bytes(str(e))}"
    sys.stderr.write(message + "\n")
    sys.exit(2)
