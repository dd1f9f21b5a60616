#!/usr/bin/env python3
"""Expected values of the 2-D batch tests, from the batch's formulas: vertex bytes, the quad
index pattern, projections, blended colours, texel choices and primitive vertex lists.
Writes a C++ include (argument 1)."""
import struct
import sys
import zlib


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def trunc16(x):
    return int(x)  # toward zero


NO_TEXTURE = -65000.0


def quad_vertices(x0, y0, x1, y1, colour, u0, v0, u1, v1, textured, H, rx=1, ry=1):
    """Four 24-byte vertices of an unclipped quad."""
    u1r = (u1 - u0) * (rx - 1) + u1 if (rx != 1 or ry != 1) else u1
    v1r = (v1 - v0) * (ry - 1) + v1 if (rx != 1 or ry != 1) else v1
    ou = trunc16(f32(f32(u1 if u1 - u0 < 0 else u0) * 32767.0))
    ov = trunc16(f32(f32(v1 if v1 - v0 < 0 else v0) * 32767.0))
    eu = trunc16(f32(abs(u1 - u0) * (-1 if rx == 1 else 1) * 32767.0))
    ev = trunc16(f32(abs(v1 - v0) * (-1 if ry == 1 else 1) * 32767.0))
    if not textured:
        u0 = v0 = u1r = v1r = NO_TEXTURE
    out = b''
    for (x, y, u, v) in ((x0, H - y0, u0, v0), (x1, H - y0, u1r, v0), (x1, H - y1, u1r, v1r), (x0, H - y1, u0, v1r)):
        out += struct.pack('<hhIffhhhh', x, y, colour, u, v, ou, ov, eu, ev)
    return out


def quad_index_bytes():
    out = b''
    for q in range(4096):
        v = 4 * q
        out += struct.pack('<6H', v + 2, v + 1, v, v + 3, v + 2, v)
    return out


def projection(width, height, rect=None):
    """(m0, m5, m12, m13, out_of_bounds) of the batch's orthographic projection."""
    vx, vy, vw, vh = 0, 0, width, height
    if rect is not None:
        a = f32(width / height)
        x, y, w, h = rect
        if f32(w / h) >= a:
            grown = int(f32(w / a))
            vx, vy, vw, vh = x, y - int((grown - h) / 2), w, grown
        else:
            grown = int(f32(a * h))
            vx, vy, vw, vh = x - int((grown - w) / 2), y, grown, h
    oob = vx < 0 or vy < 0 or vx + vw > width or vy + vh > height
    l, r, b, t = vx, vx + vw, height - vh - vy, height - vy
    return (f32(2.0 / (r - l)), f32(2.0 / (t - b)), f32((r + l) / (l - r)), f32((t + b) / (b - t)), oob)


def blend(src, dst):
    """Src-alpha blend of RGBA bytes: colour src*a + dst*(1-a); alpha src_a + dst_a*(1-src_a)."""
    a = src[3] / 255.0
    rgb = [round(s / 255.0 * a * 255 + d * (1 - a)) for s, d in zip(src[:3], dst[:3])]
    alpha = round(src[3] + dst[3] * (1 - a))
    return rgb + [alpha]


def texel(u, v, w=2, h=2):
    return int(u * w) % w, int(v * h) % h


def rgba(c):
    return [(c >> 24) & 255, (c >> 16) & 255, (c >> 8) & 255, c & 255]


def cf(x):
    text = '%.9g' % x
    return text + ('' if ('.' in text or 'e' in text) else '.0') + 'f'


def bytes_list(b):
    return ', '.join('0x%02x' % x for x in b)


def quad_rows(quads, H):
    """Vertex rows (x, y as stored, u, v) of unclipped textured quads (x0, y0, x1, y1, u0, v0, u1, v1)."""
    rows = []
    for (x0, y0, x1, y1, u0, v0, u1, v1) in quads:
        rows += [(x0, H - y0, u0, v0), (x1, H - y0, u1, v0), (x1, H - y1, u1, v1), (x0, H - y1, u0, v1)]
    return rows


def emit_rows(name, rows):
    body = ', '.join('{%d, %d, %sf, %sf}' % (x, y, repr(float(f32(u))), repr(float(f32(v)))) for x, y, u, v in rows)
    return ['inline constexpr VertexRow %s[] = {%s};' % (name, body)]


