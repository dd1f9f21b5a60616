#!/usr/bin/env python3
"""Expected values of the in-world chat case:
  chat TEXT -> "HEX": the payload of client packet 73 for TEXT (colour byte, effect byte, the count
               prefix and bit stream of the standard code table), by the game server's own encoder.
"""
import os
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "gameserver"))

COLOURS = ["yellow:", "red:", "green:", "cyan:", "purple:", "white:"]
EFFECTS = [None, "wave:", "wave2:", "shake:", "scroll:", "slide:"]


def chat(text):
    from gamesrv import chat as codec
    colour = effect = 0
    rest = text
    # One colour prefix, then one effect prefix, as the instruction takes them.
    for i, name in enumerate(COLOURS):
        if rest.lower().startswith(name):
            colour, rest = i, rest[len(name):]
            break
    for i, name in enumerate(EFFECTS):
        if name and rest.lower().startswith(name):
            effect, rest = i, rest[len(name):]
            break
    return bytes([colour, effect]) + codec.huffman(rest.encode("cp1252"))


def main(argv):
    if argv[0] == "chat":
        print(chat(argv[1]).hex().upper())
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
