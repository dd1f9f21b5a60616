#!/usr/bin/python3
"""The local player and two served players in the standard world, and a facing for each,
written with tools/gameserver's own encoders (its appearance writer, through crowd_update.py's
looks, and its player update description):

    facing_update.py OUTDIR FACING

OUTDIR/others.json puts players 1 and 2 in the start square (50, 50) for the world-entry block.
OUTDIR/enter-update.json lists the local player (pass 1) and brings players 1 and 2 into view
(pass 3, one outside record each), each with its look (the standard body kits):
  the local player: hidden from view (hidden mode 1), which it applies all the same;
  1: hidden from view, on tile (2, 0) of the square: a hidden player's look waits, ready;
  2: shown, on tile (4, 0).
OUTDIR/facing-update.json is the next update: the local player (pass 1) and players 1 and 2
(pass 2) each get one facing block with FACING (14 bits, 16384ths of a turn).
"""
import json
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from crowd_update import OUTSIDE, SQUARE, look, world  # noqa: E402  (the crowd's square and looks)

# index: (tile x, tile z in the square, hidden mode)
PLAYERS = {1: (2, 0, 1), 2: (4, 0, 0)}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, facing = argv[0], int(argv[1])
    os.makedirs(out, exist_ok=True)
    count = len(PLAYERS)
    with open(os.path.join(out, "others.json"), "w", encoding="utf-8") as f:
        json.dump({str(i): [0, 0, SQUARE[0], SQUARE[1]] for i in PLAYERS}, f)

    entering = [{"outside": {"kind": 0, "x": x, "z": z, "blocks": 1}} for x, z, _ in PLAYERS.values()]
    groups = [{"appearance": look(world.PLAYER_NAME, hidden=1, levels=(3, -1, -1))}]
    groups += [{"appearance": look("Facer%d" % i, hidden=hidden)} for i, (_, _, hidden) in PLAYERS.items()]
    # A skip of N passes over N + 1 players.
    enter = {"passes": [[{"view": {"blocks": 1, "move": 0}}], [],
                        entering + [{"skip": OUTSIDE - count - 1}], []],
             "blocks": groups}
    with open(os.path.join(out, "enter-update.json"), "w", encoding="utf-8") as f:
        json.dump(enter, f)

    # The players that entered are walked in pass 2 now; the outside ones in pass 3 again.
    turn = {"passes": [[{"view": {"blocks": 1, "move": 0}}],
                       [{"view": {"blocks": 1, "move": 0}} for _ in PLAYERS],
                       [{"skip": OUTSIDE - count - 1}], []],
            "blocks": [{"facing": facing} for _ in range(count + 1)]}
    with open(os.path.join(out, "facing-update.json"), "w", encoding="utf-8") as f:
        json.dump(turn, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
