#!/usr/bin/env python3
"""Expected values of the ground tests, written from the written rules alone: the twelve tile
shapes at rotation 0 turned by R(x, z) = (z, 1 - x), grid normals and interior heights (float32,
one operation at a time), and the packed vertex bytes of the fixture squares.

Usage: ground_expected.py OUT_INC     (or --check OUT_INC to compare with the file)"""
import math
import struct
import sys
import zlib


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def fmt(x):
    x = f32(x)
    if math.isinf(x):
        return "-3.4028235e38f" if x < 0 else "3.4028235e38f"
    text = repr(x)
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


# ---- Tile shapes: triangles at rotation 0 as tile-local points and the layer of each ----

def fan(c, sectors):
    edges = {0: ((0, 0), (1, 0)), 1: ((1, 0), (1, 1)), 2: ((1, 1), (0, 1)), 3: ((0, 1), (0, 0))}
    return [((c, edges[k][0], edges[k][1]), layer) for k, layer in sectors]


M1_HALF, M2_HALF = (0.5, 1), (0.5, 0)
M1_CORNER, M2_CORNER = (0, 0.5), (0.5, 0)
SHAPES = {
    0: [(((0, 0), (1, 0), (0, 1)), "O"), (((1, 0), (1, 1), (0, 1)), "O")],
    1: [(((0, 0), (1, 0), (0, 1)), "A"), (((1, 0), (1, 1), (0, 1)), "B")],
    2: fan((0.5, 1), [(0, "B"), (1, "B"), (3, "A")]),
    3: fan((0.5, 1), [(0, "B"), (1, "A"), (3, "B")]),
    4: fan((0.5, 1), [(0, "A"), (1, "A"), (3, "B")]),
    5: fan((0.5, 1), [(0, "A"), (1, "B"), (3, "A")]),
    6: [((M1_HALF, (0, 1), (0, 0)), "A"), ((M1_HALF, (0, 0), M2_HALF), "A"),
        ((M1_HALF, M2_HALF, (1, 0)), "B"), ((M1_HALF, (1, 0), (1, 1)), "B")],
    9: fan((0.25, 0.75), [(0, "B"), (1, "B"), (2, "A"), (3, "A")]),
    10: fan((0.25, 0.75), [(0, "A"), (1, "A"), (2, "B"), (3, "B")]),
    11: fan((0.5, 0.5), [(0, "A"), (1, "B"), (2, "B"), (3, "B")]),
}
for shape, first, second in ((7, "A", "B"), (8, "B", "A")):
    SHAPES[shape] = [((M1_CORNER, (0, 0), M2_CORNER), first), ((M1_CORNER, (1, 1), (0, 1)), second),
                     ((M1_CORNER, M2_CORNER, (1, 1)), second), ((M2_CORNER, (1, 0), (1, 1)), second)]


def rotate(p, r):
    x, z = p
    for _ in range(r):
        x, z = z, 1 - x
    return (x, z)


def winding(tri):
    (x0, z0), (x1, z1), (x2, z2) = tri
    return (x1 - x0) * (z2 - z0) - (z1 - z0) * (x2 - x0)


def shape_cases():
    rows = []
    for shape in range(12):
        for r in range(4):
            tris = [(tuple(rotate(p, r) for p in tri), layer) for tri, layer in SHAPES[shape]]
            for tri, _ in tris:
                assert winding(tri) > 0, (shape, r, tri)
            pts = ", ".join("{%s}" % ", ".join("{%s, %s}" % (fmt(x), fmt(z)) for x, z in tri) for tri, _ in tris)
            layers = ", ".join("'%s'" % layer for _, layer in tris)
            rows.append("    {%d, %d, %d, {%s}, {%s}},\n" % (shape, r, len(tris), pts, layers))
    return rows


# ---- Grid normals and interior heights on a sloped fixture (N = 4, T = 512) ----

NORMAL_N, NORMAL_T = 4, 512


def fixture_height(gx, gz):
    return ((gx * gx * 53 + gz * 97 + gx * gz * 31) % 700) * 4 - 600


