#!/usr/bin/env python3
"""Expected point lights of map-square light files, worked from the light record layout.

    light_reference.py OUTFILE

Lines:
  "square X Z N" then N "light ..." lines: the lights the loader keeps from the standard set's
      file 7 of square (X, Z) (tools/contentpack/standard/content.py, SQUARE_LIGHTS);
  "record HEX" then one "light ..." line: one record (written by the record packer's encoders)
      and the light it decodes to;
  "cut HEX": a light file cut inside its second record.
A light line: level up down x height z range diameter reach type waveform base amplitude speed
phase signed animation hsl intensity falloff wrap shadow factor enabled, then the spans.
The colour is given as the HSL value; the test looks it up in the shared HSL table.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools", "contentpack", "standard"))
sys.path.insert(0, os.path.join(ROOT, "tools", "recordpack"))
import content  # noqa: E402
import records  # noqa: E402
import recordpack  # noqa: E402

# type: (waveform, base, amplitude, speed)
PRESETS = {2: (1, 0, 2048, 2048), 3: (1, 0, 2048, 4096), 4: (4, 0, 2048, 2048), 5: (4, 0, 2048, 8192),
           6: (3, 1280, 768, 2048), 7: (3, 1280, 768, 4096), 8: (3, 1024, 1024, 2048), 9: (3, 1024, 1024, 4096),
           10: (3, 1536, 512, 2048), 11: (3, 1536, 512, 4096), 12: (2, 0, 2048, 2048), 13: (2, 0, 2048, 8192),
           14: (1, 1280, 768, 2048), 15: (1, 1536, 512, 4096), 16: (1, 1792, 256, 8192)}


def f32(v):
    return struct.unpack(">f", struct.pack(">f", v))[0]


def expected(light):
    flags, x, z, height, radius, spans, hsl, type_byte, signed, animation, intensity, falloff, wrap, shadow, \
        factor = light
    n = 2 * radius + 1
    clamped = []
    for first, count in spans:
        s = min(first, n - 1)
        clamped.append(s << 8 | min(count, n - s))
    light_range = radius * 512 + 256
    r = f32(light_range)
    product = f32(f32(r * r) * 20.0)
    reach = int(f32(math.sqrt(product))) if product > 0 else 0
    light_type = type_byte & 31
    if light_type == 31:
        waveform, base, amplitude, speed = 0, 0, 2048, 2048
        animation_id = animation
    else:
        waveform, base, amplitude, speed = PRESETS.get(light_type, (0, 0, 2048, 2048))
        animation_id = -1
    values = [flags & 7, flags >> 3 & 1, flags >> 4 & 1, x, height, z, light_range, n, reach, light_type, waveform,
              base, amplitude, speed, (type_byte >> 5) * 256, signed, animation_id, hsl]
    floats = [repr(f32(v)) for v in (intensity, falloff, wrap)] + [str(1 if shadow else 0), repr(f32(factor))]
    enabled = 0 if radius > 10 else 1
    return "light " + " ".join(str(v) for v in values) + " " + " ".join(floats) + f" {enabled} " + \
        " ".join(str(v) for v in clamped)


def file_bytes(lights):
    return b"".join(recordpack.encode_line(line) for line in records.table_lines("light_file", [lights]))


# Single records: radius 0, radius 11, a span starting at column 30 of a 21-tile footprint,
# type byte FF (type 31, phase 1792, the animation id follows), a type without a preset.
RECORDS = [
    [0x03, 256, 512, 77, 0, [[0, 1]], 0x0123, 4, 12, None, 15.0, 3.5, 0.0, 0, 1.0],
    [0x00, 0, 0, 0, 11, [[0, 23]] * 22 + [[25, 3]], 0x4444, 12, -1, None, 1.0, 2.0, 0.5, 1, 1.0],
    [0x18, 1000, 2000, 3000, 10, [[30, 9]] + [[0, 21]] * 20, 0x7F00, 0x6D, 300, None, 8.0, 4.0, 0.75, 2, 3.0],
    [0x07, 65535, 65535, 65535, 3, [[1, 5]] * 7, 0xFFFF, 0xFF, -32768, 65535, -1.0, 0.1, 0.0, 0, 0.0],
    [0x01, 10, 20, 30, 1, [[0, 3]] * 3, 0x0000, 20, 0, None, 15.0, 3.5, 0.0, 0, 1.0],
]


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lines = []
    for (x, z), lights in sorted(content.SQUARE_LIGHTS.items()):
        kept, seen = [], []
        for light in lights:
            line = expected(light)
            if light[4] > 10 or line in seen:
                continue
            seen.append(line)
            kept.append(line)
        lines.append(f"square {x} {z} {len(kept)}")
        lines += kept
    for light in RECORDS:
        lines.append("record " + file_bytes([light])[1:].hex())
        lines.append(expected(light))
    whole = file_bytes(RECORDS[:3])
    first = len(file_bytes(RECORDS[:1]))
    lines.append("cut " + whole[:first + 10].hex())
    with open(argv[0], "w") as fh:
        fh.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