def primitive_cases():
    """Vertex lists of the primitives on a 256-high target with a 16 x 16 texture."""
    H, T = 256, 16.0
    out = ['struct VertexRow { int32_t x, y; float u, v; };']
    # Borders 4 on a 6 x 20 box at (10, 30), UV (0, 0, 1, 1): 4 + 4 is not less than 6, so only
    # vertical slicing: top, centre, bottom.
    vT, vB = 4 / T, 1 - 4 / T
    out += emit_rows('kNineSliceNarrow', quad_rows([(10, 30, 16, 34, 0, 0, 1, vT), (10, 34, 16, 46, 0, vT, 1, vB),
                                                    (10, 46, 16, 50, 0, vB, 1, 1)], H))
    # Borders 4 on a 36 x 16 box at (100, 100), tiled centre: tile 8 pixels wide, centre 28
    # wide -> 4 repeats over 32 pixels, cut at the centre's right edge 132 by the narrowed clip.
    uL, uR = 4 / T, 1 - 4 / T
    nx, tw = 4, (uR - uL) * T
    u1r = (uR - uL) * (nx - 1) + uR
    x0, x1, right = 104, 104 + int(nx * tw), 100 + 36 - 4
    u1c = u1r - (x1 - right) / (x1 - x0) * (u1r - uL)
    out += emit_rows('kNineSliceTiledCentre', quad_rows([(104, 104, right, 112, uL, vT, u1c, vB)], H))
    # DrawTiledQuad over 100 pixels with max count 2: 16-pixel tiles stretch to 50 (repeat 2);
    # a 128-pixel texture has a natural count of 1 and its tile spans the 100.
    out.append('inline constexpr int32_t kTiledMaxCount[2][2] = {{%d, %d}, {%d, %d}};' % (100, 2, 100, 1))
    # Mirrored (u1 < u0) quad (0, 0)-(10, 20) turned by pi/2 about its centre.
    import math
    a = f32(math.pi / 2)
    sn, cs = f32(math.sin(a)), f32(math.cos(a))
    xa, xb, ya, yb = 10.0, 0.0, 0.0, 20.0
    px, py = (xa + xb) / 2, (ya + yb) / 2
    rows = []
    for (X, Y), (u, v) in zip(((xa, ya), (xb, ya), (xb, yb), (xa, yb)), ((0, 0), (1, 0), (1, 1), (0, 1))):
        x = f32(px + f32(f32(X - px) * cs) - f32(f32(Y - py) * sn))
        y = f32(py + f32(f32(X - px) * sn) + f32(f32(Y - py) * cs))
        rows.append((int(x), int(f32(H - y)), u, v))
    out += emit_rows('kMirroredRotated', rows)
    # A point on the view axis lands at the target centre minus the offset (10, 5).
    out.append('inline constexpr int32_t kProjectedQuad[4] = {%d, %d, %d, %d};' % (128 - 10, 128 - 5, 118 + 8, 123 + 6))
    out += loading_bar()
    return out


def loading_bar():
    """The loading screen's bar on a 320 x 240 target: pixel edges (x0, x1, top, bottom, y
    downwards) from the clip-space rectangle, and its colours in bytes."""
    W, H = 320, 240
    r = H / W
    half = f32(1.1370667)

    def px(x):
        return int(f32(f32(x * 0.5 + 0.5) * W) + 0.5)

    def py(y):
        return int(f32(H - f32(y * 0.5 + 0.5) * H) + 0.5)
    x0, x1 = f32(-half * r), f32(half * r)
    rows = ['inline constexpr int32_t kLoadingBar[4] = {%d, %d, %d, %d};' % (px(x0), px(x1), py(-0.3408), py(-0.4556))]
    track = [round(c * 255) for c in (0.278, 0.305, 0.294)]
    fill = [int(c * 255 + 0.5) for c in (1.0, 0.75, 0.1)]
    rows.append('inline constexpr uint8_t kTrackColour[3] = {%d, %d, %d};' % tuple(track))
    rows.append('inline constexpr uint8_t kFillColour[3] = {%d, %d, %d};' % tuple(fill))
    return rows


