"""The check points' projection: colours and camera conventions against hand-worked values, and
the chosen points against the world table."""

import math
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import lit_world  # noqa: E402
import materials  # noqa: E402
import bad_squares  # noqa: E402
import project  # noqa: E402
import roof_world  # noqa: E402
import world  # noqa: E402


class ColourTest(unittest.TestCase):
    def test_hsl_entries_worked_by_hand(self):
        # Red, saturation 7, lightness 64: h = 1/128, s = 0.9375, l = 0.5; q = l + s - l s =
        # 0.96875, p = 0.03125. Red t = 0.3411 (2t < 1): q, 256 x 0.96875^0.7 = 250.4. Green
        # t = 1/128 (6t < 1): p + (q - p) 6t = 0.07520, 256 x 0.0752^0.7 = 41.8. Blue t = 0.6745
        # (3t >= 2): p, 256 x 0.03125^0.7 = 22.6.
        # Near black, saturation 0, lightness 8: s = 1/16, l = 1/16; q = l (1 + s) = 0.06641,
        # p = 0.05859. Red t = 0.3411: q, 256 x 0.06641^0.7 = 38.4; green t = 1/128: p + (q - p)
        # 0.046875 = 0.05896, 35.1; blue: p, 35.0.
        cases = [(0 << 10 | 7 << 7 | 64, (250, 41, 22)), (0 << 10 | 0 << 7 | 8, (38, 35, 35)),
                 # Lightness 0 is black whatever the hue.
                 (21 << 10 | 7 << 7 | 0, (0, 0, 0))]
        for hsl, want in cases:
            self.assertEqual(project.hsl_to_rgb(hsl), want, hex(hsl))

    def test_the_standard_looks_colour_bytes_recolour_the_players_faces(self):
        # Slot 1's second colour list takes face 4 (hue 40, saturation 4, lightness 64) as its
        # source and lists 3 x 7 + 1031 + 257 + 64 (i + 1) for i = 0..3; colour byte 1 picks
        # i = 1: 1437. Slot 0 replaces face 3 with its entry 0, 21 + 257 + 64 = 342; slots 2
        # and 3 faces 0 and 1 with 21 + 2 x 1031 + 257 + 64 = 2404 and 3435. Faces 2 and 5 keep
        # their colours.
        faces = project.player_faces()
        self.assertEqual(faces[4], 1437)
        self.assertEqual(faces[3], 342)
        self.assertEqual((faces[0], faces[1]), (2404, 3435))
        self.assertEqual((faces[2], faces[5]), (20 << 10 | 4 << 7 | 64, 50 << 10 | 4 << 7 | 64))

    def test_the_ground_shows_its_underlay_colour(self):
        # Red, saturation 7, lightness 64: the underlay's lightness 64 x 74 // 127 = 37, so
        # l = 0.2890625, q = l x 1.9375 = 0.56006, p = 0.01807. Red t = 0.3411: q, 256 x
        # 0.56006^0.7 = 170.6; green t = 0.0078: p + (q - p) x 6t = 0.04349, 256 x 0.04349^0.7
        # = 28.4; blue t = 0.6745: p, 256 x 0.01807^0.7 = 15.3.
        self.assertEqual(project.underlay_hsl(0 << 10 | 7 << 7 | 64), 0 << 10 | 7 << 7 | 37)
        named = dict(project.colours())
        self.assertEqual(project.hsl_to_rgb(named["ground0"]), (170, 28, 15))

    def test_the_worlds_colours_are_far_apart(self):
        # Colours of different things, and the player's checked face from every other colour
        # (the player's own faces may be alike).
        named = project.colours()
        rgb = [project.hsl_to_rgb(c) for _, c in named]
        front = "player%d" % world.PLAYER_FRONT_FACE
        for i in range(len(rgb)):
            for j in range(i + 1, len(rgb)):
                a, b = named[i][0], named[j][0]
                if a.startswith("player") and b.startswith("player") and front not in (a, b):
                    continue
                self.assertGreater(math.dist(rgb[i], rgb[j]), 60, (named[i], named[j]))


