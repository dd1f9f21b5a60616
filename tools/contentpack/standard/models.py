"""The standard set's model files (archive 47, group = model id, file 0), in the packer's
"model" form (tools/contentpack/ModelFile.cpp). Tests import MODELS for their expected values."""

FIRST_MODEL = 100


def _box():
    corners = [[x, y, z] for x in (-64, 64) for y in (0, 128) for z in (-64, 64)]
    faces = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    triangles, colours = [], []
    for k, (a, b, c, d) in enumerate(faces):
        triangles += [a, b, c, a, c, d]
        colours += [(k * 10) << 10 | 4 << 7 | 64] * 2
    return {"parts": [{
        "priority": 2, "material": 1, "lists": [triangles], "colours": colours,
        "vertices": corners,
        "normals": [[(-73 if x < 0 else 73), (-73 if y == 0 else 73), (-73 if z < 0 else 73)] for x, y, z in corners],
        "tangents": [[127, 0, 0, 127 if i % 2 else -128] for i in range(8)],
        "uv": [[0.0 if x < 0 else 1.0, 0.0 if z < 0 else 1.0] for x, y, z in corners],
    }]}


def _grid(columns, rows, step, y):
    vertices = [[c * step, y, r * step] for r in range(rows + 1) for c in range(columns + 1)]
    triangles = []
    for r in range(rows):
        for c in range(columns):
            a = r * (columns + 1) + c
            triangles += [a, a + columns + 1, a + 1, a + 1, a + columns + 1, a + columns + 2]
    uv = [[c / columns, r / rows] for r in range(rows + 1) for c in range(columns + 1)]
    return vertices, triangles, uv


def _opaque_and_alpha():
    vertices, triangles, uv = _grid(15, 10, 16, 0)  # 300 triangles
    opaque = {"priority": 1, "material": 3, "lists": [triangles, triangles[:600], triangles[:450]],
              "vertices": vertices, "uv": uv, "normals": [[0, 127, 0]] * len(vertices)}
    small, small_triangles, small_uv = _grid(2, 1, 32, 40)
    alpha = {"priority": 5, "material": 4, "lists": [small_triangles],
             "alphas": [255, 128, 64, 0], "colours": [0x1234, 0x2345, 0x3456, 0x4567],
             "vertices": small, "uv": small_uv}
    return {"parts": [opaque, alpha]}


def _bones():
    return {"parts": [{
        "priority": 0, "material": 0, "lists": [[0, 1, 2, 0, 2, 3], [0, 1, 2]],
        "extraLabels": [0x0105, 0x0205],
        "vertices": [[0, 0, 0], [32, 0, 0], [32, 32, 0], [0, 32, 0]],
        "uv": [[0.000757217407226562, 1.0], [0.5, -2.0], [0.1, 0.3333333333], [65504.0, 0.0]],
        "boneLabels": [7, 3, 0xFFFF, 7],
    }]}


def _quads():
    return {"pieces": [{
        "priority": 4, "material": 6, "secondMaterial": 2, "quads": [
            {"centre": [0.0, 16.0, 0.0], "size": [8.0, 4.0], "colour": 0x2222, "alpha": 200,
             "label": 0x0105, "bone": 3, "billboardLabel": 0x0105, "depth": -5},
            {"centre": [40000.0, -2.5, 1.25], "size": [2.0, 6.0], "colour": 0x7FFF, "alpha": 255,
             "label": 0x0205, "billboardLabel": 0x0205, "depth": 12},
        ]}]}


def _points():
    return {
        "parts": [{"priority": 0, "material": 2, "lists": [[0, 1, 2]], "vertices": [[0, 0, 0], [16, 0, 0], [0, 16, 0]]}],
        "emitters": [{"id": 3, "corners": [[0.0, 0.0, 0.0, 0xFFFF], [16.0, 0.0, 0.0, 2], [0.0, 16.0, 0.0, 2]]},
                     {"id": 9, "corners": [[1.5, 2.5, 3.5, 1], [-1.0, 0.0, 4.0, 1], [0.0, -8.0, 2.0, 0]]}],
        "effectors": [{"id": 5, "point": [0.0, 8.0, 0.0], "bone": 0xFFFF}, {"id": 6, "point": [2.0, 4.0, 8.0], "bone": 4}],
    }


def _odd_parts():
    return {"parts": [
        {"priority": 3, "material": 0, "lists": [[0, 1, 2]], "notRendered": True,
         "vertices": [[0, 0, 0], [8, 0, 0], [0, 8, 0]]},
        {"priority": 6, "material": 7, "lists": [[]]},
        {"priority": 7, "material": 8, "lists": [[0, 1, 2]], "alphas": [10],
         "vertices": [[32767, -32768, 0], [-32768, 32767, 100], [0, 0, -1]],
         "tangents": [[1, 2, 3, 127], [-1, -2, -3, -128], [0, 0, 0, 127]]},
    ]}


MODELS = {FIRST_MODEL + i: m for i, m in enumerate([_box(), _opaque_and_alpha(), _bones(), _quads(), _points(), _odd_parts()])}
