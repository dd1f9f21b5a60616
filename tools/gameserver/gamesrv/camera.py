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
"""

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
