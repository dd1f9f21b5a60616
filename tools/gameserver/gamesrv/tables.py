"""Size kinds of the game packets, copied from the protocol's tables (row start + column).

-1 is a one-byte length prefix, -2 a two-byte big-endian one, 0 or more a fixed payload.
"""

VAR_BYTE = -1
VAR_SHORT = -2

# Client-to-server game packets, opcodes 0-125.
CLIENT_SIZES = [
    8, -2, -1, -2, -1, 0, 4, 11, 3, -1,  # 0-9
    4, -1, -2, 0, 8, -1, 8, -1, 17, 15,  # 10-19
    -1, 6, 6, 2, 9, -1, 3, -1, 1, 3,  # 20-29
    -1, -2, 3, 9, 3, 3, 7, 7, 7, 3,  # 30-39
    3, 3, 9, 8, 3, -1, 3, 16, 3, 12,  # 40-49
    -1, 16, 9, -2, 8, 1, 4, 1, 8, 4,  # 50-59
    9, -1, 8, 4, 9, 2, 6, 15, 7, -2,  # 60-69
    -2, -1, 3, -1, -1, 7, 1, 0, -2, 0,  # 70-79
    -1, -1, 4, 8, -1, -1, -1, 8, 3, 2,  # 80-89
    -1, 9, -2, 7, -1, 5, 0, -1, 3, 18,  # 90-99
    11, -2, 4, 1, 9, -1, -1, -2, 4, 7,  # 100-109
    -1, 9, 3, 4, -2, 18, 3, 5, 0, 4,  # 110-119
    1, 1, -1, 4, 8, -2,  # 120-125
]

# Connection-opening handshake packets: opcode -> size, in the table's order.
HANDSHAKE_SIZES = {
    14: 0,
    15: -1,
    16: -2,
    19: -2,
    23: 4,
    24: -1,
    26: 0,
    27: 0,
    28: -2,
    29: -2,
    30: -2,
    31: 4,
}

# Server-to-client packets, opcodes 0-194.
SERVER_SIZES = [
    -1, -2, -1, -2, -1, 8, -2, 10, -1, 6,  # 0-9
    2, 8, 8, -2, -1, 12, 10, 0, 10, 29,  # 10-19
    25, -2, 6, 10, -1, 25, 6, 5, 1, 4,  # 20-29
    -2, -2, 1, 6, -2, 19, -2, -2, 0, 8,  # 30-39
    -1, -1, 8, 0, 23, 2, -1, 21, 10, -2,  # 40-49
    3, -1, 0, 25, 14, 5, 3, -2, -2, 1,  # 50-59
    2, -1, 0, 4, -2, 6, 10, 3, 7, 1,  # 60-69
    5, 3, -1, 2, -1, 10, 0, -2, 8, 7,  # 70-79
    3, 4, 8, 6, -2, -2, -1, 19, 10, -2,  # 80-89
    6, 6, -1, 10, 11, 0, 5, -1, 3, 4,  # 90-99
    1, 4, -1, 0, 6, 7, -2, 3, -2, 12,  # 100-109
    3, 8, -1, -2, 10, 8, 6, 5, 0, 4,  # 110-119
    -2, 11, 1, 20, -2, 10, 32, 28, 5, 9,  # 120-129
    0, 1, 1, 0, -1, 2, -2, 1, 9, 3,  # 130-139
    -2, -1, -1, -1, 3, 8, -2, 2, 4, -2,  # 140-149
    -2, 5, 4, -2, 4, 3, -1, 0, 5, 4,  # 150-159
    -2, 6, 4, 21, 3, 5, 1, 5, 9, -2,  # 160-169
    1, 8, 1, 1, 0, 1, 2, -1, 12, -2,  # 170-179
    -2, 2, -2, 1, 4, 3, -1, -2, 1, 6,  # 180-189
    6, 0, 2, 2, -1,  # 190-194
]

# Sub-messages of the batched zone update, sub-opcodes 0-14.
ZONE_SIZES = [
    -1, 21, 5, 5, 11, 11, -1, 7, 20, 7,  # 0-9
    3, 7, 10, -1, 2,  # 10-14
]

TABLES = {
    "client": CLIENT_SIZES,
    "handshake": HANDSHAKE_SIZES,
    "server": SERVER_SIZES,
    "zone": ZONE_SIZES,
}


def size_of(table, opcode):
    """The size kind of opcode in table, or None when the table has no such entry."""
    sizes = TABLES[table]
    if isinstance(sizes, dict):
        return sizes.get(opcode)
    return sizes[opcode] if 0 <= opcode < len(sizes) else None