def grid_normal(heights, n, t, gx, gz):
    def h(x, z):
        if 0 <= x < len(heights) and 0 <= z < len(heights[x]) and heights[x][z] is not None:
            return heights[x][z]
        return None
    dx = dz = 0.0
    if 0 < gx <= n and h(gx - 1, gz) is not None and h(gx + 1, gz) is not None:
        dx = f32(h(gx - 1, gz) - h(gx + 1, gz))
    if 0 < gz <= n and gx >= 0 and h(gx, gz - 1) is not None and h(gx, gz + 1) is not None:
        dz = f32(h(gx, gz - 1) - h(gx, gz + 1))
    if gx in (1, n + 1):
        dx = 0.0
    if gz in (1, n + 1):
        dz = 0.0
    up = f32(2.0 * t)
    x = f32(f32(f32(dx * dx) + f32(up * up)) + f32(dz * dz))
    r = f32(1.0 / f32(math.sqrt(x)))
    xr = f32(x * r)
    length = f32(f32(xr * f32(3.0 - f32(xr * r))) / 2.0)
    return (f32(dx / length), f32(up / length), f32(dz / length))


# Interior cases: the four tiles (gx, gz), (gx+1, gz), (gx+1, gz+1), (gx, gz+1) of tile (1, 1)
# as (first height, second height, fog) or None for a missing one, and the offset (d, e).
INTERIOR_CASES = [
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 800, 1.0)], 0.0, 0.0),
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 250, 0.75), (400, 800, 1.0)], 0.0, 0.0),
    ([(100, 50, 0.25), (200, 600, 0.5), None, (400, 800, 1.0)], 0.5, -0.5),
    ([(100, 50, 0.25), None, None, None], 1.0, 1.0),
    ([(100, 50, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 100, 1.0)], 1.0, 0.0),
    ([(100, 500, 0.25), (200, 600, 0.5), (300, 700, 0.75), (400, 800, 1.0)], -0.5, 0.5),
]


def interior(tiles, d, e, t=NORMAL_T, gx=1, gz=1):
    d, e = f32(d), f32(e)
    w = [f32(f32(1 - d) * f32(1 - e)), f32(f32(1 + d) * f32(1 - e)), f32(f32(1 + d) * f32(1 + e)),
         f32(f32(1 - d) * f32(1 + e))]
    weighted = [tiles[i] for i in range(4) if tiles[i] is not None and w[i] > 0]
    if not weighted:
        y, fog = float(tiles[0][0]), f32(tiles[0][2])
    else:
        above = all(s > f for f, s, _ in weighted)
        sw = sh = sf = 0.0
        for i in range(4):
            if tiles[i] is None:
                continue
            first, second, fg = tiles[i]
            h = first if above else max(first, second)
            sw = f32(sw + w[i])
            sh = f32(sh + f32(w[i] * f32(h)))
            sf = f32(sf + f32(w[i] * f32(fg)))
        y, fog = f32(sh / sw), f32(sf / sw)
    tf = f32(t)
    x = f32(f32(gx * tf) + f32(f32(f32(d + 1) * tf) / 2))
    z = f32(f32(gz * tf) + f32(f32(f32(e + 1) * tf) / 2))
    return x, y, z, fog


# ---- The built fixture square (N = 4, T = 8192): diagonal tiles without blending ----

