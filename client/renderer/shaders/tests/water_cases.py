#!/usr/bin/env python3
"""Expected pixels of the water program (10) over a flat water quad, ported from the stage
formulas in double precision, written as a C++ include for water_program_gl_test.cpp.

The quad covers a 64 x 64 RGBA32F target seen straight down (world x and z onto window x and y,
the window depth 0.5); its attributes are linear in x and z, so the rasteriser's interpolation
gives them exactly. Every texture is read with nearest texels, and a sample point is kept only
where no lookup of any row falls within a margin of a texel edge (or a cube face edge, or a
branch threshold), so the port needs no filtering.

Usage: water_cases.py OUTPUT.inc
"""
import math
import sys

W = H = 64
Y0 = 0.0

# Vertices: (x, y, z, depth), colour bytes, flow shorts; depth linear in x and z.
def depth_at(x, z):
    return 20.0 + 1.0 * x + 0.5 * z

CORNERS = [(0, 0), (64, 0), (0, 64), (64, 64)]
COLOUR = (60, 120, 200, 255)
FLOW = (160, -120)
INDICES = [0, 1, 2, 2, 1, 3]
# The capping mesh: y = 10 x.
CAP_Y = lambda x: 10.0 * x

TICK, FADE, FOAM_BRIGHTNESS, FOAM_DEPTH = 6.6, 0.1, 1.5, 60.0
FLOW_META = (0.0625, 0.04, 0.0, 0.0)
CAMERA = (20.0, 150.0, -40.0)
_s = (0.3, 0.8, 0.52)
_n = math.sqrt(sum(c * c for c in _s))
SUN_DIR = tuple(c / _n for c in _s)
SUN_COLOUR = (1.0, 0.9, 0.8)
BRDF = (0.0, 0.0, 160.0, 0.7)
REFLECTION_CONTRIBUTION = 0.7
EXT_COLOUR = (4.5, 75.0, 300.0)
EXT_STRENGTH = 0.0002
NEAR, FAR = 10.0, 10000.0
ZBUFFER = (NEAR * FAR, NEAR - FAR, FAR, NEAR)
FOG_COLOUR = (0.6, 0.65, 0.7, 1.0)
FOG_PARAMS = (1.0 / 300.0, 400.0, 2.0, 0.1)
OUT_SCATTER = (0.9, 0.8, 0.7)
IN_SCATTER = (0.2, 0.25, 0.3)
SCATTER_TINT = (0.5, 0.6, 0.9)
SCATTER_PARAMS = (2.0, 50.0, 0.0, 0.0)
FRAG_Z = 0.5
CLIP_W = -100.0  # capping plane: y = 100
CAUSTICS_SCALE = 0.005
CLEAR = (0.125, 0.25, 0.375, 1.0)
# Sun shadows at the low quality over an all-zero depth map: inside cascade 0's sphere every tap
# is shadowed and the attenuation is 1 - strength; outside the one cascade nothing is.
SHADOW_SPHERE = (32.0, 0.0, 32.0, 400.0)  # centre, radius squared
SHADOW_STRENGTH = 0.6
# The same cascade given through the "SunlightShadows" uniform block instead: another sphere and
# strength, so that a value the draw did not take from the block shows.
BLOCK_SPHERE = (20.0, 0.0, 44.0, 529.0)
BLOCK_STRENGTH = 0.35
BLOCK_AMBIENT = (0.05, 0.06, 0.07)

# Textures.
FLOW_SIZE = 8
# The reflection, refraction and caustics maps cover the target at a quarter of its resolution.
MAP = 16


def flow_texel(seed, i, j):
    r = 0.35 + 0.3 * (((i * 5 + j * 3 + seed) % 7) / 6.0)
    g = 0.85 + 0.15 * (((i * 2 + j * 5 + seed) % 5) / 4.0)
    b = 0.35 + 0.3 * (((i * 3 + j * 7 + seed * 2) % 9) / 8.0)
    return (r, g, b, 1.0)


def foam_texel(i, j):
    return (0.5 + 0.5 * ((i * 3 + j) % 4) / 3.0, 0.6 + 0.4 * ((i + 2 * j) % 3) / 2.0, 0.9, 0.4 + 0.6 * ((i + j) % 2))


def reflection_texel(i, j):
    alpha = 1.0 if i < 9 else (0.5 if i < 13 else 0.0)
    return (((i * 7) % 16) / 15.0, ((j * 5) % 16) / 15.0, 0.25 + 0.5 * ((i + j) % 3) / 2.0, alpha)


def refraction_texel(i, j):
    return (((i * 3 + j) % 16) / 15.0, ((j * 9) % 16) / 15.0, ((i * 11 + j * 2) % 16) / 15.0, 1.0)