class CameraTest(unittest.TestCase):
    def setUp(self):
        self.camera = project.Camera()

    def test_eye_and_look_at_stand_over_their_tile_centres(self):
        # Tile t's centre is 512 t + 256; the ground there is 0 (no raised block under them).
        self.assertEqual(self.camera.eye, (3200 * 512 + 256, 3072.0, 3193 * 512 + 256))
        self.assertEqual(self.camera.look, (3201 * 512 + 256, 0.0, 3207 * 512 + 256))

    def test_the_look_at_lands_in_the_middle_and_the_frustum_edges_on_the_window_edges(self):
        c = self.camera
        x, y = c.project(c.look)
        self.assertAlmostEqual(x, 640.0, places=6)
        self.assertAlmostEqual(y, 360.0, places=6)
        # At distance d along the view direction, the top edge is d tan(22.5 degrees) up (a
        # vertical opening of 45 degrees) and the right edge 16 / 9 times that to the right.
        d = math.dist(c.eye, c.look)
        half = d * math.tan(math.pi / 8)
        top = tuple(c.look[i] + half * c.up[i] for i in range(3))
        right = tuple(c.look[i] + half * 16 / 9 * c.right[i] for i in range(3))
        self.assertAlmostEqual(c.project(top)[1], 0.0, places=6)
        self.assertAlmostEqual(c.project(right)[0], 1280.0, places=6)
        # World up shows upward on the screen; +x (east) to the right, as the eye looks north.
        above = c.project((c.look[0], c.look[1] + 100, c.look[2]))
        east = c.project((c.look[0] + 100, c.look[1], c.look[2]))
        self.assertLess(above[1], 360.0)
        self.assertGreater(east[0], 640.0)

    def test_a_pixels_ray_passes_through_the_point_that_projects_there(self):
        c = self.camera
        p = (3204 * 512.0, 0.0, 3203 * 512.0)
        column, row = c.project(p)
        d = c.ray(column - 0.5, row - 0.5)
        t = -c.eye[1] / d[1]
        hit = tuple(c.eye[i] + t * d[i] for i in range(3))
        self.assertAlmostEqual(hit[0], p[0], delta=1e-3)
        self.assertAlmostEqual(hit[2], p[2], delta=1e-3)


class PointsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.camera = project.Camera()
        cls.points = project.check_points()

    def test_twenty_four_points_of_every_kind_inside_the_window(self):
        self.assertEqual(len(self.points), 24)
        names = [p[0] for p in self.points]
        self.assertEqual(len(set(names)), 24)
        self.assertEqual(sum(n.startswith("scenery") for n in names), len(world.SCENERY))
        self.assertIn("player", names)
        self.assertGreaterEqual(sum(n.startswith("raised") for n in names), 2)
        self.assertGreaterEqual(sum(n.startswith("block") for n in names), 8)
        for name, x, y, _ in self.points:
            self.assertTrue(8 <= x < 1280 - 8 and 8 <= y < 720 - 8, name)

    def test_each_points_colour_is_the_one_the_table_gives_it(self):
        raised = world.BLOCK_COLOURS.index(world.block_colour(*(8 * b for b in world.RAISED_BLOCK)))
        for name, _, _, colour in self.points:
            block = re.fullmatch(r"block(\d+)_(\d+)", name)
            if block:
                bx, bz = int(block.group(1)), int(block.group(2))
                # Blocks are coloured (bx + 2 bz) mod 4.
                self.assertEqual(colour, "ground%d" % ((bx + 2 * bz) % 4), name)
            elif name.startswith("raised"):
                self.assertEqual(colour, "ground%d" % raised, name)
            elif name.startswith("scenery"):
                loc = world.SCENERY[int(name[len("scenery"):])][0]
                self.assertEqual(colour, "box%d" % world.LOCS[loc][1], name)
            else:
                self.assertEqual(colour, "player%d" % world.PLAYER_FRONT_FACE)

    def test_a_raised_point_would_show_another_colour_on_flat_ground(self):
        # Where the pixel's ray meets height 0: worked out here from the ray alone.
        for name, x, y, colour in self.points:
            if not name.startswith("raised"):
                continue
            d = self.camera.ray(x, y)
            t = -self.camera.eye[1] / d[1]
            tx = math.floor((self.camera.eye[0] + t * d[0]) / 512)
            tz = math.floor((self.camera.eye[2] + t * d[2]) / 512)
            self.assertNotEqual("ground%d" % (((tx >> 3) + 2 * (tz >> 3)) % 4), colour, name)
            # And the point itself lies on the raised block's flat top, 2048 up.
            px, pz = (float(v) for v in name[len("raised"):].split("_"))
            self.assertEqual(world.corner_height(math.floor(px), math.floor(pz)), 2048)
            self.assertEqual(world.corner_height(math.floor(px) + 1, math.floor(pz) + 1), 2048)

    def test_the_output_lists_every_colour_and_point(self):
        import io
        import contextlib
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(project.main([]), 0)
        lines = out.getvalue().splitlines()
        colours = [line.split() for line in lines if line.startswith("colour ")]
        points = [line.split() for line in lines if line.startswith("point ")]
        self.assertEqual(len(colours), 4 + 2 + 6)
        self.assertEqual(len(points), 24)
        named = {c[1] for c in colours}
        for p in points:
            self.assertIn(p[4], named)