def main():
    lines = ['// Written by batch2d_expected.py; do not edit.', '#pragma once', '#include <cstdint>', '']
    textured = quad_vertices(10, 20, 30, 40, 0x11223344, 0.25, 0.0, 0.5, 1.0, True, 480)
    plain = quad_vertices(10, 20, 30, 40, 0x11223344, 0.25, 0.0, 0.5, 1.0, False, 480)
    lines.append('inline constexpr uint8_t kTexturedQuadBytes[96] = {%s};' % bytes_list(textured))
    lines.append('inline constexpr uint8_t kUntexturedQuadBytes[96] = {%s};' % bytes_list(plain))
    # A line vertex at (10, 20) on a 480-high target: x, 480 - y, colour bytes R, G, B, A.
    lines.append('inline constexpr uint8_t kLineVertexBytes[8] = {%s};' %
                 bytes_list(struct.pack('<hh', 10, 460) + bytes([0x11, 0x22, 0x33, 0x44])))
    idx = quad_index_bytes()
    lines.append('inline constexpr uint32_t kQuadIndexBytes = %d;' % len(idx))
    lines.append('inline constexpr uint32_t kQuadIndexCrc = 0x%08xu;' % zlib.crc32(idx))
    lines.append('inline constexpr uint16_t kQuadIndexHead[12] = {%s};' %
                 ', '.join(str(x) for x in struct.unpack('<12H', idx[:24])))
    lines.append('inline constexpr uint32_t kProjectionM10Bits = 0x%08Xu;' % bits(f32(0.000200004)))
    lines.append('inline constexpr uint32_t kProjectionM14Bits = 0x%08Xu;' %
                 (bits(f32(-0.0000200004)) + 1))
    lines.append('')
    lines.append('struct ViewportFitCase { int32_t width, height, x, y, w, h; float m0, m5, m12, m13; bool outOfBounds; };')
    cases = [(640, 480, None), (800, 600, (100, 50, 400, 200)), (800, 600, (0, 0, 100, 300)),
             (800, 600, (200, 150, 400, 300)), (1000, 500, (-50, 0, 300, 300))]
    rows = []
    for (w, h, rect) in cases:
        m0, m5, m12, m13, oob = projection(w, h, rect)
        x, y, rw, rh = rect if rect else (-1, -1, -1, -1)
        rows.append('    {%d, %d, %d, %d, %d, %d, %s, %s, %s, %s, %s},' %
                    (w, h, x, y, rw, rh, cf(m0), cf(m5), cf(m12), cf(m13), 'true' if oob else 'false'))
    lines.append('inline constexpr ViewportFitCase kViewportFitCases[] = {')
    lines += rows
    lines.append('};')
    lines.append('')
    # Pixels on a 256 x 256 target cleared to opaque black.
    white = [255, 255, 255, 255]
    lines.append('inline constexpr uint8_t kOpaqueFill[4] = {%s};' % ', '.join(map(str, rgba(0xFF8040FF))))
    lines.append('inline constexpr uint8_t kBlendedOverWhite[4] = {%s};' %
                 ', '.join(map(str, blend(rgba(0x2080C080), white))))
    lines.append('inline constexpr uint8_t kBlendedOverBlack[4] = {%s};' %
                 ', '.join(map(str, blend(rgba(0xC0402060), [0, 0, 0, 255]))))
    # Texels of the 2 x 2 texture for pixel centres of a quad (0, 0)-(60, 20) repeated (3, 1):
    # u = (x + 0.5) / 60 * 3 wraps into 0..1, v = (y + 0.5) / 20.
    picks = []
    for x in (5, 15, 25, 35, 45, 55):
        for y in (4, 15):
            picks.append((x, y) + texel((x + 0.5) / 60 * 3 % 1.0, (y + 0.5) / 20))
    lines.append('struct TexelPick { int32_t x, y, column, row; };')
    lines.append('inline constexpr TexelPick kRepeatPicks[] = {%s};' %
                 ', '.join('{%d, %d, %d, %d}' % p for p in picks))
    # The same quad with u 0..0.5 and no repeat clamps to the left column.
    picks = [(x, y) + texel((x + 0.5) / 60 * 0.5, (y + 0.5) / 20) for x in (5, 30, 55) for y in (4, 15)]
    lines.append('inline constexpr TexelPick kClampPicks[] = {%s};' % ', '.join('{%d, %d, %d, %d}' % p for p in picks))
    # Quad (0, 100)-(80, 120), u 0..1, clipped at left 20: u starts at a quarter.
    picks = []
    for x in (25, 35, 45, 70):
        u = 0.25 + (x + 0.5 - 20) / 60 * 0.75
        picks.append((x, 110) + texel(u, (110 + 0.5 - 100) / 20))
    lines.append('inline constexpr TexelPick kClippedPicks[] = {%s};' % ', '.join('{%d, %d, %d, %d}' % p for p in picks))
    lines.append('')
    # Primitives.
    style = (0xFF0000 << 8) | 128
    given = 0x808080FF
    mul = 0
    for shift in (0, 8, 16, 24):
        mul |= (((style >> shift) & 255) * ((given >> shift) & 255) // 255) << shift
    lines.append('inline constexpr uint32_t kStyledColour = 0x%08Xu;' % mul)
    # A width-3 line (100, 200)-(200, 200): corners at y -+ 3.
    lines.append('inline constexpr int32_t kThickLineCorners[8] = {%d, %d, %d, %d, %d, %d, %d, %d};' %
                 (100, 197, 200, 197, 200, 203, 100, 203))
    lines += primitive_cases()
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
