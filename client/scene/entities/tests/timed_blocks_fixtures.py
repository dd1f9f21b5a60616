"""Writes the timed-entry blocks of the timed entry slot tests, as "NAME HEX" lines, through the
game server's own NPC and player block writers (tools/gameserver/gamesrv/blocks.py): each group
once as an NPC's blocks ("npc_NAME") and once as a player's ("player_NAME")."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "gameserver"))

from gamesrv import blocks  # noqa: E402


def hits(kind, values, delays=None):
    delays = delays or [0] * len(values)
    return [{"type": kind, "value": v, "delay": d} for v, d in zip(values, delays)]


# Marker types: 1 no replace mode, 2 mode 0, 3 mode 1, 4 mode 2, 9 without a definition.
TIMED = {
    "fill_nomode": {"hits": hits(1, [1, 2, 3, 4])},
    "one_nomode": {"hits": hits(1, [9])},
    "fill_mode1": {"hits": hits(3, [5, 3, 7, 3])},
    "mode1_equal": {"hits": hits(3, [3])},
    "mode1_above": {"hits": hits(3, [4])},
    "fill_mode0": {"hits": hits(2, [1, 2, 3, 4], [5, 0, 0, 9])},
    "mode0_new": {"hits": hits(2, [8])},
    "fill_mode2": {"hits": hits(4, [1, 2, 3, 4])},
    "mode2_new": {"hits": hits(4, [6])},
    "missing": {"hits": [{"type": 9, "value": 1, "delay": 4}, {"oneByte": 7, "delay": 2}]},
    "two_long": {"hits": hits(1, [1, 2], [0, 150])},
    # Bars: type 1 from the packet's delay 2 over 10 ticks, then its removal.
    "bar": {"bars": [{"id": 1, "duration": 10, "start": 2, "first": 20, "second": 200}]},
    "bar_still": {"bars": [{"id": 3, "duration": 0, "start": 0, "first": 70}]},
    "bar_remove": {"bars": [{"id": 1, "remove": True}]},
}


def main(path):
    with open(path, "w") as out:
        for name, timed in TIMED.items():
            out.write("npc_%s %s\n" % (name, blocks.encode_npc_group({"skipped": "", "timed": timed}).hex()))
            out.write("player_%s %s\n" % (name, blocks.encode_group({"timed": timed}).hex()))


if __name__ == "__main__":
    main(sys.argv[1])
