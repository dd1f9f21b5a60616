"""Reference outlines for the entity highlight tests, from the highlight formulas, with the HSL
conversions of Python's colorsys (an independent implementation).

    highlight_reference.py   prints the mode-1 strengths and the pulse colours the tests use
"""

import colorsys
import math

# Mode 1: fade start 1000^2, maximum 3000^2, near distance 500.
FADE_START2, MAX2, NEAR = 1000.0 ** 2, 3000.0 ** 2, 500.0


def strength(d2):
    if d2 == 0 or d2 >= MAX2:
        return None
    d = math.sqrt(d2)
    if d2 > FADE_START2:
        return 1 - min((d - NEAR) * 0.001, 1)
    return d / NEAR * 0.4 + 0.6


for d in (250.0, 1000.0, 1200.0, 1400.0):
    print("distance %.1f strength %.7f alpha %.7f" % (d, strength(d * d), strength(d * d) * (0.63 + 0.2)))


def pulse_colour(rgb, pulse):
    h, l, s = colorsys.rgb_to_hls(*rgb)
    l = l + (0.85 - l) * pulse
    return colorsys.hls_to_rgb(h, l, s)


for rgb, pulse in (((0.8, 0.2, 0.1), 0.5), ((0.1, 0.3, 0.9), 0.75), ((0.4, 0.4, 0.4), 1.0)):
    print("colour %s pulse %.2f -> %s" % (rgb, pulse, ", ".join("%.7f" % v for v in pulse_colour(rgb, pulse))))
