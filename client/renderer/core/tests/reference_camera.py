"""The view-projection matrix of a camera for the reference scripts: row vectors (p' = p M),
clip z from -w to w, looking along forward from eye."""
import math


def view_projection(eye, forward, near, far, focal, aspect):
    n = math.sqrt(sum(c * c for c in forward))
    f = [c / n for c in forward]
    r = [f[2], 0.0, -f[0]]
    n = math.sqrt(sum(c * c for c in r))
    r = [c / n for c in r]
    u = [f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]]
    view = [[r[0], u[0], f[0], 0], [r[1], u[1], f[1], 0], [r[2], u[2], f[2], 0],
            [-sum(r[i] * eye[i] for i in range(3)), -sum(u[i] * eye[i] for i in range(3)),
             -sum(f[i] * eye[i] for i in range(3)), 1]]
    proj = [[focal, 0, 0, 0], [0, focal * aspect, 0, 0], [0, 0, (far + near) / (far - near), 1],
            [0, 0, -2 * far * near / (far - near), 0]]
    return [sum(view[i][k] * proj[k][j] for k in range(4)) for i in range(4) for j in range(4)], f
