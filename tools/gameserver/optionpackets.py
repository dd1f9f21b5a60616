"""The option menu's client packets decoded field by field, from their field tables.

Each packet is a list of (name, form); the forms read the bytes as the client writes them:
byte, byte+128 ("add"), 128-byte ("sub"), 0-byte ("neg"), big-endian short, short A (low byte
+128), little-endian short, little-endian short A, big-endian int, int M1 (bytes 16-23, 24-31,
0-7, 8-15) and int M2 (bytes 8-15, 0-7, 24-31, 16-23). Shorts are read unsigned, ints signed.
The loc, NPC, item stack and player options share one layout per family."""


def _byte(b):
    return b[0]


def _add(b):
    return (b[0] - 128) & 0xFF


def _sub(b):
    return (128 - b[0]) & 0xFF


def _neg(b):
    return (-b[0]) & 0xFF


def _short(b):
    return b[0] << 8 | b[1]


def _short_a(b):
    return b[0] << 8 | ((b[1] - 128) & 0xFF)


def _short_le(b):
    return b[1] << 8 | b[0]


def _short_le_a(b):
    return b[1] << 8 | ((b[0] - 128) & 0xFF)


def _signed(v):
    return v - (1 << 32) if v & 0x80000000 else v


def _int(b):
    return _signed(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3])


def _int_m1(b):
    return _signed(b[1] << 24 | b[0] << 16 | b[3] << 8 | b[2])


def _int_m2(b):
    return _signed(b[2] << 24 | b[3] << 16 | b[0] << 8 | b[1])


FORMS = {
    "byte": (1, _byte), "add": (1, _add), "sub": (1, _sub), "neg": (1, _neg),
    "short": (2, _short), "shortA": (2, _short_a), "shortLE": (2, _short_le), "shortLEA": (2, _short_le_a),
    "int": (4, _int), "intM1": (4, _int_m1), "intM2": (4, _int_m2),
}

LOC_OPTION = [("z", "short"), ("control", "byte"), ("x", "shortA"), ("loc", "intM1")]
USE_ON_LOC = [("z", "short"), ("control", "sub"), ("x", "shortA"), ("source", "intM1"), ("sourceObject", "shortLEA"),
              ("sourceChild", "shortA"), ("loc", "intM1")]
NPC_OPTION = [("npc", "shortLE"), ("control", "neg")]
USE_ON_NPC = [("sourceChild", "shortLEA"), ("npc", "shortLEA"), ("sourceObject", "shortA"), ("source", "int"),
              ("control", "add")]
STACK_OPTION = [("object", "shortA"), ("flags", "add"), ("x", "shortA"), ("z", "short")]
USE_ON_STACK = [("z", "shortA"), ("object", "shortA"), ("sourceObject", "shortLE"), ("sourceChild", "short"),
                ("flags", "byte"), ("source", "int"), ("x", "short")]
PLAYER_OPTION = [("player", "short"), ("control", "add")]
USE_ON_PLAYER = [("control", "add"), ("sourceObject", "shortLE"), ("sourceChild", "short"), ("source", "intM1"),
                 ("player", "shortA")]
WALK = [("x", "shortA"), ("control", "byte"), ("z", "shortA")]
MINIMAP_WALK = WALK + [("m0", "byte"), ("m1", "byte"), ("m2", "byte"), ("m3", "byte"), ("m4", "byte"),
                       ("m5", "byte"), ("m6", "byte"), ("m7", "byte"), ("playerX", "short"), ("playerY", "short"),
                       ("end", "byte")]
FACE = [("x", "shortA"), ("z", "shortA")]
USE_ON_TILE = [("sourceChild", "shortA"), ("x", "shortA"), ("source", "intM1"), ("sourceObject", "shortA"),
               ("z", "short")]
USE_ON_COMPONENT = [("child", "shortA"), ("object", "shortA"), ("sourceChild", "shortA"), ("source", "intM2"),
                    ("sourceObject", "shortA"), ("component", "int")]

# Client packet id -> (name, fields).
PACKETS = {
    18: ("use-on-loc", USE_ON_LOC),
    52: ("loc-option-1", LOC_OPTION), 91: ("loc-option-2", LOC_OPTION), 64: ("loc-option-3", LOC_OPTION),
    60: ("loc-option-4", LOC_OPTION), 42: ("loc-option-5", LOC_OPTION), 111: ("loc-examine", LOC_OPTION),
    7: ("use-on-npc", USE_ON_NPC),
    112: ("npc-option-1", NPC_OPTION), 32: ("npc-option-2", NPC_OPTION), 46: ("npc-option-3", NPC_OPTION),
    34: ("npc-option-4", NPC_OPTION), 35: ("npc-option-5", NPC_OPTION), 8: ("npc-examine", NPC_OPTION),
    67: ("use-on-stack", USE_ON_STACK),
    75: ("stack-option-1", STACK_OPTION), 38: ("stack-option-2", STACK_OPTION), 68: ("stack-option-3", STACK_OPTION),
    36: ("stack-option-4", STACK_OPTION), 109: ("stack-option-5", STACK_OPTION), 37: ("stack-examine", STACK_OPTION),
    48: ("player-option-1", PLAYER_OPTION), 26: ("player-option-2", PLAYER_OPTION),
    41: ("player-option-3", PLAYER_OPTION), 88: ("player-option-4", PLAYER_OPTION),
    40: ("player-option-5", PLAYER_OPTION), 44: ("player-option-6", PLAYER_OPTION),
    39: ("player-option-7", PLAYER_OPTION), 29: ("player-option-8", PLAYER_OPTION),
    72: ("player-option-9", PLAYER_OPTION), 98: ("player-option-10", PLAYER_OPTION),
    100: ("use-on-player", USE_ON_PLAYER),
    117: ("walk", WALK), 115: ("minimap-walk", MINIMAP_WALK),
    49: ("use-on-tile", USE_ON_TILE), 63: ("face", FACE),
    51: ("use-on-component", USE_ON_COMPONENT),
}


def decoder(fields):
    size = sum(FORMS[form][0] for _, form in fields)

    def decode(p):
        if len(p) != size:
            raise ValueError(f"the packet is {size} bytes")
        out, at = {}, 0
        for name, form in fields:
            width, read = FORMS[form]
            out[name] = read(p[at:at + width])
            at += width
        return out
    return decode


# In the form of the client-report table: id -> (name, decoder).
TABLE = {op: (name, decoder(fields)) for op, (name, fields) in PACKETS.items()}
