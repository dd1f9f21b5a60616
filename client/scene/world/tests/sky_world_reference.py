#!/usr/bin/env python3
"""Expected pixels of the sky in the world view and in the sky maps, worked from the formulas.

The sky's cube map is sampled along the view ray through each pixel (the far-plane corner minus
the camera); a solid face gives its colour anywhere on it. The sky program reads the map as
linear colour (the sampler's exact sRGB curve with sRGB textures, else c^2.2), mixes first and
second by the interpolant (both the same map here), adds the exposure and writes the result
into the sky's map. The main view's pass copies the map unchanged into the far-plane pixels of
an 8-bit target. A sky without a cube map clears its map to the background colour with the
exposure added to red, green and blue ("background"; "background+brighter" after the exposure
has gone up to 0.3).

The map's colour format is the first the device renders: on R11G11B10F each value keeps 6
(red, green) or 5 (blue) mantissa bits, cut towards zero as Mesa converts; those lines are
marked "packed".

Lines: "<srgb|plain>[-packed] <name> r g b".
"""

import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sky_box_draw_reference import gamma, srgb, to_byte  # noqa: E402

# The six faces in GL order: +x, -x, +y, -y, +z, -z.
FACES = [(200, 40, 10), (10, 200, 40), (40, 10, 200), (120, 120, 20), (60, 120, 250), (250, 250, 250)]
EXPOSURE = 0.1
# The same background after a change of exposure.
BRIGHTER_EXPOSURE = 0.3
BACKGROUND = (0.2, 0.4, 0.6)


def packed(value, bits):
    """A non-negative value as an unsigned float of `bits` mantissa bits, cut towards zero."""
    if value <= 0.0:
        return 0.0
    exponent = math.floor(math.log2(value))
    step = 2.0 ** (exponent - bits)
    return math.floor(value / step) * step


def stored(colour, pack):
    return [packed(c, b) if pack else c for c, b in zip(colour, (6, 6, 5))]


def face_of(direction):
    """The cube face a direction samples: its largest component and that component's sign."""
    axis = max(range(3), key=lambda i: abs(direction[i]))
    return axis * 2 + (0 if direction[axis] > 0 else 1)


# The views of the test: the direction of the centre pixel's view ray.
VIEWS = {"lookz": (0.0, 0.0, 1.0), "lookx": (1.0, 0.0, 0.0), "looknegz": (0.0, 0.0, -1.0)}

for pack in (False, True):
    for kind, decode in (("srgb", srgb), ("plain", gamma)):
        label = kind + ("-packed" if pack else "")
        for name, direction in VIEWS.items():
            face = [decode(c) for c in FACES[face_of(direction)]]
            print(label, name, *[to_byte(c) for c in stored(face, pack)])
            print(label, name + "+exposure", *[to_byte(c) for c in stored([c + EXPOSURE for c in face], pack)])
        print(label, "background", *[to_byte(c) for c in stored([c + EXPOSURE for c in BACKGROUND], pack)])
        print(label, "background+brighter",
              *[to_byte(c) for c in stored([c + BRIGHTER_EXPOSURE for c in BACKGROUND], pack)])
