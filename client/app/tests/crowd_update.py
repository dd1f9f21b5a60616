#!/usr/bin/python3
"""A crowd of served players for the standard world, written with tools/gameserver's own
encoders (its appearance writer and its player update description):

    crowd_update.py OUTDIR COUNT

OUTDIR/others.json puts players 1 to COUNT in the start square (50, 50) for the world-entry
block. OUTDIR/crowd-update.json is the player update that lists the local player (pass 1, its
standard look) and brings players 1 to COUNT into view (pass 3: one outside record each, at
tile (2 + (i - 1) % 10, 2 + (i - 1) // 10) of the square, with a block group), skipping the other
outside players. OUTDIR/leave-update.json is the next update: player COUNT leaves the view (pass 2,
after the others entered in the first one), everyone else gets nothing.

Player 2 gets the movement set 0 (its stance is sequence 0); the others have no movement set
and no action.
"""
import json
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
GAMESERVER = os.path.join(HERE, "..", "..", "..", "tools", "gameserver")
sys.path.insert(0, GAMESERVER)

import world_entry  # noqa: E402  (puts the standard content tables on the path)
from gamesrv import appearance  # noqa: E402
import content  # noqa: E402
import world  # noqa: E402

# Indexes 1 to 2047 but the local one are outside at the start.
OUTSIDE = 2046
SQUARE = (50, 50)


def look(name, move_set=-1, hidden=0, levels=(5, -1, -1)):
    """A look of the standard body kits (kit k in the k-th sent slot), as hex."""
    slots = [None] * len(content.BODY_SLOT_KINDS)
    for kit, slot in enumerate(content.SENT_BODY_SLOTS):
        slots[slot] = ("kit", kit)
    body = appearance.body(content.BODY_SLOT_KINDS, slots, colours=world.PLAYER_COLOUR_BYTES, move_set=move_set)
    return appearance.appearance(body, name, hidden=hidden, levels=levels).hex()


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out, count = argv[0], int(argv[1])
    if not 2 <= count < world.LOCAL_INDEX:
        print("COUNT is 2 to %d" % (world.LOCAL_INDEX - 1), file=sys.stderr)
        return 2
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "others.json"), "w", encoding="utf-8") as f:
        json.dump({str(i): [0, 0, SQUARE[0], SQUARE[1]] for i in range(1, count + 1)}, f)

    entering = [{"outside": {"kind": 0, "x": 2 + (i - 1) % 10, "z": 2 + (i - 1) // 10, "blocks": 1}}
                for i in range(1, count + 1)]
    groups = [{"appearance": world_entry.standard_look().hex()}]
    for i in range(1, count + 1):
        groups.append({"appearance": look("Crowd%d" % i, move_set=0 if i == 2 else -1)})
    # A skip of N passes over N + 1 players.
    crowd = {"passes": [[{"view": {"blocks": 1, "move": 0}}], [],
                        entering + [{"skip": OUTSIDE - count - 1}], []],
             "blocks": groups}
    with open(os.path.join(out, "crowd-update.json"), "w", encoding="utf-8") as f:
        json.dump(crowd, f)

    # The local player keeps its place (pass 1); of the players that entered (pass 2) the first
    # COUNT - 1 are skipped and the last leaves without an outside record; the outside ones
    # skipped last time come again in pass 3.
    leave = {"passes": [[{"view": {"blocks": 0, "move": 0}}],
                        [{"skip": count - 2}, {"view": {"blocks": 0, "move": 0, "leave": 0}}],
                        [{"skip": OUTSIDE - count - 1}], []],
             "blocks": []}
    with open(os.path.join(out, "leave-update.json"), "w", encoding="utf-8") as f:
        json.dump(leave, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