class ToneMapTest(unittest.TestCase):
    """The standard environment's tone mapping at an adapted luminance, worked by hand: at 0.55
    the exposure is 1, U(1) = 0.252 / 0.58 - 1 / 30, U(1.5) = 0.542 / 1.005 - 1 / 30 and
    U(0.01) = 0.002322 / 0.063022 - 1 / 30, so white shows sqrt(0.789321) = 0.888438, 227."""

    def run_main(self, args):
        import io
        import contextlib
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            self.assertEqual(project.main(args), 0)
        return out.getvalue().splitlines()

    def test_white_black_and_the_exposure_clamp(self):
        cases = [
            ((255, 0, 0), 0.55, 1.0, (227, 0, 0)),
            # Exposure 0.55 / 0.1 clamped to 3: U(3) / U(1.5) - U(0.01) is above 1.
            ((255, 255, 255), 0.1, 1.0, (255, 255, 255)),
            # Exposure 0.5: U(0.5) = 0.072 / 0.265 - 1 / 30 -> sqrt(0.467594) = 0.683808.
            ((255, 0, 255), 1.1, 1.0, (174, 0, 174)),
        ]
        for rgb, adapted, light, want in cases:
            with self.subTest(rgb=rgb, adapted=adapted):
                self.assertEqual(project.tone_mapped(rgb, adapted, light), want)

    def test_light_falls_on_the_linear_colour(self):
        # (64 / 255)^2 x 4 = (128 / 255)^2.
        for adapted in (0.05, 0.3, 2.0):
            self.assertEqual(project.tone_mapped((64, 64, 64), adapted, 4.0), project.tone_mapped((128, 128, 128), adapted))

    def test_the_adapted_output_keeps_the_points_and_maps_every_colour(self):
        plain = self.run_main([])
        toned = self.run_main(["--adapted", "0.2"])
        self.assertEqual([line for line in plain if line.startswith("point ")],
                         [line for line in toned if line.startswith("point ")])
        colours = [line.split() for line in plain if line.startswith("colour ")]
        mapped = [line.split() for line in toned if line.startswith("colour ")]
        self.assertEqual([c[1] for c in colours], [c[1] for c in mapped])
        for c, m in zip(colours, mapped):
            self.assertEqual(tuple(int(v) for v in m[2:]), project.tone_mapped([int(v) for v in c[2:]], 0.2))

    def test_a_bad_luminance_is_refused(self):
        for value in ("0", "-1", "dark", "nan"):
            with self.subTest(value=value), self.assertRaises(SystemExit) as stop:
                project.main(["--adapted", value])
            self.assertIn("bad adapted luminance", str(stop.exception))


class BadSquareCaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cut = project.case_points("cut-ground")
        cls.placement = project.case_points("long-placement")

    def test_the_cut_grounds_camera_sees_the_square_worked_by_hand(self):
        # Eye (3240 x 512 + 256, 3072, 3232 x 512 + 256) = (1659136, 3072, 1655040), look-at 10
        # tiles east at height 0: forward (5120, -3072, 0) / 5970.89 = (0.857493, -0.514496, 0),
        # right (0, 0, -1), up (0.514496, 0.857493, 0). Block (408, 403)'s centre, tile (3268,
        # 3228) = (1673216, 0, 1652736), is v = (14080, -3072, -2304) from the eye: view x 2304,
        # y 7244.1 - 2634.2 = 4609.9, z 12073.5 + 1580.5 = 13654.0; column (1.357995 x 0.168742 +
        # 1) / 2 x 1280 = 786.7, row (1 - 2.414214 x 0.337623) / 2 x 720 = 66.6.
        self.assertIn(("block408_403", 787, 67, "none"), self.cut)

    def test_no_ground_colour_is_expected_in_the_cut_square_and_the_rest_keeps_its_colours(self):
        none = [p for p in self.cut if p[3] == "none"]
        self.assertGreaterEqual(len(none), 8)
        for name, x, y, colour in self.cut:
            bx, bz = (int(v) for v in re.fullmatch(r"block(\d+)_(\d+)", name).groups())
            in_square = (bx * 8 // 64, bz * 8 // 64) == (51, 50)
            self.assertEqual(colour == "none", in_square, name)
            if not in_square:
                self.assertEqual(colour, "ground%d" % ((bx + 2 * bz) % 4), name)
            self.assertTrue(8 <= x < 1280 - 8 and 8 <= y < 720 - 8, name)

    def test_where_the_left_out_box_stood_its_blocks_ground_shows(self):
        # Scenery 0 (loc 256 at tile (3196, 3205), square (49, 50)) is the one placement there;
        # its face centre projects where the full world's scenery0 point is, and the ray past it
        # meets block (399, 400): (399 + 800) mod 4 = 3.
        standard = {p[0]: p for p in project.check_points()}
        at = [p for p in self.placement if p[0] == "without_scenery0"]
        self.assertEqual(len(at), 1)
        self.assertEqual(at[0][1:3], standard["scenery0"][1:3])
        self.assertEqual(at[0][3], "ground3")
        names = [p[0] for p in self.placement]
        self.assertNotIn("scenery0", names)
        for kept in ("scenery1", "scenery2", "player"):
            self.assertIn(standard[kept], self.placement)

    def test_a_case_leaves_the_standard_points_as_they_were(self):
        self.assertEqual(len(project.check_points()), 24)
        self.assertIsNone(project.NO_GROUND)
        self.assertIsNone(project.NO_SCENERY)


class ZoneClearCaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.placed = project.zone_points(False)
        cls.cleared = project.zone_points(True)

    def test_the_added_box_projects_where_worked_by_hand(self):
        # Eye (1638656, 3072, 1635072), look-at (1639168, 0, 1642240): forward (512, -3072, 7168)
        # / 7815.34 = (0.065512, -0.393073, 0.917170), right (0.997459, 0, -0.071247), up
        # (0.028005, 0.919507, 0.392074). Added box 0 (loc 257, tile (3202, 3203)) has its face
        # toward the eye at (1639680, 224, 1639968): v = (1024, -2848, 4896), view x 672.57, y
        # -670.49, z 5677.02; column (1.357995 x 0.118473 + 1) / 2 x 1280 = 743.0, row (1 +
        # 2.414214 x 0.118105) / 2 x 720 = 462.6. Past it the ray meets the ground at tile
        # (3202, 3203), block (400, 400): (400 + 800) mod 4 = 0.
        self.assertIn(("added0", 743, 463, "box111"), self.placed)
        self.assertIn(("without_added0", 743, 463, "ground0"), self.cleared)

    def test_the_clear_takes_only_the_added_boxes(self):
        placed = {p[0]: p for p in self.placed}
        cleared = {p[0]: p for p in self.cleared}
        for i in range(len(world.ADDED_SCENERY)):
            self.assertEqual(placed[f"added{i}"][3], "box%d" % world.LOCS[world.ADDED_SCENERY[i][0]][1])
            self.assertNotIn(f"added{i}", cleared)
            self.assertEqual(cleared[f"without_added{i}"][1:3], placed[f"added{i}"][1:3])
            self.assertTrue(cleared[f"without_added{i}"][3].startswith("ground"))
        # The world's own box in the same zone, the other boxes and the player stay.
        for kept in ("scenery0", "scenery1", "scenery2", "player"):
            self.assertEqual(placed[kept], cleared[kept])
        self.assertGreaterEqual(sum(1 for name in cleared if name.startswith("block")), 8)
        self.assertFalse(project.ADDED)
        self.assertEqual(len(project.check_points()), 24)

    def test_the_added_scenery_and_one_box_of_the_world_lie_in_the_cleared_zone(self):
        x0, z0 = world.ZONE_CLEAR_TILE
        self.assertEqual((x0 % 8, z0 % 8), (0, 0))
        for loc, x, z in world.ADDED_SCENERY + [world.SCENERY[1]]:
            self.assertTrue(x0 <= x < x0 + 8 and z0 <= z < z0 + 8, (loc, x, z))


class LitCaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.points = {p[0]: p for p in project.lit_points()}
        sunlit = project.point_on_ground(project.Camera(*project.CASE_CAMERAS["lit"]), cls.points["gold_sunlit"])
        cls.colours = dict(project.lit_colours(sunlit))

    def test_the_sunlight_worked_by_hand(self):
        # Stored (-30, -50, 80): y turned over gives (-30, 50, 80), negated (30, -50, -80), over
        # sqrt(9800) = 98.995.
        d = lit_world.sun_direction()
        for got, want in zip(d, (0.303046, -0.505076, -0.808122)):
            self.assertAlmostEqual(got, want, places=5)
        neutral = lit_world.encode_environment(world.neutral_environment())
        lit = lit_world.encode_environment(lit_world.lit_environment())
        self.assertEqual(len(neutral), 199)
        # Only the sun vector (bytes 4 to 9), the two scales (10 to 13) and the volumetric density
        # (bytes 96 to 99: 4 + 6 + 6 + 4 + 4 + 2 + 1 + 16 + 1 + 13 x 4 before it) differ.
        self.assertEqual(neutral[:4] + neutral[14:96] + neutral[100:], lit[:4] + lit[14:96] + lit[100:])
        self.assertEqual(lit[4:14], bytes.fromhex("ffe2ffce0050" "0080" "0100"))
        self.assertEqual(neutral[96:100], bytes(4))
        self.assertEqual(lit[96:100], bytes.fromhex("41a00000"))  # 20.0

    def test_the_water_file_holds_one_level_body_beyond_the_boxes_and_no_ground_point_on_it(self):
        # By hand: count 1; tile (3, 24), 16 x 16 tiles, height 0; axis and angle 0; flow 0;
        # definition 0: 28 bytes after the count.
        self.assertEqual(lit_world.encode_water(), bytes.fromhex("01" "03181010" "0000") + bytes(22))
        lo, hi = lit_world.water_box()
        # Square (50, 50) holds it: tiles 3200 to 3263; tiles 3195 to 3210 by 3216 to 3231.
        self.assertEqual((lo[0] + hi[0]) / 2, (3203 + 0.5) * 512)
        self.assertEqual((lo[2] + hi[2]) / 2, (3224 + 0.5) * 512)
        self.assertEqual((lo[2], hi[2]), (3216.5 * 512, 3232.5 * 512))
        for box in project.boxes():
            if box[0].startswith("scenery"):
                self.assertLess(box[3][2], lo[2], box[0])
        # In view: its centre projects into the window.
        camera = project.Camera(*project.CASE_CAMERAS["lit"])
        column, row = camera.project(((lo[0] + hi[0]) / 2, 0.0, (lo[2] + hi[2]) / 2))
        self.assertTrue(0 <= column < world.WIDTH and 0 <= row < world.HEIGHT, (column, row))
        # The ground check points keep a tile off the water.
        for name, column, row, colour in project.lit_points():
            if not colour.startswith(("sun_ground", "shade_ground")):
                continue
            ray = camera.ray(column, row)
            t = project.ground_hit(camera.eye, ray)
            q = tuple(camera.eye[i] + t * ray[i] for i in range(3))
            self.assertFalse(all(lo[i] - 512 <= q[i] <= hi[i] + 512 for i in (0, 2)), name)

    def test_the_mirror_rectangle_is_the_main_views_image_of_the_mirrored_box_turned_over_in_x(self):
        # A look-at basis built from mirrored vectors has s' = -mirror(s), u' = mirror(u), so the
        # reflection camera sees a point where the main camera sees its mirror image, with the
        # column turned over. Through Camera.project (rows from the top of the window).
        camera = project.Camera(*project.CASE_CAMERAS["lit"])
        h = lit_world.WATER_HEIGHT
        w, hgt = project.MIRROR_MAP
        for name in ("scenery2", "player"):
            lo, hi = next((b[2], b[3]) for b in project.boxes() if b[0] == name)
            columns, rows = [], []
            for x in (lo[0], hi[0]):
                for y in (lo[1], hi[1]):
                    for z in (lo[2], hi[2]):
                        column, row = camera.project((x, 2 * (h + 25) - y, z))
                        columns.append((1 - column / world.WIDTH) * w)
                        rows.append((1 - row / world.HEIGHT) * hgt)
            want = (math.floor(min(columns)), math.floor(min(rows)), math.ceil(max(columns)), math.ceil(max(rows)))
            self.assertEqual(project.mirror_rect(name), want, name)
            x0, y0, x1, y1 = want
            self.assertTrue(0 <= x0 < x1 < w and 0 <= y0 < y1 < hgt, want)
            self.assertGreater(min(x1 - x0, y1 - y0), 8, "room inside for a margin")

    def test_the_shadow_point_lies_in_the_gold_crates_shadow_and_the_other_beside_it(self):
        shadow, sunlit = self.points["gold_shadow"], self.points["gold_sunlit"]
        camera = project.Camera()
        for point, shaded in ((shadow, True), (sunlit, False)):
            ray = camera.ray(point[1], point[2])
            t = project.ground_hit(camera.eye, ray)
            q = tuple(camera.eye[i] + t * ray[i] for i in range(3))
            self.assertEqual(project.in_shadow(q), shaded, point)
            # The shadow is the gold crate's: without it the point is lit.
            self.assertEqual(project.surface(camera, point[1], point[2])[1], point[3].split("_", 1)[1])
        self.assertTrue(shadow[3].startswith("shade_ground"))
        self.assertTrue(sunlit[3].startswith("sun_ground"))
        self.assertLess(abs(shadow[2] - sunlit[2]), 20, "side by side in the window")

    def test_shade_is_the_ambient_part_and_sunlight_adds_its_diffuse_and_specular_parts(self):
        for i, c in enumerate(world.BLOCK_COLOURS):
            rgb = project.hsl_to_rgb(project.underlay_hsl(c))
            shade = self.colours[f"shade_ground{i}"]
            for k in range(3):
                self.assertEqual(shade[k], round(rgb[k] * 0.5))
        # By hand at the sunlit point: the way to the sun L = (-0.303, 0.505, 0.808), the eye
        # about 40 degrees off it, so dot(L, H) = 0.94 and Fresnel 0.65 + 0.35 x 0.06^5 = 0.661;
        # the lobe of power 0 is 0.25, so 170 x (0.5 + 0.505 x (1 + 0.25 x 0.661)) = 185.05.
        q = project.point_on_ground(project.Camera(), self.points["gold_sunlit"])
        self.assertAlmostEqual(project.sun_specular(q, project.Camera().eye), 0.25 * 0.661, places=3)
        self.assertEqual(self.colours["sun_ground0"], (185, 30, 16))
        self.assertEqual(self.colours["sun_ground2"], (16, 22, 185))

    def test_ground_blocks_are_checked_in_the_light_they_lie_in(self):
        blocks = [p for name, p in self.points.items() if name.startswith("block")]
        self.assertGreaterEqual(len(blocks), 8)
        for point in blocks:
            shaded = project.in_shadow(project.point_on_ground(project.Camera(), point))
            self.assertTrue(point[3].startswith("shade_ground" if shaded else "sun_ground"), point)

    def test_the_light_file_holds_one_steady_light_and_the_ground_under_it_is_lit_by_hand(self):
        # By hand: count 1; flags 0; x 2 x 512 + 256 = 1280, z 768, height 256; radius 2 and
        # five spans (0, 5); colour 0x007f; type 0, signed 0; intensity 1.0, falloff 1.0, wrap 0;
        # shadow 1; factor 1.0.
        self.assertEqual(lit_world.encode_lights(), bytes.fromhex(
            "01" "00" "0500" "0300" "0100" "02" "0005" "0005" "0005" "0005" "0005" "007f" "00" "0000"
            "3f800000" "3f800000" "00000000" "01" "3f800000"))
        column, row, block, shaded, q = project.lamp_point()
        self.assertEqual((block, shaded), ("ground0", False))
        self.assertEqual(q, (3202.5 * 512, 0.0, 3201.5 * 512))
        # Straight below at 256 of range 14894 x 5632 / 65535 = 1279.973: (1 - 0.040002)^0.999924
        # = 0.960001, times the colour 254 / 255: 0.956237 on every channel.
        for c in project.point_diffuse(q):
            self.assertAlmostEqual(c, 0.956237, places=5)
        # Sunlit ground0 (170, 28, 15) x 1.085714 is (185, 30, 16); with the light added,
        # 28 x 2.041951 = 57.17 and 15 x 2.041951 = 30.63; red is held at 255.
        sunlit = project.point_on_ground(project.Camera(*project.CASE_CAMERAS["lit"]), self.points["gold_sunlit"])
        colours = dict(project.lamp_colours(sunlit))
        self.assertEqual(colours["unlit_ground0"], self.colours["sun_ground0"])
        self.assertEqual(colours["lamp_ground0"], (255, 57, 31))
        # No other check point lies where the light reaches but the player's: its front face (z
        # 3200 x 512 + 256 - 72 = 1638584) looks away from the light at z 3201.5 x 512 = 1639168.
        for name, point in self.points.items():
            if name == "lamp_ground":
                continue
            near = project.near_light(project.point_on_ground(project.Camera(), point))
            self.assertEqual(near, name == "player", name)
        self.assertTrue(project.face_turned_from_light(project.Camera(), self.points["player"]))
        self.assertGreater(lit_world.light_position(project.ground_height)[2], 3200 * 512 + 256 - 72)

    def test_the_box_material_is_one_level_opaque_untextured_and_casts_shadows(self):
        # By hand: version 0, size 0, a zero byte, F1 0 (no textures), wrap 0, F2 with bit 2
        # only (casts shadows; no F2 items follow), flag 29 0, shading 1, alpha 0 (no threshold),
        # no uv animation, detail marker 0. The model files store the material id + 1.
        self.assertEqual(materials.encode(lit_world.BOX_MATERIAL_FIELDS), bytes.fromhex(
            "00" "00" "00" "00000000" "00" "00000004" "00" "01" "00" "00" "00"))
        self.assertNotIn(lit_world.BOX_MATERIAL, [i for i, _ in materials.MATERIALS])
        self.assertEqual(lit_world.BOX_MODELS, sorted(world.BOX_MODELS))
        for model in lit_world.BOX_MODELS:
            self.assertEqual([p["material"] for p in world.WORLD_MODELS[model]["parts"]], [0xFFFF])

    def test_the_other_points_are_the_standard_worlds(self):
        standard = {p[0]: p for p in project.case_points("long-placement") if not p[0].startswith("without")}
        for name in ("scenery1", "scenery2", "player"):
            self.assertEqual(self.points[name], standard[name])


class RoofCaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.drawn = project.roof_points(True)
        cls.removed = project.roof_points(False)

    def test_a_roof_point_projects_and_shows_beneath_where_worked_by_hand(self):
        # The scripted camera of ZoneClearCaseTest. Roof tile (3202, 3206)'s centre (1639680,
        # 512, 1641728): v = (1024, -2560, 6656), view x 547.18, y 284.38, z 7178.03; column
        # (1.357995 x 0.076230 + 1) / 2 x 1280 = 706.3, row (1 - 2.414214 x 0.039618) / 2 x 720 =
        # 325.6. Without the roof the ray goes on to the ground, 3072 / 2560 = 1.2 times as far:
        # (1639884.8, 0, 1643059.2), tile (3202, 3209), block (400, 401): (400 + 802) mod 4 = 2.
        self.assertIn(("roof3202_3206", 706, 326, "roof"), self.drawn)
        self.assertIn(("roof3202_3206", 706, 326, "ground2"), self.removed)

    def test_both_cases_check_the_same_places_the_roof_and_its_crate_above_the_world_beneath(self):
        self.assertEqual([p[:3] for p in self.drawn], [p[:3] for p in self.removed])
        colours = {p[0]: p[3] for p in self.drawn}
        self.assertEqual(colours.pop("roof_box"), "box%d" % world.LOCS[roof_world.ROOF_BOX[0]][1])
        self.assertEqual(set(colours.values()), {"roof"})
        self.assertGreaterEqual(len(colours), 20)
        self.assertTrue(all(p[3].startswith(("ground", "player")) for p in self.removed))
        self.assertFalse(project.ROOF)

    def test_the_roof_lies_in_one_square_over_the_start_and_look_at_tiles_clear_of_the_worlds_boxes(self):
        x0, z0, x1, z1 = roof_world.ROOF_TILES
        self.assertEqual({(x >> 6, z >> 6) for x in (x0, x1) for z in (z0, z1)}, {roof_world.ROOF_SQUARE})
        self.assertTrue(roof_world.roofed(*world.START_TILE))
        self.assertTrue(roof_world.roofed(*world.LOOK_TILE))
        self.assertFalse(roof_world.roofed(*world.EYE_TILE))
        self.assertTrue(roof_world.roofed(*roof_world.ROOF_BOX[1:]))
        for _, tx, tz in world.SCENERY + world.EMITTER_SCENERY:
            self.assertFalse(roof_world.roofed(tx, tz))

    def test_the_roofed_files_by_hand(self):
        # Level 0's first record (tile (3199, 3199)) stays uncovered; the record of tile (3200,
        # 3200), index 1 x 66 + 1, gets F 0x09. Level 1 follows: 67 empty records (F 0, height
        # 16), then tile (3200, 3200)'s: F 1, height 16, underlay 4 + 1, colour 86, overlay 3 + 1,
        # shape 1 << 2.
        ground = roof_world.ground_bytes()
        standard = bad_squares.ground_bytes(roof_world.ROOF_SQUARE)
        tile = len(standard[1:]) // (66 * 66)
        self.assertEqual(ground[1:1 + tile], standard[1:1 + tile])
        at = 1 + 67 * tile
        self.assertEqual(ground[at], standard[at] | 0x08)
        level1 = ground[len(standard):]
        self.assertEqual(level1[:3], bytes([1, 0, 16]))
        roof = 1 + 2 * 67
        self.assertEqual(level1[roof:roof + 7], bytes([1, 16, 5, 0, 86, 4, 4]))
        # The square's own placements as bad_squares.py encodes them; the crate on level 1
        # (local (2, 2), packed 4096 + 2 x 64 + 2) follows the gold crate's level-0 placement
        # (local (3, 11), packed 3 x 64 + 11) in its list: the delta 4023 + 1 in two bytes and
        # the attribute byte.
        self.assertEqual(roof_world.placement_bytes(roof_world.square_placements()),
                         bad_squares.placement_bytes(roof_world.ROOF_SQUARE))
        placed = roof_world.placement_bytes(roof_world.roofed_placements())
        self.assertEqual(len(placed), len(bad_squares.placement_bytes(roof_world.ROOF_SQUARE)) + 3)


if __name__ == "__main__":
    unittest.main()
