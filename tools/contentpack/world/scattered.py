#!/usr/bin/env python3
"""The lit set's far ground through its scattering air (lit_world.VOLUMETRIC_DENSITY), seen from
the scripted camera with the volumetric lighting on:

    scattered.py ADAPTED SHADOW_FAR [OUT]

ADAPTED is the frame's adapted luminance, SHADOW_FAR the sun shadows' fade distance (the march
shadows the first 1.4 x SHADOW_FAR of the ray). Output lines (project.py's format):

    colour clear R G B        the far ground point's sunlit colour without the air
    colour scattered R G B    the same point through the air
    point far_ground X Y scattered

The point: the first pixel from the top of the frame, down the middle column, whose 17 x 17
pixels show one ground block in the sun, clear of the point light's reach. Its colour is
project.py's sunlit ground colour on the linear value; the air changes it as the march does:
eight steps along the ray up to min(1.4 x SHADOW_FAR, length), each of length 2 m / 8 adding
scattering s a exp(-optical) to the lit share where the sun reaches the sample (no box between
it and the sun) and to the unlit share elsewhere, optical depth growing by e a; past the marched
part the rest of the ray adds its lit share at once. The lit share is then weighted by the phase
function 0.7853982 (1 - g^2) / (1 + g^2 - 2 g cos)^1.5 of the angle between the ray and the way
to the sun. The upsample's dither scales the three values by 1 + 0.0625 n, n on average 1/2.
The colour becomes c exp(-optical) + lit sun lit-fog + unlit ambient unlit-fog (the sun's and
the ambient colours are the environment's white at its sun and ambient scales, the fog colours
the block's defaults) and goes through project.py's tone mapping. The march's dither offsets
the samples by d / 8 of the ray; the colour is the mean over the sixteen of the dither matrix.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lit_world  # noqa: E402
import project  # noqa: E402
import world  # noqa: E402

STEPS = 16  # VolumetricLighting 2: 16 samples
DITHER = [0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80]
DITHER_NOISE = 1 + 0.0625 * 0.5
# The curve values of lit_world's environment: density, scattering and extinction ratios, sky
# factor, lit exponent, g and sky g (the neutral environment's after the density).
CURVE = lit_world.lit_environment()[lit_world.CURVE_VALUES:lit_world.CURVE_VALUES + 8]
LIT_FOG = (1.0, 0.7, 0.5)
UNLIT_FOG = (0.025, 0.025, 0.025)


def sunlit(p):
    towards_sun = tuple(-c for c in lit_world.sun_direction())
    return not any(project.box_hit(p, towards_sun, lo, hi) is not None for _, _, lo, hi in project.boxes())


def march(eye, q, shadow_far, dither):
    """(lit, optical depth, unlit) along the ray from eye to ground point q."""
    density, scattering, extinction, sky, lit_exponent, g, sky_g, _ = CURVE
    if sky != 1.0 or g != sky_g:
        raise SystemExit("scattered.py: the environment's sky factor or sky g changed; port the far-plane blend")
    s, e = density * 1e-6 * scattering, density * 1e-6 * extinction
    ray = project.sub(q, eye)
    length = math.sqrt(project.dot(ray, ray))
    d = tuple(c / length for c in ray)
    max_dist = 1.4 * shadow_far
    m = min(max_dist, length)
    optical = lit = unlit = 0.0
    frac = 1.0 / STEPS
    t = dither * frac
    for _ in range(STEPS):
        p = tuple(eye[i] + d[i] * m * t for i in range(3))
        a = 2 * m * frac
        optical += e * a
        w = s * a * math.exp(-optical)
        if sunlit(p):
            lit += w
        else:
            unlit += w
        t += frac
    if length > max_dist:
        a = length - max_dist
        optical += e * a
        lit += s * a * math.exp(-optical)
    total = lit + unlit
    if total > 0:
        r = (lit / total) ** lit_exponent
        lit, unlit = total * r, total * (1 - r)
        cosine = -project.dot(d, lit_world.sun_direction())
        lit *= 0.7853982 * (1 - g * g) / (1 + g * g - 2 * g * cosine) ** 1.5
    return lit * DITHER_NOISE, optical * DITHER_NOISE, unlit * DITHER_NOISE


def far_point(camera):
    """(column, row, block colour name, ground point) of the far ground point."""
    column = world.WIDTH // 2
    for row in range(project.MARGIN, world.HEIGHT - project.MARGIN):
        what = project.inside(camera, (column, row))
        if what is None or not what[1].startswith("ground"):
            continue
        q = project.point_on_ground(camera, ("far", column, row))
        if project.near_light(q):
            continue
        steady = True
        for dy in range(-project.MARGIN, project.MARGIN + 1, 4):
            for dx in range(-project.MARGIN, project.MARGIN + 1, 4):
                if project.in_shadow(project.point_on_ground(camera, ("far", column + dx, row + dy))):
                    steady = False
        if steady:
            return column, row, what[1], q
    raise SystemExit("scattered.py: no far ground point in the sun")


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        adapted, shadow_far = float(argv[0]), float(argv[1])
    except ValueError:
        raise SystemExit("scattered.py: ADAPTED and SHADOW_FAR are numbers")
    if not adapted > 0 or not shadow_far > 0:
        raise SystemExit("scattered.py: ADAPTED and SHADOW_FAR must be positive")
    camera = project.Camera(*project.CASE_CAMERAS["lit"])
    column, row, block, q = far_point(camera)
    points = project.lit_points()
    sunlit_point = project.point_on_ground(camera, next(p for p in points if p[0] == "gold_sunlit"))
    specular = project.sun_specular(sunlit_point, camera.eye)
    factor = lit_world.ambient() + lit_world.sun_scale() * max(0.0, -lit_world.sun_direction()[1]) * (1 + specular)
    rgb = project.hsl_to_rgb(project.underlay_hsl(world.BLOCK_COLOURS[int(block[len("ground"):])]))
    linear = [(c / 255) ** 2 * factor for c in rgb]
    clear = project.tone_mapped_linear(linear, adapted)
    mean = [0.0, 0.0, 0.0]
    for dither in DITHER:
        lit, optical, unlit = march(camera.eye, q, shadow_far, dither / 255)
        air = [linear[i] * math.exp(-optical) + lit * lit_world.sun_scale() * LIT_FOG[i] +
               unlit * lit_world.ambient() * UNLIT_FOG[i] for i in range(3)]
        shown = project.tone_mapped_linear(air, adapted, rounded=False)
        mean = [mean[i] + shown[i] / len(DITHER) for i in range(3)]
    scattered = tuple(int(math.floor(c + 0.5)) for c in mean)
    text = ("colour clear %d %d %d\n" % clear + "colour scattered %d %d %d\n" % scattered +
            "point far_ground %d %d scattered\n" % (column, row))
    if len(argv) == 3:
        with open(argv[2], "w", encoding="utf-8") as fh:
            fh.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
