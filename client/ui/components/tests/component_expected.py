#!/usr/bin/python3
"""Expected pixels of the component drawing tests, worked out from the drawing rules apart
from the client. Every case prints lines "X Y R G B" (target pixels, y downwards) for a
black target; the test compares them with what it reads back.

    component_expected.py rect X Y W H RGB FILLED
        a rectangle: filled, or its one-pixel outline inside the bounds
    component_expected.py line X Y W H MIRRORED
        "segment X0 Y0 X1 Y1": the end points of the line across the rectangle
    component_expected.py huebar X Y W H RAND
        one pixel inside each of the 64 strips (RAND: the rand() value the table's exponent
        was drawn from)
    component_expected.py shadegrid X Y W H HUE RAND
        one pixel inside cells of the 8 x 128 grid
    component_expected.py scrolled X Y W H MARGINS(l,t,r,b) SCROLLX SCROLLY CX CY CW CH RGB
        a container at (X, Y) scrolled, with one filled child rectangle; pixels around the clip
    component_expected.py cells RGB0 ... RGB7 LOOK...
        the centre pixel of a pressable's box for each LOOK: "cell:N" one cell opaque, or
        "press:T[:H[:RRGGBBAA]]" the layers at T seconds into a press (T 0.2: none) with hover
        fade H (default 0) and the sprite's colour and alpha (default white, opaque)
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def hsv_table_entry(index, gamma):
    hue6, sat3, val7 = index >> 10, (index >> 7) & 7, index & 127
    h = (hue6 + 0.5) * 6.0 / 64.0
    sector = int(math.floor(h)) % 6
    f = h - math.floor(h)
    s = sat3 / 8.0 + 1.0 / 16.0
    v = val7 / 128.0
    p, q, t = v * (1 - s), v * (1 - f * s), v * (1 - (1 - f) * s)
    rgb = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][sector]
    return tuple(min(255, max(0, int(math.floor(256.0 * (c ** gamma))))) for c in rgb)


def gamma_of(rand_value):
    return f32(f32(rand_value * f32(1.3969838e-11)) + f32(0.685))


def colour(text):
    v = int(text, 16)
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


def out(x, y, rgb):
    print(x, y, *rgb)


def rect(args):
    x, y, w, h = map(int, args[:4])
    rgb, filled = colour(args[4]), args[5] == '1'
    black = (0, 0, 0)

    def at(px, py):
        inside = x <= px < x + w and y <= py < y + h
        edge = px in (x, x + w - 1) or py in (y, y + h - 1)
        return rgb if inside and (filled or edge) else black

    for px, py in [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1), (x + w // 2, y),
                   (x, y + h // 2), (x + w // 2, y + h - 1), (x + w - 1, y + h // 2), (x + 1, y + 1),
                   (x + w // 2, y + h // 2), (x - 1, y), (x + w, y + h // 2), (x + w // 2, y + h)]:
        out(px, py, at(px, py))


def line(args):
    x, y, w, h = map(int, args[:4])
    if args[4] == '1':
        print('segment', x, y + h, x + w, y)
    else:
        print('segment', x, y, x + w, y + h)


def huebar(args):
    x, y, w, h, rand_value = map(int, args[:5])
    gamma = gamma_of(rand_value)
    for k in range(64):
        top = y + k * h // 64
        # The next strip starts at or below top + 1 and overdraws the rest.
        out(x + w // 2, top, hsv_table_entry((63 - k) << 10 | 1023, gamma))


def shadegrid(args):
    x, y, w, h, hue, rand_value = map(int, args[:6])
    gamma = gamma_of(rand_value)
    for r in range(8):
        top = y + r * h // 8
        for n in list(range(0, 128, 9)) + [127]:
            left = x + (n * w >> 7)
            out(left, top + 1, hsv_table_entry(hue << 10 | (7 - r) << 7 | n, gamma))


def scrolled(args):
    x, y, w, h = map(int, args[:4])
    ml, mt, mr, mb = map(int, args[4].split(','))
    sx, sy, cx, cy, cw, ch = map(int, args[5:11])
    rgb = colour(args[11])
    # The content origin and the clip of the container's children.
    ox, oy = x + ml - sx, y + mt - sy
    clip = (x + ml, y + mt, x + w - mr, y + h - mb)
    child = (ox + cx, oy + cy, ox + cx + cw, oy + cy + ch)
    left, top = max(clip[0], child[0]), max(clip[1], child[1])
    right, bottom = min(clip[2], child[2]), min(clip[3], child[3])

    def at(px, py):
        return rgb if left <= px < right and top <= py < bottom else (0, 0, 0)

    xs = sorted({left, right - 1, right, left - 1, child[0], child[2] - 1, (left + right) // 2})
    ys = sorted({top, bottom - 1, bottom, top - 1, child[1], child[3] - 1, (top + bottom) // 2})
    for px in xs:
        for py in ys:
            if 0 <= px < 256 and 0 <= py < 256:
                out(px, py, at(px, py))


def blend(dst, src, alpha):
    a = alpha / 255.0
    return tuple(s * a + d * (1 - a) for s, d in zip(src, dst))


def press_layers(cells, seconds, hover, sprite=0xFFFFFFFF):
    """The layers of an active, untoggled look of a white component at alpha 255 at 'seconds'
    into a press. Every layer is tinted by the sprite's colour and alpha: a layer drawn in
    white at alpha a takes the sprite's RGB and alpha x a / 255; the opaque under-layer, drawn
    in plain white, takes the sprite's colour and alpha as they are."""
    tint = [(sprite >> s) & 255 for s in (24, 16, 8)]
    tint_alpha = sprite & 255
    dst = (0.0, 0.0, 0.0)
    layers = []
    remaining = 1.0
    if seconds != 0.2:
        p = 5.0 * seconds
        w = 1.0 - 2.0 * abs(p - 0.5)
        if w < 1.0:
            layers.append((1 if hover == 1.0 else 0, tint_alpha))
        layers.append((2, int(w * 255) * tint_alpha // 255))
        remaining = 1.0 - w
    if remaining > 0 and hover > 0:
        h = min(remaining, hover)
        if remaining == 1.0 and hover < 1.0:
            layers.append((0, tint_alpha))
        layers.append((1, int(h * 255) * tint_alpha // 255))
        remaining -= h
    if remaining > 0:
        layers.append((0, int(remaining * 255) * tint_alpha // 255))
    for cell, alpha in layers:
        texel = tuple(c * t / 255.0 for c, t in zip(cells[cell], tint))
        dst = blend(dst, texel, alpha)
    return tuple(int(round(c)) for c in dst)


def cells_case(args):
    cells = [colour(a) for a in args[:8]]
    for look in args[8:]:
        kind, _, rest = look.partition(':')
        if kind == 'cell':
            rgb = cells[int(rest)]
        else:
            parts = rest.split(':')
            rgb = press_layers(cells, float(parts[0]), float(parts[1]) if len(parts) > 1 else 0.0,
                               int(parts[2], 16) if len(parts) > 2 else 0xFFFFFFFF)
        print(look, *rgb)


def main():
    case, args = sys.argv[1], sys.argv[2:]
    {'rect': rect, 'line': line, 'huebar': huebar, 'shadegrid': shadegrid, 'scrolled': scrolled,
     'cells': cells_case}[case](args)


if __name__ == '__main__':
    main()
