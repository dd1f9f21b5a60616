"""Encoders of the camera message's payloads, from their field tables (big-endian; floats are
32-bit IEEE singles; an entity reference is a kind byte and an unsigned 16-bit id).

    A  point controllers:            target x, y, z                               12 bytes
    B  anchored look-at controller:  kind, id, offset x, y, z, rotate flag         16 bytes
    C  free-look controller:         rotation x, y, z, w                          16 bytes
    D  anchored position controller: kind, id, offset x, y, z, rotation x, y, z, w,
                                     follow-yaw flag, stored value, duration ms   36 bytes
    E  oscillation effect:           axis byte, amplitude, frequency               9 bytes
    F  roll effect:                  angle                                         4 bytes
    camera path: keyframe count (one byte below 128, else two bytes with the top bit set),
                 then per keyframe point x, y, z, handle x, y, z, value           28 bytes each
    path flight: leg count byte, per leg a camera path and its pause (seconds), then per leg
                 start speed, end speed, duration (mode 2) or start and end speed (mode 3)

Run as a program it prints one payload as hex:
    camera.py a X Y Z | b KIND ID X Y Z ROTATE | c X Y Z W
    camera.py d KIND ID X Y Z QX QY QZ QW FOLLOW STORED DURATION | e AXIS AMPLITUDE FREQUENCY
    camera.py f ANGLE | path PX PY PZ HX HY HZ VALUE [PX ...]   (seven numbers per keyframe)
    camera.py flight MODE [N PX PY PZ HX HY HZ VALUE ... PAUSE [START END [DURATION]]] ...
                                                    (per leg: N keyframes, the pause, the speeds)
    camera.py message JSON                          (the whole camera message, see
                                                     encode_camera_message)
"""

import json
import struct
import sys

KEYFRAME_SIZE = 28


def _floats(*values):
    return struct.pack(">" + "f" * len(values), *values)


def _entity(kind, ident):
    if not (0 <= kind <= 0xFF and 0 <= ident <= 0xFFFF):
        raise ValueError(f"entity reference ({kind}, {ident}) out of range")
    return struct.pack(">BH", kind, ident)


def encode_point(x, y, z):
    """Payload A."""
    return _floats(x, y, z)


def encode_anchored_look_at(kind, ident, offset, rotate_with_anchor):
    """Payload B; the flag byte is 1 for yes."""
    return _entity(kind, ident) + _floats(*offset) + bytes([1 if rotate_with_anchor else 0])


def encode_free_look(rotation):
    """Payload C: the quaternion x, y, z, w."""
    return _floats(*rotation)


def encode_anchored_position(kind, ident, offset, rotation, follow_yaw, stored, duration_ms):
    """Payload D."""
    return (_entity(kind, ident) + _floats(*offset) + _floats(*rotation) + bytes([1 if follow_yaw else 0])
            + struct.pack(">HH", stored, duration_ms))


def encode_oscillation(axis, amplitude, frequency):
    """Payload E."""
    return bytes([axis]) + _floats(amplitude, frequency)


def encode_roll(angle):
    """Payload F."""
    return _floats(angle)


def encode_count(n):
    if 0 <= n < 128:
        return bytes([n])
    if n < 0x8000:
        return struct.pack(">H", 0x8000 | n)
    raise ValueError(f"keyframe count {n} out of range")


def encode_camera_path(keyframes, count=None):
    """The camera-path record; keyframes are (point, handle, value) triples. count overrides
    the stated keyframe count (for records that lie about it)."""
    out = bytearray(encode_count(len(keyframes) if count is None else count))
    for point, handle, value in keyframes:
        out += _floats(*point) + _floats(*handle) + _floats(value)
    return bytes(out)


def encode_path_flight(mode, legs):
    """The path player's payload for player mode 1, 2 or 3; legs are (keyframes, pause, start
    speed, end speed, duration) with keyframes as for encode_camera_path."""
    if not 0 <= len(legs) <= 0xFF:
        raise ValueError(f"leg count {len(legs)} out of range")
    out = bytearray([len(legs)])
    for keyframes, pause, _, _, _ in legs:
        out += encode_camera_path(keyframes) + _floats(pause)
    for _, _, start, end, duration in legs:
        if mode == 2:
            out += _floats(start, end, duration)
        elif mode == 3:
            out += _floats(start, end)
    return bytes(out)