FIX_N = 4
FIX_T = (64 // FIX_N) * 512
# Layers: texture, texture scale, tinted colour, base colour, grey mix, brightness, fog, present.
FIX_LAYERS = [
    (10, 1.5, 0x804020FF, 0x112233FF, 0x9A, 0x5C, 0.5, 1),
    (11, 40.0, 0x00FF00FF, 0x445566FF, 0x31, 0xF7, 0.25, 1),
    (12, 512.0, 0xFFFFFFFF, 0x778899FF, 0x00, 0x10, 0.75, 1),
    (-1, 0.125, 0x10101010, 0xAABBCCDD, 0xFF, 0xFF, 1.0, 1),
    (10, 2.0, 0x20304000, 0x01020304, 0x12, 0x34, 0.0, 1),  # invisible
    (13, 3.0, 0x405060FF, 0xDEADBEEF, 0x56, 0x78, 0.125, 1),
]
# Material map: texture id to (atlas slot, unlit flag, material bit, viewport-map texture id).
FIX_MATERIALS = {10: (0x0302, 1, 0, -1), 11: (0x0105, 0, 1, 77), 12: (0x0A09, 1, 1, 78)}
# Tiles (gx, gz): shape, rotation, batch number, batch override, own layer, layer A, layer B.
# Border tiles and missing ones follow the defaults below.
FIX_TILES = {
    (1, 1): (0, 0, -1, -1, 0, None, None),
    (2, 1): (1, 1, 0, 3, 1, 2, 3),
    (3, 1): (1, 2, 2, -1, 0, 5, None),
    (4, 1): (0, 3, 7, -1, 2, None, None),
    (1, 2): (0, 1, 1, 5, 4, None, None),   # invisible own layer: counts, no triangles
    (2, 2): (12, 0, 1, 5, 0, None, None),  # no builder: counts, no triangles
    (3, 2): (1, 0, 1, 3, 3, 1, 0),
    (4, 2): (1, 3, -1, -1, 0, None, 1),
    (1, 3): (0, 2, 0, -1, 5, None, None),
    (3, 3): (1, 1, 3, -1, 0, 0, 2),
}
FIX_MISSING = {(2, 3)}


def fix_height(gx, gz):
    return ((gx * 131 + gz * gz * 71 + gx * gz * 17) % 900) * 8 - 2000


def fix_tile(gx, gz):
    if (gx, gz) in FIX_MISSING:
        return None
    if (gx, gz) in FIX_TILES:
        shape, rot, batch, override, own, a, b = FIX_TILES[(gx, gz)]
    else:
        shape, rot, batch, override, own, a, b = 0, 0, -1, -1, 0, None, None
    return {"shape": shape, "rot": rot, "batch": batch, "override": override, "own": own, "a": a, "b": b,
            "height": fix_height(gx, gz)}


def visible(layer):
    return layer is not None and FIX_LAYERS[layer][7] and (FIX_LAYERS[layer][2] & 0xFF) != 0


def fixture_build(n=FIX_N, t=FIX_T, tile_at=None):
    tile_at = tile_at or fix_tile
    tiles = [[tile_at(gx, gz) for gz in range(n + 2)] for gx in range(n + 2)]
    heights = [[None if tiles[gx][gz] is None else tiles[gx][gz]["height"] for gz in range(n + 2)]
               for gx in range(n + 2)]
    batches = {0: [0, 0, 0, 0, 999, -2, 999, -2]}  # first, tiles, triangles, min x, max x, min z, max z
    for gz in range(1, n + 1):
        for gx in range(1, n + 1):
            tile = tiles[gx][gz]
            if tile is None:
                continue
            if tile["override"] != -1:
                tile["batch"] = tile["override"]
            elif tile["batch"] == -1:
                tile["batch"] = 0
            batches.setdefault(tile["batch"], [0, 0, 0, 0, 999, -2, 999, -2])[1] += 1
    vbytes, pbytes = bytearray(), bytearray()
    lo, hi = [math.inf] * 3, [-math.inf] * 3
    count = 0
    for b in sorted(batches):
        rec = batches[b]
        rec[0] = count
        for gz in range(1, n + 1):
            for gx in range(1, n + 1):
                tile = tiles[gx][gz]
                if tile is None or tile["batch"] != b or tile["shape"] > 11:
                    continue
                if tile["shape"] == 0:
                    layers = [tile["own"], tile["own"]] if visible(tile["own"]) else [None, None]
                else:
                    layers = [tile["a"], tile["b"]]
                tris = []
                for (tri, _), layer in zip(SHAPES[1], layers):
                    if visible(layer):
                        tris.append(([rotate(p, tile["rot"]) for p in tri], layer))
                for tri, layer in tris:
                    texture, scale, colour, base, grey, bright, fog, _ = FIX_LAYERS[layer]
                    slot, unlit, bit, _ = FIX_MATERIALS.get(texture, (0, 0, 0, -1))
                    corners = []
                    for px, pz in tri:
                        x, z = gx + int(px), gz + int(pz)
                        h = heights[x][z] if 0 <= x < n + 2 and 0 <= z < n + 2 and heights[x][z] is not None else 0
                        corners.append((x * t, h, z * t, grid_normal(heights, n, t, x, z)))
                    sbyte = int(f32(f32(scale) * 8.0)) & 0xFF
                    nib = (grey & 0xF0) | (bright >> 4)
                    flags = (1 if unlit else 0) | ((2 | 4 | 8) if bit else 0)
                    for k, corner in enumerate(reversed(corners)):
                        x, y, z, normal = corner
                        q = (x - t, y, z - t)
                        vbytes += struct.pack("<3h", (q[0] - 16383), q[1], (q[2] - 16383)) + b"\0\0"
                        vbytes += bytes([slot & 0xFF, slot >> 8, slot & 0xFF, slot >> 8])
                        vbytes += struct.pack("<2H", slot & 0xFF, slot >> 8)
                        vbytes += struct.pack("<4b", *[int(f32(f32(c) * 127.0)) for c in normal],
                                              int(f32(f32(fog) * 127.0)))
                        vbytes += bytes([sbyte, sbyte, sbyte, 0])
                        vbytes += bytes([base >> 24, (base >> 16) & 0xFF, (base >> 8) & 0xFF, base & 0xFF])
                        vbytes += bytes([[0, 0, 1], [0, 1, 0], [1, 0, 0]][k] + [0])
                        vbytes += bytes([nib, nib, nib, flags])
                        pbytes += struct.pack("<3h", q[0] - 16383, q[1], q[2] - 16383) + b"\0\0"
                        for i in range(3):
                            lo[i], hi[i] = min(lo[i], q[i]), max(hi[i], q[i])
                        count += 1
                    rec[2] += 1
                if tris:
                    rec[4], rec[5] = min(rec[4], gx - 1), max(rec[5], gx - 1)
                    rec[6], rec[7] = min(rec[6], gz - 1), max(rec[7], gz - 1)
    return vbytes, pbytes, batches, lo, hi, count // 3


# ---- The full-resolution square (N = 64, T = 512): shapes 0 and 1 from a hash, sloped ----

BIG_N, BIG_T = 64, 512
BIG_MISSING = {(7, 9), (30, 30), (64, 1), (0, 12), (65, 40)}


def big_hash(gx, gz):
    return (gx * 73856093 ^ gz * 19349663) & 0xFFFFFFFF


def big_tile(gx, gz):
    if (gx, gz) in BIG_MISSING:
        return None
    h = big_hash(gx, gz)
    shape = 1 if h % 3 == 0 else 0
    own = [0, 1, 2, 3, 5, 4][(h >> 4) % 6]
    a = [0, 1, 2, 5][(h >> 8) % 4]
    b = [None, 0, 1, 3, 4, 2][(h >> 12) % 6]
    return {"shape": shape, "rot": (h >> 16) % 4, "batch": (h >> 20) % 5 - 1, "override": -1,
            "own": own, "a": a, "b": b,
            "height": ((gx * gx * 29 + gz * 113 + gx * gz * 7) % 1200) * 20 - 12000}


def big_rows():
    out = ["constexpr int32_t kBigN = %d, kBigT = %d;\n" % (BIG_N, BIG_T)]
    rows = tile_rows(BIG_N, big_tile)
    out.append("constexpr FixTile kBigTiles[] = {\n" + "".join(rows) + "};\n")
    vbytes, pbytes, _, lo, hi, tris = fixture_build(BIG_N, BIG_T, big_tile)
    out.append("constexpr size_t kBigVertexSize = %d, kBigPositionSize = %d;\n" % (len(vbytes), len(pbytes)))
    out.append("constexpr uint32_t kBigVertexCrc = 0x%08Xu, kBigPositionCrc = 0x%08Xu;\n" % (
        zlib.crc32(bytes(vbytes)), zlib.crc32(bytes(pbytes))))
    out.append("constexpr uint8_t kBigFirstVertexBytes[] = {%s};\n" % ", ".join(str(b) for b in vbytes[:36 * 6]))
    out.append("constexpr float kBigBounds[6] = {%s};\n" % ", ".join(fmt(v) for v in lo + hi))
    out.append("constexpr int32_t kBigTriangles = %d;\n" % tris)
    return out


def tile_rows(n, tile_at):
    rows = []
    for gx in range(n + 2):
        for gz in range(n + 2):
            tile = tile_at(gx, gz)
            if tile is None:
                rows.append("    {%d, %d, 0, 0, 0, 0, 0, 0, -1, -1, 0},\n" % (gx, gz))
                continue
            rows.append("    {%d, %d, 1, %d, %d, %d, %d, %d, %d, %d, %d},\n" % (
                gx, gz, tile["shape"], tile["rot"], tile["batch"], tile["override"], tile["own"],
                -1 if tile["a"] is None else tile["a"], -1 if tile["b"] is None else tile["b"], tile["height"]))
    return rows


def fixture_rows():
    out = ["constexpr int32_t kFixN = %d, kFixT = %d;\n" % (FIX_N, FIX_T)]
    out.append("struct FixLayer {\n    int32_t texture;\n    float scale;\n    uint32_t colour, base;\n"
               "    uint8_t grey, bright;\n    float fog;\n    uint8_t present;\n};\n")
    out.append("constexpr FixLayer kFixLayers[] = {%s};\n" % ", ".join(
        "{%d, %s, 0x%08Xu, 0x%08Xu, %d, %d, %s, %d}" % (l[0], fmt(l[1]), l[2], l[3], l[4], l[5], fmt(l[6]), l[7])
        for l in FIX_LAYERS))
    out.append("constexpr int32_t kFixMaterials[][5] = {%s};\n" % ", ".join(
        "{%d, %d, %d, %d, %d}" % (k, *v) for k, v in sorted(FIX_MATERIALS.items())))
    rows = tile_rows(FIX_N, fix_tile)
    out.append("struct FixTile {\n    int32_t gx, gz, present, shape, rotation, batch, override, own, a, b, height;\n};\n")
    out.append("constexpr FixTile kFixTiles[] = {\n" + "".join(rows) + "};\n")
    vbytes, pbytes, batches, lo, hi, tris = fixture_build()
    out.append("constexpr uint8_t kFixVertexBytes[] = {%s};\n" % ", ".join(str(b) for b in vbytes))
    out.append("constexpr uint8_t kFixPositionBytes[] = {%s};\n" % ", ".join(str(b) for b in pbytes))
    out.append("constexpr int32_t kFixBatches[][8] = {%s};\n" % ", ".join(
        "{%d, %s}" % (k, ", ".join(str(v) for v in [r[0], r[1], r[2], r[4], r[5], r[6], r[7]]))
        for k, r in sorted(batches.items())))
    out.append("constexpr float kFixBounds[6] = {%s};\n" % ", ".join(fmt(v) for v in lo + hi))
    out.append("constexpr int32_t kFixTriangles = %d;\n" % tris)
    return out


# ---- The pass table of the drawable renderable, as define numbers of the effect list ----

DEFINES = """DEBUG_WIREFRAME DEBUG_ALBEDO DEBUG_NORMALS DEBUG_TANGENTS DEBUG_BITANGENTS DEBUG_FRESNEL
DEBUG_SUNLIGHT_SHADOW_CASCADE GAMMA_CORRECT_INPUTS DEBUG_EMISSIVE_MAP DEBUG_EMISSIVE_SCALE DEBUG_SPECULAR_MAP
DEBUG_POINTLIGHTS DEBUG_POINTLIGHTS_SPECULAR DEBUG_GEOMETRY_INSTANCE_COLOUR DEBUG_VERTEX_BONE_COLOUR
DEBUG_TEXEL_DENSITY DEBUG_DA7_EMISSIVE DEBUG_DA7_ROUGHNESS DEBUG_DA7_METALNESS LOW_PRECISION IRRADIANCE_LIGHTING
AMBIENT_LIGHTING DIFFUSE_LIGHTING SPECULAR_LIGHTING ALBEDO_LIGHTING POINT_LIGHTING TEXTURE_ALBEDO_GLOBAL
DEFERRED_SHADOWS SUNLIGHT_DIRECT_LIGHTING SUNLIGHT_SHADOWS SUNLIGHT_SHADOWS_CASCADE_TEXTURE_SELECTION
SHADOWS_QUALITY_LOW SHADOWS_QUALITY_MED SHADOWS_QUALITY_HIGH SHADOWS_QUALITY_ULTRA POINT_LIGHT_SHADOWS
POINT_LIGHT_SHADOWS_PASS TRANSLUCENT_SHADOWS IRRADIANCE SOFT_DISABLE_IRRADIANCE SUPPRESS_LIGHT_FLICKER
GOURAUD_SHADING CAUSTICS CAUSTICS_COMPUTE CAUSTICS_STENCIL CAUSTICS_OVERWATER LIGHT_SCATTERING
SKYBOX_LIGHT_SCATTERING VOLUMETRIC_SCATTERING GLOBAL_ENVIRONMENTMAPPING VIEWPORTMAP POINT_LIGHTING_VERTEX_DATA
POINT_LIGHTING_SPECULAR FOG_DISTANCE FOG_DEPTH DA7_MATERIAL DIFFUSE_MAP NORMAL_MAP PER_FRAGMENT_TANGENTS
TEXTURE_ATLAS HDR_SCALE TEXTURE_ALPHA_USAGE ALPHA_ENABLED TEXTURE_FORCED_FLAG COMPRESSED_NORMALS
ETC_CHANNEL_SWIZZLE GUI_MIPMAP ANIMATION_VERTEX ANIMATION_BILLBOARD ANIMATION_COLOUR_HSL ANIMATION_COLOUR_RGB
VIEW_TRANSFORMS VERTEX_TRANSFORMS2D VERTEX_COLOUR TINT SKYBOX_TRANSITION SKYBOX_TEXTURE_VISIBLE PUSH_TO_FARPLANE
CLIP_PLANE CLIP_PLANE_CLAMP MSAA FORCE_OPAQUE DEPTH_ONLY_GEOMETRY_PASS TRANSITIONS MODEL_LOD PAUSE_MODEL_LOD
FORCE_LOW_MODEL_LOD WATER_PARAMETERS WATER_NORMAL_MAPS WATER_DIFFUSE_MAPS WATER_FOAM_MAP WATER_EXTINCTION
SOFT_PARTICLES VIEWPORTLOOKUPSCALE REFLECTION REFRACTION TRANSBLURENCY SSAO HBAO HBAO_PLUS DEBUG_SSAO
BLUR_VERTICAL STIPPLE_CLIP_PLANE_FADE STIPPLE_TRANSPARENCY_CUTOUT DEBUG_DEFERRED_SHADOWS
DEBUG_TERRAIN_SPECULAR_MAX""".split()
assert len(DEFINES) == 106

GROUND_SET = """DEBUG_WIREFRAME DEBUG_ALBEDO DEBUG_NORMALS DEBUG_TANGENTS DEBUG_BITANGENTS DEBUG_FRESNEL
DEBUG_SUNLIGHT_SHADOW_CASCADE GAMMA_CORRECT_INPUTS DEBUG_EMISSIVE_MAP DEBUG_SPECULAR_MAP DEBUG_POINTLIGHTS
DEBUG_POINTLIGHTS_SPECULAR DEBUG_TEXEL_DENSITY DEBUG_DA7_EMISSIVE DEBUG_DA7_ROUGHNESS DEBUG_DA7_METALNESS
IRRADIANCE_LIGHTING AMBIENT_LIGHTING DIFFUSE_LIGHTING SPECULAR_LIGHTING ALBEDO_LIGHTING DEFERRED_SHADOWS
SUNLIGHT_DIRECT_LIGHTING SUNLIGHT_SHADOWS SUNLIGHT_SHADOWS_CASCADE_TEXTURE_SELECTION SHADOWS_QUALITY_LOW
SHADOWS_QUALITY_MED SHADOWS_QUALITY_HIGH SHADOWS_QUALITY_ULTRA TRANSLUCENT_SHADOWS CAUSTICS LIGHT_SCATTERING
VOLUMETRIC_SCATTERING FOG_DISTANCE NORMAL_MAP PER_FRAGMENT_TANGENTS HDR_SCALE COMPRESSED_NORMALS
ETC_CHANNEL_SWIZZLE VIEW_TRANSFORMS VERTEX_COLOUR VIEWPORTLOOKUPSCALE SSAO STIPPLE_CLIP_PLANE_FADE
DEBUG_TERRAIN_SPECULAR_MAX""".split()
PASS_FEATURES = {
    0: ["VIEW_TRANSFORMS"],
    2: GROUND_SET + ["CLIP_PLANE"],
    3: "NORMAL_MAP COMPRESSED_NORMALS ETC_CHANNEL_SWIZZLE VIEW_TRANSFORMS DEPTH_ONLY_GEOMETRY_PASS "
       "STIPPLE_CLIP_PLANE_FADE".split(),
    4: GROUND_SET,
    5: """DEBUG_WIREFRAME DEBUG_ALBEDO DEBUG_NORMALS DEBUG_TANGENTS DEBUG_BITANGENTS DEBUG_SUNLIGHT_SHADOW_CASCADE
DEBUG_EMISSIVE_MAP DEBUG_SPECULAR_MAP DEBUG_POINTLIGHTS DEBUG_POINTLIGHTS_SPECULAR DEBUG_DA7_EMISSIVE
DEBUG_DA7_ROUGHNESS DEBUG_DA7_METALNESS AMBIENT_LIGHTING DIFFUSE_LIGHTING SPECULAR_LIGHTING ALBEDO_LIGHTING
SUNLIGHT_DIRECT_LIGHTING PER_FRAGMENT_TANGENTS TEXTURE_FORCED_FLAG ETC_CHANNEL_SWIZZLE VIEW_TRANSFORMS
VERTEX_COLOUR DEBUG_TERRAIN_SPECULAR_MAX""".split(),
    9: ["VIEW_TRANSFORMS"],
}


def pass_rows():
    width = max(len(v) for v in PASS_FEATURES.values())
    out = ["constexpr uint32_t kNoFeature = 255;\n",
           "struct PassFeatures {\n    uint32_t indices[%d];\n};\n" % width]
    rows = []
    for p in range(10):
        idx = sorted(DEFINES.index(name) for name in PASS_FEATURES.get(p, []))
        idx += [255] * (width - len(idx))
        rows.append("    {{%s}},\n" % ", ".join(str(i) for i in idx))
    out.append("constexpr PassFeatures kPassFeatures[10] = {\n" + "".join(rows) + "};\n")
    return out


# ---- The drawn square (N = 4, 64 x 64 pixels, 16 a tile): tile centres and shaped tiles ----

DRAW_COLOURS = [0xC03020FF, 0x20C030FF, 0x3020C0FF, 0xC0C040FF]
DRAW_A, DRAW_B, DRAW_HIDDEN = 0xF0F0F0FF, 0x602080FF, 0x12345600
# (gx, gz): shape, rotation, batch; the rest are shape 0, batch 0.
DRAW_SHAPED = {(2, 2): (2, 1, 0), (3, 3): (7, 2, 0)}
DRAW_BATCH3 = [(1, 1), (2, 1), (4, 1), (3, 2)]
DRAW_BATCH7 = [(4, 4), (1, 4)]  # hidden: batch 7 has no triangles


def draw_tile(gx, gz):
    shape, rot, batch = DRAW_SHAPED.get((gx, gz), (0, (gx + gz) % 2, 0))
    if (gx, gz) in DRAW_BATCH3:
        batch = 3
    own = DRAW_COLOURS[(gx + 2 * gz) % 4]
    if (gx, gz) in DRAW_BATCH7:
        batch, own = 7, DRAW_HIDDEN
    return shape, rot, batch, own


def draw_rows():
    out = ["constexpr uint32_t kDrawA = 0x%08Xu, kDrawB = 0x%08Xu;\n" % (DRAW_A, DRAW_B)]
    tiles, points = [], []
    for gz in range(1, 5):
        for gx in range(1, 5):
            shape, rot, batch, own = draw_tile(gx, gz)
            tiles.append("{%d, %d, %d, %d, %d, 0x%08Xu}" % (gx, gz, shape, rot, batch, own))
            if shape == 0:
                shown = own if own & 0xFF else 0
                points.append((gx - 1 + 0.5, gz - 1 + 0.5, shown, batch == 3))
                continue
            for tri, layer in SHAPES[shape]:
                pts = [rotate(p, rot) for p in tri]
                cx = sum(p[0] for p in pts) / 3
                cz = sum(p[1] for p in pts) / 3
                points.append((gx - 1 + cx, gz - 1 + cz, DRAW_A if layer == "A" else DRAW_B, batch == 3))
    out.append("struct DrawTile {\n    int32_t gx, gz, shape, rotation, batch;\n    uint32_t colour;\n};\n")
    out.append("constexpr DrawTile kDrawTiles[] = {%s};\n" % ", ".join(tiles))
    rows = []
    for x, z, colour, in3 in points:
        rows.append("{%d, %d, %d, %d, %d, %d}" % (int(x * 16), int(z * 16), colour >> 24, (colour >> 16) & 0xFF,
                                                (colour >> 8) & 0xFF, 1 if in3 else 0))
    out.append("struct DrawPoint {\n    int32_t px, py, r, g, b, inBatch3;\n};\n")
    out.append("constexpr DrawPoint kDrawPoints[] = {%s};\n" % ", ".join(rows))
    return out


def main():
    out = ["// Written by ground_expected.py; do not edit.\n"]
    out.append("struct ShapeCase {\n    int32_t shape, rotation, count;\n    float points[4][3][2];\n"
               "    char layers[4];\n};\n")
    out.append("constexpr ShapeCase kShapeCases[] = {\n" + "".join(shape_cases()) + "};\n")

    n, t = NORMAL_N, NORMAL_T
    heights = [[fixture_height(gx, gz) for gz in range(n + 2)] for gx in range(n + 2)]
    out.append("constexpr int32_t kNormalN = %d, kNormalT = %d;\n" % (n, t))
    out.append("constexpr int32_t kNormalHeights[%d][%d] = {%s};\n" % (n + 2, n + 2, ", ".join(
        "{%s}" % ", ".join(str(h) for h in row) for row in heights)))
    normals = [[grid_normal(heights, n, t, gx, gz) for gz in range(n + 2)] for gx in range(n + 2)]
    out.append("constexpr float kNormalExpected[%d][%d][3] = {%s};\n" % (n + 2, n + 2, ", ".join(
        "{%s}" % ", ".join("{%s}" % ", ".join(fmt(c) for c in v) for v in row) for row in normals)))

    rows = []
    for tiles, d, e in INTERIOR_CASES:
        cells = ", ".join("{%d, %d, %d, %s}" % ((0, 0, 0, "0.0f") if c is None else (1, c[0], c[1], fmt(c[2])))
                          for c in tiles)
        x, y, z, fog = interior(tiles, d, e)
        rows.append("    {{%s}, %s, %s, %s, %s, %s, %s},\n" % (cells, fmt(d), fmt(e), fmt(x), fmt(y), fmt(z), fmt(fog)))
    out.append("struct InteriorTile {\n    int32_t present, first, second;\n    float fog;\n};\n"
               "struct InteriorCase {\n    InteriorTile tiles[4];\n    float d, e, x, y, z, fog;\n};\n")
    out.append("constexpr InteriorCase kInteriorCases[] = {\n" + "".join(rows) + "};\n")
    out += fixture_rows()
    out += big_rows()
    out += pass_rows()
    out += draw_rows()
    text = "".join(out)

    if sys.argv[1] == "--check":
        with open(sys.argv[2]) as fh:
            if fh.read() != text:
                print("ground_expected.inc differs from what the script writes")
                return 1
        return 0
    with open(sys.argv[1], "w") as fh:
        fh.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
