# Makes bench/time_study_positions.txt from a referee results file: the positions after
# plies 8, 16, 24, 32 and 40 of each game that goes on after them, each board (with its side to
# move) once. python3 bench/time_study_positions.py RESULTS.jsonl > positions.txt
import json, sys
games = [json.loads(l) for l in open(sys.argv[1])]
plies = [8, 16, 24, 32, 40]
seen, out, short = set(), [], 0
for g in sorted(games, key=lambda g: g["game"]):
    moves = []
    for m in g["moves"]:
        w = m.split()  # MOVE a 2 TO b 3
        moves.append(w[1] + w[2] + w[4] + w[5])
    for k in plies:
        if k >= len(moves):  # the game must go on from the position
            short += 1
            continue
        board = {}
        for f in "abcdefgh":
            for r in (1, 2): board[f + str(r)] = 0
            for r in (7, 8): board[f + str(r)] = 1
        for m in moves[:k]:
            board[m[2:]] = board.pop(m[:2])
        key = (tuple(sorted(board.items())), k % 2)
        if key in seen: continue
        seen.add(key)
        out.append((g["game"], k, " ".join(moves[:k])))
print(len(games), len(out), short, file=sys.stderr)
for g, k, line in out: print(line)
