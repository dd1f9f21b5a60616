#!/usr/bin/env python3
"""Screen positions and rectangles of world points and boxes, worked out in 32-bit floats
apart from the client: reads "viewport L T W H", "view" and "vp" (16 floats each, row-major,
points as row vectors), then "point X Y Z" and "box MINX MINY MINZ MAXX MAXY MAXZ" lines from
the file named first; prints "point SX SY DEPTH" and "box VISIBLE LEFT TOP RIGHT BOTTOM".
"""
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def transform(p, m):
    out = []
    for j in range(4):
        acc = f32(p[0] * m[j])
        acc = f32(acc + f32(p[1] * m[4 + j]))
        acc = f32(acc + f32(p[2] * m[8 + j]))
        acc = f32(acc + m[12 + j])
        out.append(acc)
    return out


def inverse(m):
    # Gauss-Jordan in doubles, rounded to floats.
    a = [[m[4 * r + c] for c in range(4)] + [1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    for c in range(4):
        pivot = max(range(c, 4), key=lambda r: abs(a[r][c]))
        a[c], a[pivot] = a[pivot], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [v - k * w for v, w in zip(a[r], a[c])]
    return [f32(a[r][4 + c]) for r in range(4) for c in range(4)]


def multiply(a, b):
    return [f32(sum(a[4 * r + k] * b[4 * k + c] for k in range(4))) for r in range(4) for c in range(4)]


def main():
    lines = [line.split() for line in open(sys.argv[1]) if line.strip()]
    viewport = view = vp = None
    for words in lines:
        if words[0] == "viewport":
            viewport = [int(w) for w in words[1:5]]
        elif words[0] == "view":
            view = [f32(float(w)) for w in words[1:17]]
        elif words[0] == "vp":
            vp = [f32(float(w)) for w in words[1:17]]
        elif words[0] == "point":
            p = [f32(float(w)) for w in words[1:4]]
            c = transform(p, vp)
            nx = ny = -1.0
            depth = -1
            if c[3] >= 0:
                depth = int(transform(p, view)[2])
                nx = f32(c[0] / c[3])
                ny = f32(-c[1] / c[3])
            else:
                depth = 1
            left, top, width, height = viewport
            sx = int(f32(left + f32(width * f32(f32(nx * 0.5) + 0.5))))
            sy = int(f32(top + f32(height * f32(f32(ny * 0.5) + 0.5))))
            print("point", sx, sy, depth)
        elif words[0] == "box":
            lo = [f32(float(w)) for w in words[1:4]]
            hi = [f32(float(w)) for w in words[4:7]]
            width, height = viewport[2], viewport[3]
            proj = multiply(inverse(view), vp)
            cx, cz = f32(f32(lo[0] + hi[0]) * 0.5), f32(f32(lo[2] + hi[2]) * 0.5)
            bottom = transform([cx, lo[1], cz], vp)
            top = transform([cx, hi[1], cz], vp)
            bd, td = f32(bottom[2] / bottom[3]), f32(top[2] / top[3])
            if bottom[3] < 0 or top[3] < 0 or bd < -1 or td < -1:
                print("box 0 0 0 0 0")
                continue
            sxf = lambda c: f32(f32(f32(f32(c[0] / c[3]) * 0.5) + 0.5) * width)
            syf = lambda c: f32(f32(f32(f32(c[1] / c[3]) * 0.5) + 0.5) * height)
            x1, y1, x2, y2 = int(sxf(bottom)), int(syf(bottom)), int(sxf(top)), int(syf(top))
            half = max(f32(f32(hi[2] - lo[2]) * 0.5), f32(f32(hi[0] - lo[0]) * 0.5))
            far = bottom if bd > td else top
            xr = f32(f32(f32(f32(proj[0] * half) + far[0]) + proj[12]) / f32(f32(f32(proj[3] * half) + far[3]) + proj[15]))
            margin = int(f32(f32(f32(f32(xr * 0.5) + 0.5) * width) - sxf(far)))
            print("box", 1, min(x1, x2) - margin, min(y1, y2) - margin, max(x1, x2) + margin, max(y1, y2) + margin)


main()
