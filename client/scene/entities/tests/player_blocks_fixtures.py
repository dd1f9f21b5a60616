"""Writes the player update groups the block tests decode, as "NAME HEX" lines, through the game
server's own block writers (tools/gameserver/gamesrv/blocks.py); a group may be followed by a
marker byte AA that the decoder must leave unread."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "tools", "gameserver"))

from gamesrv import blocks  # noqa: E402

EFFECT = {"id": -1, "height": -8, "delay": 5, "rotation": 3, "flag": 1}

GROUPS = {
    "effect2": {"effect2": EFFECT},
    "effects": {"effect0": {"id": 10, "height": 4, "delay": 1, "rotation": 1},
                "effect1": {"id": 11, "height": 8, "delay": 2, "rotation": 2},
                "effect3": {"id": 13, "height": 12, "delay": 3, "rotation": 4},
                "effect4": {"id": 14, "height": 16, "delay": 4, "rotation": 7, "flag": 1}},
    "appearance": {"appearance": "0102FF"},
    "emptyAppearance": {"appearance": ""},
    "stateA": {"stateA": 200},
    "ignored7": {"ignored7": "01020304050607", "facing": 8192},
    "forcedMove": {"forcedMove": {"startDx": -1, "startDz": 2, "endDx": 3, "endDz": -4, "startLevel": 1,
                                  "endLevel": -1, "startDelay": 10, "endDelay": 30, "angle": 0xC000 | 8193}},
    "chat": {"chat": {"text": "a<b>", "flags": 1}},
    "chatQuiet": {"chat": {"text": "hi", "flags": 2}},
    "headIcons": {"headIcons": "05 01 0002 03 FFFF"},
    "headIconsEmpty": {"headIcons": ""},
    "stateB1": {"stateB": 1},
    "stateB2": {"stateB": 2},
    "action": {"action": {"ids": [1, 300, 40000, -1], "delay": 5}},
    "timed": {"timed": {
        "hits": [{"oneByte": 9, "delay": 3},
                 {"type": 1, "value": 200, "type2": 3, "value2": 4, "delay": 6},
                 {"type": 5, "value": 129, "delay": 0}],
        "bars": [{"id": 2, "remove": True},
                 {"id": 3, "duration": 0, "start": 2, "first": 7},
                 {"id": 4, "duration": 10, "start": 1, "first": 20, "second": 30}]}},
    "timedRemoveOnly": {"timed": {"bars": [{"id": 2, "remove": True}]}},
    "variablesMerge": {"variablesMerge": [
        {"type": 0, "key": 7, "value": -2}, {"type": 1, "key": 8, "value": 0x123456789},
        {"type": 2, "key": 9, "value": "caf\u00e9"}, {"type": 3, "key": 65535, "value": [4, 1, -2, 3]}]},
    "variablesReplace": {"variablesReplace": [{"type": 0, "key": 1, "value": 5}]},
    "ownChat": {"ownChat": "x>y"},
    "face255": {"faceTarget": {"kind": 255, "index": 3}},
    "face1": {"faceTarget": {"kind": 1, "index": 77}},
    "face0": {"faceTarget": {"kind": 0, "index": 5}},
    "face3": {"faceTarget": {"kind": 3, "index": 5}},
    "face254": {"faceTarget": {"kind": 254, "index": 5}},
    "tint": {"tint": {"hue": 10, "saturation": 3, "lightness": 50, "strength": 64, "startDelay": 5,
                      "endDelay": 25}},
    "tintSigned": {"tint": {"hue": 10, "saturation": -2, "lightness": 5, "strength": 0, "startDelay": 0,
                            "endDelay": 1}},
    "ignored4": {"ignored4": "01020304", "facing": 8192},
    "facing": {"facing": 8192},
    "effectThenAction": {"effect2": {"id": 7}, "action": {"ids": [1, 2, 3, 4], "delay": 9}},
    "all": {
        "effect0": {"id": 10}, "effect1": {"id": 11}, "effect2": EFFECT, "effect3": {"id": 13},
        "effect4": {"id": 14}, "appearance": "0102", "stateA": 3, "ignored7": "00" * 7,
        "forcedMove": {"startDx": 1, "startDelay": 2, "endDelay": 4, "angle": 4096},
        "chat": {"text": "hello", "flags": 1}, "headIcons": "01 05 0006", "stateB": 1,
        "action": {"ids": [1, 2, 3, 4], "delay": 2},
        "timed": {"hits": [{"type": 5, "value": 6, "delay": 0}], "bars": []},
        "variablesMerge": [{"type": 0, "key": 1, "value": 1}], "ownChat": "me",
        "faceTarget": {"kind": 2, "index": 9},
        "tint": {"hue": 1, "strength": 128, "endDelay": 3},
        "variablesReplace": [{"type": 0, "key": 2, "value": 2}], "ignored4": "00" * 4, "facing": 4096},
    # Malformed groups.
    "variablesType4": {"variablesMerge": [{"type": 4, "key": 1}], "tail": "00000000"},
    "headIconsShort": {"headIcons": "05 01 0002"},
}

# Raw groups: masks as the tests need them.
RAW = {
    # One mask byte without 0x04: facing only, then bytes that a second mask byte would be.
    "maskOneByte": "0000 40 2000 AA",
    # 0x04 without 0x1000: two mask bytes; state A (entry 78, code 2: -5 = FB).
    "maskTwoBytes": "0000 04 20 FB AA",
    # A facing-only mask with no bytes for the block.
    "maskPastPayload": "0000 40",
    # The mask cut after its announcing byte.
    "maskCut": "0000 04",
}


def main(path):
    with open(path, "w", encoding="ascii") as out:
        for name, group in GROUPS.items():
            data = blocks.encode_group(group)
            if name not in ("variablesType4", "headIconsShort"):
                data += b"\xaa"
            out.write(f"{name} {data.hex()}\n")
        # A group cut inside its block: the forced move without its last two bytes.
        cut = blocks.encode_group(GROUPS["forcedMove"])[:-2]
        out.write(f"cutInsideBlock {cut.hex()}\n")
        for name, text in RAW.items():
            out.write(f"{name} {bytes.fromhex(text.replace(' ', '')).hex()}\n")


if __name__ == "__main__":
    main(sys.argv[1])