def refraction_depth(i, j):
    if i < 5:
        return 0.3  # in front of the water: undistorted
    if i < 12:
        return 0.985 + 0.01 * (j / 15.0)
    return 1.0  # nothing behind: undistorted


CUBE_FACES = [(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1), (1, 1, 0, 1), (0, 1, 1, 1), (1, 0, 1, 1)]
CAUSTICS_INTEGERS = lambda i, j: 1000003 * ((i * 13 + j * 7) % 97) + 4099 * j


class Margins(Exception):
    pass


MARGIN = 0.02


def check(value, what):
    """A value within MARGIN of an integer would make the GPU's choice uncertain."""
    f = value - math.floor(value)
    if f < MARGIN or f > 1.0 - MARGIN:
        raise Margins(what)


def nearest(size, u, v, wrap, what):
    x, y = u * size, v * size
    if wrap:
        check(x, what)
        check(y, what)
        return int(math.floor(x)) % size, int(math.floor(y)) % size
    i = min(max(int(math.floor(x)), 0), size - 1)
    j = min(max(int(math.floor(y)), 0), size - 1)
    if 0.0 < x < size:
        check(x, what)
    if 0.0 < y < size:
        check(y, what)
    return i, j


# Vector helpers.
def add(a, b): return tuple(x + y for x, y in zip(a, b))
def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def mul(a, s): return tuple(x * s for x in a)
def vmul(a, b): return tuple(x * y for x, y in zip(a, b))
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def length(a): return math.sqrt(dot(a, a))
def normalize(a): return mul(a, 1.0 / length(a))
def mix(a, b, t): return a * (1 - t) + b * t
def vmix(a, b, t): return tuple(mix(x, y, t) for x, y in zip(a, b))
def clamp(x, lo, hi): return min(max(x, lo), hi)
def fract(x): return x - math.floor(x)
def smoothstep(e0, e1, x):
    t = clamp((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)
def reflect(i, n): return sub(i, mul(n, 2.0 * dot(n, i)))


def mod289(x): return x - math.floor(x * (1.0 / 289.0)) * 289.0
def permute(x): return mod289(((x * 34.0) + 1.0) * x)
def taylor_inv_sqrt(r): return 1.79284 - 0.853735 * r
def fade(t): return t * t * t * (t * (t * 6.0 - 15.0) + 10.0)


def cnoise(px, py):
    pi = [math.floor(px), math.floor(py), math.floor(px) + 1.0, math.floor(py) + 1.0]
    pf = [fract(px), fract(py), fract(px) - 1.0, fract(py) - 1.0]
    pi = [mod289(v) for v in pi]
    ix = [pi[0], pi[2], pi[0], pi[2]]
    iy = [pi[1], pi[1], pi[3], pi[3]]
    fx = [pf[0], pf[2], pf[0], pf[2]]
    fy = [pf[1], pf[1], pf[3], pf[3]]
    i = [permute(permute(a) + b) for a, b in zip(ix, iy)]
    gx = [fract(v * 0.0243902) * 2.0 - 1.0 for v in i]
    gy = [abs(v) - 0.5 for v in gx]
    tx = [math.floor(v + 0.5) for v in gx]
    gx = [a - b for a, b in zip(gx, tx)]
    g00, g10, g01, g11 = (gx[0], gy[0]), (gx[1], gy[1]), (gx[2], gy[2]), (gx[3], gy[3])
    norm = [taylor_inv_sqrt(dot(g, g)) for g in (g00, g01, g10, g11)]
    g00, g01, g10, g11 = mul(g00, norm[0]), mul(g01, norm[1]), mul(g10, norm[2]), mul(g11, norm[3])
    n00 = dot(g00, (fx[0], fy[0]))
    n10 = dot(g10, (fx[1], fy[1]))
    n01 = dot(g01, (fx[2], fy[2]))
    n11 = dot(g11, (fx[3], fy[3]))
    fxy = (fade(pf[0]), fade(pf[1]))
    nx = (mix(n00, n10, fxy[0]), mix(n01, n11, fxy[0]))
    return 2.3 * mix(nx[0], nx[1], fxy[1])


def unpack_normal(t):
    n = [t[2] * (255.0 / 127.0) - 1.00787, t[0] * (255.0 / 127.0) - 1.00787, t[1] * (255.0 / 127.0) - 1.00787]
    n[1] = -n[1]
    return tuple(n)


def fog_distance(d):
    return 1.0 - clamp((FOG_PARAMS[1] - d) * FOG_PARAMS[0], 0.0, 1.0)


def fog_angle(direction):
    return clamp(math.pow(1.0 - clamp(direction[1] + FOG_PARAMS[3], 0.0, 1.0), FOG_PARAMS[2]), 0.0, 1.0)


def view_depth(z):
    return ZBUFFER[0] / (ZBUFFER[1] * z + ZBUFFER[2])


def cube_fetch(r, srgb_native):
    a = [abs(c) for c in r]
    axis = a.index(max(a))
    others = sorted(a)
    if others[2] - others[1] < MARGIN * others[2]:
        raise Margins("cube face")
    face = axis * 2 + (0 if r[axis] > 0 else 1)
    c = CUBE_FACES[face][:3]
    return c if srgb_native else tuple(math.pow(x, 2.2) for x in c)


def environment(view, normal, keys, srgb_native):
    r = list(reflect(view, normal))
    r[2] = -r[2]
    r[1] = abs(r[1])
    c = cube_fetch(r, srgb_native)
    if 53 in keys:
        c = vmix(c, FOG_COLOUR[:3], fog_angle(normalize(reflect(view, normal))))
    return c


def vertex(x, z, keys):
    """The vertex stage's outputs at a point of the quad (all linear, so per fragment)."""
    pos = (x, Y0, z)
    depth = depth_at(x, z)
    colour = [c / 255.0 for c in COLOUR]
    e = sub(pos, CAMERA)
    out_s, in_s = (1.0, 1.0, 1.0), (0.0, 0.0, 0.0)
    scattering = 46 in keys and 28 in keys
    colour[3] = 0.0
    if 53 in keys or scattering:
        d = length(e)
        if scattering:
            dd = max(0.0, d - SCATTER_PARAMS[1])
            tint = vmix(SCATTER_TINT, (1.0, 1.0, 1.0), math.pow(max(0.0, dot(normalize(e), SUN_DIR)), 2.0))
            m = -dd * SCATTER_PARAMS[0] * 0.001
            out_s = tuple(math.exp(m * o) for o in OUT_SCATTER)
            in_s = tuple(i * (1.0 - math.exp(m * t)) for i, t in zip(IN_SCATTER, tint))
        if 53 in keys:
            f = fog_distance(d)
            f = f + f * FADE - FADE
            in_s = vmix(in_s, FOG_COLOUR[:3], f)
            out_s = mul(out_s, 1.0 - f)
            colour[3] = f
    flow = (FLOW[0] / 4095.0, FLOW[1] / 4095.0)
    uv = (x * FLOW_META[0], z * FLOW_META[0], x * FLOW_META[1], z * FLOW_META[1])
    return pos, depth, tuple(colour), flow, uv, out_s, in_s


def interpolated(fx, fy, keys):
    """The per-vertex terms that are not linear (fog, scattering) as the rasteriser blends the
    corners' values over triangles (0, 1, 2) and (2, 1, 3)."""
    c = [vertex(x, z, keys) for (x, z) in CORNERS]
    if fx + fy < 64.0:
        weights = ((0, 1.0 - fx / 64.0 - fy / 64.0), (1, fx / 64.0), (2, fy / 64.0))
    else:
        wa, wb = (64.0 - fx) / 64.0, (64.0 - fy) / 64.0
        weights = ((2, wa), (1, wb), (3, 1.0 - wa - wb))
    fog = sum(w * c[i][2][3] for i, w in weights)
    out_s = tuple(sum(w * c[i][5][k] for i, w in weights) for k in range(3))
    in_s = tuple(sum(w * c[i][6][k] for i, w in weights) for k in range(3))
    return fog, out_s, in_s


def fragment(px, py, keys, flags_x=1.0, srgb_native=True, shadow_set=(SHADOW_SPHERE, SHADOW_STRENGTH)):
    fx, fy = px + 0.5, py + 0.5
    pos, depth, vcol, flow, uv, _, _ = vertex(fx, fy, keys)
    fog, out_s, in_s = interpolated(fx, fy, keys)
    vcol = vcol[:3] + (fog,)
    colour = [0.0, 0.0, 0.0, clamp(depth * 0.004, 0.0, 1.0)]
    e = sub(pos, CAMERA)
    dist = length(e)
    view = mul(e, 1.0 / dist)
    normal = (0.0, 1.0, 0.0)
    noise = clamp(cnoise(pos[0] / 512.0, pos[2] / 512.0) * 0.125, 0.0, 1.0)
    speed = length(flow)
    uva = (uv[0], uv[1])
    if 88 in keys:
        phase = TICK * 0.5 + noise
        check(phase, "phase")
        check(phase + 0.5, "phase")
        p0, p1 = fract(phase), fract(phase + 0.5)
        uva = (uv[0] - flow[0] * 0.25 * p0, uv[1] - flow[1] * 0.25 * p0)
        uvb = (uv[2] - flow[0] * 0.25 * p1, uv[3] - flow[1] * 0.25 * p1)
        w = 2.0 * abs(p0 - 0.5)
        r1 = (uv[0] * 0.1 + 0.02 * TICK, uv[1] * 0.1 - 0.026 * TICK)
        r2 = (uv[2] * 0.1 - 0.02 * TICK, uv[3] * 0.1 + 0.016 * TICK)
        n1 = unpack_normal(flow_texel(1, *nearest(FLOW_SIZE, r1[0], r1[1], True, "flow r1")))
        n2 = unpack_normal(flow_texel(2, *nearest(FLOW_SIZE, r2[0], r2[1], True, "flow r2")))
        n3 = unpack_normal(flow_texel(1, *nearest(FLOW_SIZE, uva[0], uva[1], True, "flow a")))
        n4 = unpack_normal(flow_texel(2, *nearest(FLOW_SIZE, uvb[0], uvb[1], True, "flow b")))
        flowing = vmix(n3, n4, w)
        still = vmix(n1, n2, 0.5)
        n = normalize(vmix(still, flowing, clamp(0.5 + speed, 0.0, 1.0)))
        normal = (n[0], n[2], n[1])
    offset = (normal[0] * min(depth, 32.0), normal[2] * min(depth, 32.0))
    fresnel = clamp(0.28 + (1 - 0.28) * math.pow(1.0 - max(0.0, dot(normal, mul(view, -1.0))), 5.0), 0.0, 0.6)
    colour[3] *= fresnel
    shadow = 1.0
    if 29 in keys:
        # The receiver moved by the offset in x and y.
        q = (pos[0] + offset[0], pos[1] + offset[1], pos[2])
        sphere, strength = shadow_set
        d2 = sum((a - b) ** 2 for a, b in zip(q, sphere[:3]))
        if abs(d2 - sphere[3]) < 2.0:
            raise Margins("shadow sphere")
        shadow = 1.0 - strength if d2 < sphere[3] else 1.0
    water = vcol[:3]
    if 90 in keys:
        shore = clamp((1.0 - (1.0 if FOAM_DEPTH <= 0 else 0.0)) * min(1.0, 1.0 - min(depth / FOAM_DEPTH, 1.0)),
                      0.0, 1.0)
        a = TICK + pos[0] * 0.0001 + pos[2] * 0.0001
        i1 = math.pow(max(0.0, math.cos(abs(depth) * 0.005 + a + noise * 4.0)), 8.0)
        i2 = math.pow(max(0.0, math.cos(abs(depth) * 0.005 - a + noise * 8.0)), 4.0)
        m = min(1.0, i1 + i2 * shore) * max(0.2 - speed, 0.0)
        foam = mul(foam_texel(*nearest(FLOW_SIZE, uva[0], uva[1], True, "foam")), FOAM_BRIGHTNESS)
        water = vmix(water, mul(foam[:3], foam[3]), m * shore)
    if 28 in keys:
        lit = mul(vmul(water, SUN_COLOUR), (dot(normal, SUN_DIR) * 0.5 + 0.5) * (1.0 - fresnel) * shadow)
        colour[:3] = add(colour[:3], lit)
    else:
        colour = [vcol[0] * 2, vcol[1] * 2, vcol[2] * 2, 1.0]
    if 94 in keys:
        k = ((fx + offset[0]) / W, (fy + offset[1]) / H)
        r = reflection_texel(*nearest(MAP, 1.0 - k[0], k[1], False, "reflection"))
        if r[3] < 1.0:
            k0 = (fx / W, fy / H)
            r = reflection_texel(*nearest(MAP, 1.0 - k0[0], k0[1], False, "reflection again"))
            if 49 in keys and r[3] == 0.0:
                r = environment(view, normal, keys, srgb_native) + (1.0,)
        colour[:3] = add(colour[:3], mul(vmul(r[:3], vmix(water, (1.0, 1.0, 1.0), fresnel)),
                                          REFLECTION_CONTRIBUTION))
    z = 0.0
    refracted = (0.0, 0.0, 0.0)
    refraction = 95 in keys and flags_x >= 1.0
    if refraction:
        s = min(math.sqrt(depth) * 2.0, 128.0)
        uvr = ((fx + normal[0] * s * colour[3] * 2.0) / W, (fy + normal[2] * s * colour[3] * 2.0) / H)
        z = refraction_depth(*nearest(MAP, uvr[0], uvr[1], False, "refraction depth"))
        if z < FRAG_Z or z >= 1.0:
            uvr = (fx / W, fy / H)
        refracted = refraction_texel(*nearest(MAP, uvr[0], uvr[1], False, "refraction"))[:3]
    if 49 in keys:
        if 94 in keys:
            if REFLECTION_CONTRIBUTION < 1.0:
                env = mul(environment(view, normal, keys, srgb_native), 1.0 - REFLECTION_CONTRIBUTION)
                colour[:3] = add(colour[:3], vmul(env, vmix(water, (1.0, 1.0, 1.0), fresnel)))
        else:
            env = environment(view, normal, keys, srgb_native)
            colour[:3] = add(colour[:3], vmul(env, vmix(water, (1.0, 1.0, 1.0), fresnel)))
    if 23 in keys:
        h = normalize(sub(SUN_DIR, view))
        s = clamp(dot(h, normal), 0.0, 1.0)
        specular = (fresnel * clamp(SUN_DIR[1], 0.0, 1.0) * math.pow(s, BRDF[2] * 0.25) * (BRDF[3] * 1.8 + 0.2) *
                clamp(BRDF[3] - 0.05, 0.0, 1.0) * 25.0 * shadow)
        colour[:3] = add(colour[:3], mul(vmul(SUN_COLOUR, SUN_COLOUR), specular))
    q = clamp(dist * 2e-08 * depth + colour[3], 0.0, 1.0)
    colour[:3] = vmix(colour[:3], (0.0, 0.0, 0.0), q - colour[3])
    colour[3] = q
    if 28 in keys and (46 in keys or 53 in keys):
        colour[:3] = add(vmul(colour[:3], out_s), in_s)
        colour[3] = mix(colour[3], 1.0, vcol[3])
    if refraction:
        j = 1.0 - colour[3]
        colour[:3] = mul(colour[:3], colour[3])
        if 91 in keys and z < 1.0:
            thickness = view_depth(z) - view_depth(FRAG_Z)
            refracted = tuple(mix(rv, 0.0, clamp(thickness * EXT_STRENGTH / (ec * wv), 0.0, 1.0))
                              for rv, ec, wv in zip(refracted, EXT_COLOUR, water))
        colour[:3] = add(colour[:3], mul(refracted, j))
    return tuple(colour)


BASE = [71, 87]
# name, keys beyond the base, refraction flag x, tolerance kind (0 absolute, 1 relative for pow terms)
ROWS = [
    ("plain", [], 1.0, 0),
    ("sunlight", [28], 1.0, 0),
    ("normal maps", [28, 88], 1.0, 0),
    ("foam", [28, 88, 90], 1.0, 1),
    ("reflection", [28, 88, 93, 94], 1.0, 0),
    ("refraction", [28, 88, 93, 95], 1.0, 0),
    ("extinction", [28, 88, 91, 93, 95], 1.0, 0),
    ("environment map", [28, 88, 49], 1.0, 0),
    ("reflection over the environment map", [28, 88, 49, 93, 94], 1.0, 0),
    ("distance fog with scattering", [28, 46, 53, 88], 1.0, 0),
    ("fog over the environment map", [28, 49, 53, 88], 1.0, 1),
    ("specular", [23, 28, 88], 1.0, 1),
    ("shadows", [23, 28, 29, 31, 88], 1.0, 1),
    ("refraction flag off", [28, 88, 93, 95], 0.0, 0),
    ("shadows over a python-filled 656-byte block", [23, 28, 29, 31, 88], 1.0, 1),
]
# Rows drawn with uniform buffers, every block filled from the images below.
BLOCK_ROWS = {"shadows over a python-filled 656-byte block"}


def shadow_set(name):
    return (BLOCK_SPHERE, BLOCK_STRENGTH) if name in BLOCK_ROWS else (SHADOW_SPHERE, SHADOW_STRENGTH)


def put(image, offset, values):
    """Writes floats at a byte offset of a block image (a list of floats)."""
    assert offset % 4 == 0
    image[offset // 4:offset // 4 + len(values)] = list(values)


def view_block():
    """"ViewTransforms", std140: vec3 camera at 0, view, projection and view-projection mat4s at
    16, 80 and 144, vec4 depth parameters at 208; 224 bytes. Matrices column by column."""
    b = [0.0] * 56
    put(b, 0, CAMERA)
    put(b, 16, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
    put(b, 80, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])
    s = 2.0 / W
    put(b, 144, [s, 0, 0, 0, 0, 0, 0, 0, 0, s, 0, 0, -1, -1, 0, 1])
    put(b, 208, ZBUFFER)
    return b


def sun_block():
    """"Sunlight", std140: three vec3s at 0, 16 and 32, a float at 44; 48 bytes."""
    b = [0.0] * 12
    put(b, 0, SUN_DIR)
    put(b, 16, BLOCK_AMBIENT)
    put(b, 32, SUN_COLOUR)
    return b


def shadow_block():
    """"SunlightShadows" for four atlas cascades, std140: three vec4s at 0, 16, 32; vec4[4]
    projection scales at 48 and offsets at 112; mat4[4] at 176; vec4[4] spheres at 432, minimum
    extents at 496 and maximum extents at 560; a vec4 at 624, a vec3 at 640, a float at 652;
    656 bytes. One cascade: every receiver lands at depth 0.5 of the map."""
    b = [0.0] * 164
    put(b, 0, (10.0, 20.0, 40.0, 80.0))
    put(b, 16, (0.25, 0.0, BLOCK_STRENGTH, 1.0))
    put(b, 32, (1e6, 2e6, 1e-6, 0.0))
    put(b, 176, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 1])
    put(b, 432, BLOCK_SPHERE)
    put(b, 560, (0.0, 0.0, 1.0, 1.0))
    put(b, 624, (1.0, 0.0, 0.0, 0.0))
    put(b, 652, (40.0,))
    return b


def viewport_block():
    """"ViewportLookupScale": one vec4, window pixels to lookup coordinates; 16 bytes."""
    return [1.0 / W, 1.0 / H, 0.0, 0.0]


def shadow_view_block():
    """"SunlightViewTransform": one mat4, 64 bytes."""
    return [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]


def pick_points():
    candidates = [(x, y) for y in range(3, 62, 7) for x in range(2, 62, 5)]
    points = []
    for (x, y) in candidates:
        try:
            for name, extra, fx, _ in ROWS:
                for native in (True, False):
                    fragment(x, y, set(BASE + extra), fx, native, shadow_set(name))
        except Margins:
            continue
        points.append((x, y))
    return points


def lit(v):
    t = "%.9g" % v
    if not any(c in t for c in ".en"):
        t += ".0"
    return t + "f"


def floats(values):
    return ", ".join(lit(v) for v in values)


def main(argv):
    points = pick_points()
    if len(points) < 8:
        raise SystemExit("too few sample points: %d" % len(points))
    points = points[::max(1, len(points) // 16)][:16]  # spread over the quad
    o = []
    o.append("// Written by water_cases.py; do not edit.")
    o.append("constexpr int kWaterSide = %d;" % W)
    o.append("struct WaterCornerVertex {\n    int16_t positionDepth[4];\n    uint8_t colour[4];\n    int16_t flow[2];\n};")
    for name, ys in (("kWaterQuad", lambda x: Y0), ("kWaterCapQuad", CAP_Y)):
        rows = []
        for (x, z) in CORNERS:
            rows.append("    {{%d, %d, %d, %d}, {%d, %d, %d, %d}, {%d, %d}}" %
                        (x, int(ys(x)), z, int(depth_at(x, z)), *COLOUR, *FLOW))
        o.append("constexpr WaterCornerVertex %s[4] = {\n%s,\n};" % (name, ",\n".join(rows)))
    o.append("constexpr uint16_t kWaterIndices[6] = {%s};" % ", ".join(map(str, INDICES)))
    o.append("constexpr float kWaterY = %s;" % lit(Y0))
    o.append("constexpr float kWaterTick[4] = {%s};" % floats((TICK, FADE, FOAM_BRIGHTNESS, FOAM_DEPTH)))
    o.append("constexpr float kWaterFlowMeta[4] = {%s};" % floats(FLOW_META))
    o.append("constexpr float kWaterCamera[3] = {%s};" % floats(CAMERA))
    o.append("constexpr float kWaterSunDirection[3] = {%s};" % floats(SUN_DIR))
    o.append("constexpr float kWaterSunColour[3] = {%s};" % floats(SUN_COLOUR))
    o.append("constexpr float kWaterBRDF[4] = {%s};" % floats(BRDF))
    o.append("constexpr float kWaterReflectionContribution = %s;" % lit(REFLECTION_CONTRIBUTION))
    o.append("constexpr float kWaterExtinctionColour[3] = {%s};" % floats(EXT_COLOUR))
    o.append("constexpr float kWaterExtinctionStrength = %s;" % lit(EXT_STRENGTH))
    o.append("constexpr float kWaterZBuffer[4] = {%s};" % floats(ZBUFFER))
    o.append("constexpr float kWaterFogColour[4] = {%s};" % floats(FOG_COLOUR))
    o.append("constexpr float kWaterFogParams[4] = {%s};" % floats(FOG_PARAMS))
    o.append("constexpr float kWaterOutScattering[3] = {%s};" % floats(OUT_SCATTER))
    o.append("constexpr float kWaterInScattering[3] = {%s};" % floats(IN_SCATTER))
    o.append("constexpr float kWaterScatteringTint[3] = {%s};" % floats(SCATTER_TINT))
    o.append("constexpr float kWaterScatteringParams[4] = {%s};" % floats(SCATTER_PARAMS))
    o.append("constexpr float kWaterClipPlaneW = %s;" % lit(CLIP_W))
    o.append("constexpr float kWaterCausticsScale = %s;" % lit(CAUSTICS_SCALE))
    o.append("constexpr float kWaterClear[4] = {%s};" % floats(CLEAR))
    o.append("constexpr float kWaterShadowSphere[4] = {%s};" % floats(SHADOW_SPHERE))
    o.append("constexpr float kWaterShadowStrength = %s;" % lit(SHADOW_STRENGTH))

    def texture(name, size, texel):
        values = []
        for j in range(size):
            for i in range(size):
                values.extend(texel(i, j))
        o.append("constexpr float %s[%d] = {%s};" % (name, len(values), floats(values)))

    texture("kWaterFlow1", FLOW_SIZE, lambda i, j: flow_texel(1, i, j))
    texture("kWaterFlow2", FLOW_SIZE, lambda i, j: flow_texel(2, i, j))
    texture("kWaterFoam", FLOW_SIZE, foam_texel)
    o.append("constexpr int kWaterMapSide = %d;" % MAP)
    o.append("constexpr int kWaterFlowSide = %d;" % FLOW_SIZE)
    texture("kWaterReflection", MAP, reflection_texel)
    texture("kWaterRefraction", MAP, refraction_texel)
    texture("kWaterRefractionDepth", MAP, lambda i, j: (refraction_depth(i, j), 0.0, 0.0, 0.0))
    o.append("constexpr float kWaterCubeFaces[6][4] = {%s};" %
             ", ".join("{%s}" % floats(f) for f in CUBE_FACES))
    ints = [CAUSTICS_INTEGERS(i, j) for j in range(MAP) for i in range(MAP)]
    o.append("constexpr uint32_t kWaterCausticsIntegers[%d] = {%s};" % (len(ints), ", ".join("%du" % v for v in ints)))

    o.append("constexpr int kWaterPointCount = %d;" % len(points))
    o.append("constexpr int kWaterPoints[%d][2] = {%s};" % (len(points), ", ".join("{%d, %d}" % p for p in points)))
    o.append("struct WaterRow {\n    const char* name;\n    std::vector<uint32_t> keys;\n    float flagX;\n"
             "    bool relative;\n    bool blocks;  // uniform buffers filled from the block images\n    float expected[2][%d][4];  // device sRGB cube fetch, then converted\n};" %
             len(points))
    rows = []
    for name, extra, fx, rel in ROWS:
        keys = sorted(set(BASE + extra))
        per = []
        for native in (True, False):
            per.append("{%s}" % ", ".join("{%s}" % floats(fragment(x, y, set(keys), fx, native, shadow_set(name)))
                                          for x, y in points))
        rows.append('    {"%s", {%s}, %.1ff, %s, %s, {%s}}' % (name, ", ".join(map(str, keys)), fx,
                                                            "true" if rel else "false",
                                                            "true" if name in BLOCK_ROWS else "false", ", ".join(per)))
    o.append("const WaterRow kWaterRows[] = {\n%s,\n};" % ",\n".join(rows))
    for name, image in (("kWaterViewBlock", view_block()), ("kWaterSunBlock", sun_block()),
                        ("kWaterShadowBlock", shadow_block()), ("kWaterShadowViewBlock", shadow_view_block()), ("kWaterViewportBlock", viewport_block())):
        o.append("constexpr float %s[%d] = {%s};" % (name, len(image), floats(image)))

    # Capping: fog colour and depth 1 within 200 of the plane y = -w, else nothing drawn.
    cap = []
    for x in (5, 25, 35, 60):
        inside = abs(CAP_Y(x + 0.5) + CLIP_W) < 200.0
        cap.append("{%d, %s}" % (x, "true" if inside else "false"))
    o.append("struct WaterCapPoint {\n    int x;\n    bool capped;\n};")
    o.append("constexpr WaterCapPoint kWaterCapPoints[] = {%s};" % ", ".join(cap))
    # Stencil: the integer at the fragment's texel times the scale over the fixed-point scale.
    st = []
    for (x, y) in points:
        i, j = (x * MAP) // W, (y * MAP) // H  # the texel under the pixel's centre
        st.append("{%d, %d, %s}" % (x, y, lit(CAUSTICS_INTEGERS(i, j) * CAUSTICS_SCALE / 10000.0)))
    o.append("struct WaterStencilPoint {\n    int x, y;\n    float red;\n};")
    o.append("constexpr WaterStencilPoint kWaterStencilPoints[] = {%s};" % ", ".join(st))
    write_caustics(o)
    with open(argv[1], "w") as f:
        f.write("\n".join(o) + "\n")


# ---------------------------------------------------------------- caustics accumulation
# The compute mode draws the quad into a 64 x 64 target while the 16 x 16 integer image takes
# uint(g f 10000) at the texel each fragment's refracted ray lands on. Depth runs along x only,
# in steps that keep every pixel centre clear of the fade band's edges and of integer
# boundaries of the added value, so float32 and python agree on every addition.
CAUSTICS_FADE = (2400.0, 3.0, 100.0, 200.0)
CAUSTICS_REFRACTION = 0.18
CAUSTICS_RES = 64
CAUSTICS_PLANE = Y0 - 100.0
CAUSTICS_SLOPE, CAUSTICS_START = 128, -3050
TILT_TEXEL = (0.502, 0.9, 0.5105, 1.0)


def caustics_depth(x):
    return CAUSTICS_START + CAUSTICS_SLOPE * x


def caustics_value(depth):
    f = min(CAUSTICS_FADE[0] / depth * CAUSTICS_FADE[1], 7.0 * CAUSTICS_FADE[1]) if depth > 0 else 0.0
    g = smoothstep(CAUSTICS_FADE[2], CAUSTICS_FADE[3], depth)
    if 0.0 < g < 1.0:
        raise Margins("fade band")
    v = g * f * 10000.0
    # The full value 21 x 10000 is exact in float32; any other must stay clear of an integer.
    if v >= 1.0 and v != 210000.0 and not 0.1 <= v - math.floor(v) <= 0.9:
        raise Margins("caustics value")
    return int(v) if v >= 1.0 else 0


def caustics_sums(tilted):
    n = (0.0, 1.0, 0.0)
    if tilted:
        t = unpack_normal(TILT_TEXEL)
        t = normalize(t)
        n = (t[0], t[2], t[1])
    sums = [0] * (MAP * MAP)
    for py in range(CAUSTICS_RES):
        for px in range(CAUSTICS_RES):
            fx, fy = px + 0.5, py + 0.5
            depth = caustics_depth(fx)
            v = caustics_value(depth)
            if v == 0:
                continue
            amount = clamp(depth * 0.004, 0.0, 1.0)
            o = (n[0] * depth * CAUSTICS_REFRACTION, n[2] * depth * CAUSTICS_REFRACTION)
            tx = (fx + o[0] * amount * 2.0) / CAUSTICS_RES * MAP
            ty = (fy + o[1] * amount * 2.0) / CAUSTICS_RES * MAP
            if -1.0 < tx < MAP + 1.0 and -1.0 < ty < MAP + 1.0:
                check(tx, "landing x")
                check(ty, "landing y")
            ix, iy = int(tx), int(ty)  # GLSL's conversion truncates towards zero
            if 0 <= ix < MAP and 0 <= iy < MAP:
                sums[iy * MAP + ix] += v
    return sums


def write_caustics(o):
    o.append("constexpr float kWaterCausticsFade[4] = {%s};" % floats(CAUSTICS_FADE))
    o.append("constexpr float kWaterCausticsRefraction = %s;" % lit(CAUSTICS_REFRACTION))
    o.append("constexpr float kWaterCausticsPlane = %s;" % lit(CAUSTICS_PLANE))
    o.append("constexpr int kWaterCausticsResolution = %d;" % CAUSTICS_RES)
    o.append("constexpr float kWaterTiltTexel[4] = {%s};" % floats(TILT_TEXEL))
    rows = []
    for (x, z) in CORNERS:
        rows.append("    {{%d, %d, %d, %d}, {%d, %d, %d, %d}, {0, 0}}" % (x, int(Y0), z, caustics_depth(x), *COLOUR))
    o.append("constexpr WaterCornerVertex kWaterCausticsQuad[4] = {\n%s,\n};" % ",\n".join(rows))
    for name, tilted in (("kWaterCausticsFlat", False), ("kWaterCausticsTilted", True)):
        sums = caustics_sums(tilted)
        if sum(1 for s in sums if s) < 8:
            raise SystemExit("too few lit texels in " + name)
        o.append("constexpr uint32_t %s[%d] = {%s};" % (name, len(sums), ", ".join("%du" % s for s in sums)))


if __name__ == "__main__":
    main(sys.argv)