# The camera message's settings fields under flags B, in their order: (name, bit, format).
MESSAGE_SETTINGS = [
    ("look_at_max_speed", 0, ">fff"),
    ("position_max_speed", 1, ">fff"),
    ("look_at_acceleration", 2, ">fff"),
    ("position_acceleration", 3, ">fff"),
    ("view_distances", 4, ">ff"),
    ("fields_of_view", 5, ">ff"),
    ("server_mode", 6, ">B"),
    ("reserved", 7, ">4s"),
    ("ground_flags", 8, ">B"),
    ("effects", 9, None),
    ("mode1_smoothing", 10, ">Hf"),
    ("smoothing_mode", 11, ">B"),
    ("springs", 12, ">ffffffff"),
    ("look_at_blend", 13, ">f"),
    ("position_blend", 14, ">f"),
]


def encode_camera_message(fields):
    """The camera message (packet 120) from a dict: "enabled" (bit 0 of flags A), "look_at_type",
    "position_type", any of MESSAGE_SETTINGS' names (numbers or lists of numbers; "reserved" four
    bytes as hex; "effects" a list of entries [present, id] or [present, id, kind, data hex]), and
    "look_at_data" / "position_data" (payload hex). A field is sent when its key is present."""
    flags_a = 1 if fields.get("enabled") else 0
    out = bytearray()
    for key, bit in (("look_at_type", 0x08), ("position_type", 0x10)):
        if key in fields:
            flags_a |= bit
            out += bytes([fields[key]])
    flags_b = 0
    settings = bytearray()
    for name, bit, fmt in MESSAGE_SETTINGS:
        if name not in fields:
            continue
        flags_b |= 1 << bit
        value = fields[name]
        if name == "effects":
            if not 0 <= len(value) <= 0xFF:
                raise ValueError(f"effect count {len(value)} out of range")
            settings.append(len(value))
            for entry in value:
                settings += bytes(entry[:2])
                if entry[0] != 0:
                    settings.append(entry[2])
                    settings += bytes.fromhex(entry[3] if len(entry) > 3 else "")
        elif name == "reserved":
            settings += bytes.fromhex(value)
        else:
            settings += struct.pack(fmt, *(value if isinstance(value, (list, tuple)) else [value]))
    if flags_b:
        flags_a |= 0x80
        out += struct.pack(">H", flags_b) + settings
    for key, bit in (("look_at_data", 0x20), ("position_data", 0x40)):
        if key in fields:
            flags_a |= bit
            out += bytes.fromhex(fields[key])
    return bytes([flags_a]) + bytes(out)


def _parse_flight(args):
    mode, rest = int(args[0]), [float(a) for a in args[1:]]
    per_leg = {1: 0, 2: 3, 3: 2}[mode]
    legs, i = [], 0
    while i < len(rest):
        n = int(rest[i])
        i += 1
        keyframes = [(rest[j:j + 3], rest[j + 3:j + 6], rest[j + 6]) for j in range(i, i + 7 * n, 7)]
        i += 7 * n
        pause = rest[i]
        speeds = rest[i + 1:i + 1 + per_leg] + [0.0] * (3 - per_leg)
        i += 1 + per_leg
        legs.append((keyframes, pause, *speeds))
    return encode_path_flight(mode, legs)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    kind, args = argv[0], argv[1:]
    if kind == "message" and len(args) == 1:
        print(encode_camera_message(json.loads(args[0])).hex())
        return
    num = [float(a) for a in args]
    if kind == "a":
        data = encode_point(*num)
    elif kind == "b":
        data = encode_anchored_look_at(int(args[0]), int(args[1]), num[2:5], int(args[5]) == 1)
    elif kind == "c":
        data = encode_free_look(num)
    elif kind == "d":
        data = encode_anchored_position(int(args[0]), int(args[1]), num[2:5], num[5:9], int(args[9]) == 1,
                                        int(args[10]), int(args[11]))
    elif kind == "e":
        data = encode_oscillation(int(args[0]), num[1], num[2])
    elif kind == "f":
        data = encode_roll(num[0])
    elif kind == "flight":
        data = _parse_flight(args)
    elif kind == "path" and len(num) % 7 == 0:
        data = encode_camera_path([(num[i:i + 3], num[i + 3:i + 6], num[i + 6]) for i in range(0, len(num), 7)])
    else:
        sys.exit(__doc__)
    print(data.hex())


if __name__ == "__main__":
    main(sys.argv[1:])
