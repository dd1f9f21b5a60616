#!/usr/bin/env python3
"""Writes the game server's "world-entry" script: a world login of any account answered with
code 2, then the standard world (tools/contentpack/world/world.py) entered:

    world_entry.py [--camera cut-ground] [--scenery zone-clear] [--interface main|none] [--hold MS]
                   [--account-reply] [--sound ID] [--camera-angles PITCH YAW] [--post-look] [--size N]
                   OUTDIR [WAIT_MS]

OUTDIR/world-entry.txt is the script (give it with --world-port N --script FILE; it needs the
--login-key), OUTDIR/world-entry-update.json the player update it names. After the login: server
packet 64 with the world-entry block (the local player at the start tile, level 0), centre chunk
(400, 400), the placement record's id and corners in squares 49 and 51; the player update
listing the local player with block 2, its appearance (the standard look: the body kit of each
sent body slot); the world-ready packet 130; the camera packets 116 (move to) and 22 (turn
to) with the table's eye and look-at (with --camera cut-ground, once the client reports its
world entry, the camera is turned toward the square that bad_squares.py's cut-ground set leaves
without ground; with --scenery zone-clear, once the client reports its world entry, the zone
packet 80 and the scenery adds 8 of the table's added scenery, and when the report comes again the
zone clear 56 of their zone); then the connection stays open WAIT_MS (default one hour) at a time,
answering nothing. After the camera packets the interface packet 87 opens the main interface
(interfaces.py's, group 20 of archive 3) as the root; --interface none leaves it out. --hold MS
holds the login's reply that long after the login is read; --account-reply has the game
server's account table (--accounts) decide the login first (a refusal closes the connection).
--sound ID plays the standard effect ID once (packet 18: no loop, no delay, volume 255, rate 255)
after the client's first world-entry report. --camera-angles PITCH YAW (2048ths of a turn), after
that report: packet 69 with 0 (the orbit camera back on the local player), then packet 29 with the
pitch (16-bit big-endian) and the yaw (16-bit little-endian). --post-look, POST_LOOK_DELAY_MS
after that report: the environment override packet 156 with the rows of POST_LOOK (the bloom's
brightness threshold, second value and bloom scale, and the exposure key) and its transition
time POST_LOOK_MS. --size N (1 to 8) sends the local player N tiles wide (default 1).
"""
import json
import os
import struct
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "contentpack", "standard"))

from gamesrv import appearance, region  # noqa: E402
import content  # noqa: E402  (puts the world table on the path)
import interfaces  # noqa: E402
import world  # noqa: E402

HANDSHAKE = "send 00 0102030405060708"
# The world reply record after its trust byte (the local player's index 0x0123), as the client's
# world login reads it: flags, the index, a member byte, the 24-bit value, the empty text and
# six trailing bytes.
WORLD_RECORD = "03" "04" "01" "01" "00" "01" "%04x" % world.LOCAL_INDEX + "01" "fffffe" "00" "00" "000102030405"
WORLD_READY = 130
# The client's world-entry report: sent on the first frame drawn after the loading.
ENTRY_REPORT = 59
REPEATED_WAITS = 24
# The scenery adds' shape byte value: shape << 2 | rotation.
ADDED_SHAPE = world.SCENERY_SHAPE << 2


def standard_look(size=1):
    """Block 2's appearance bytes: a body kit in each sent body slot (kit k in the k-th sent
    slot), the table's colour bytes, body type 0, the size, the player's name, levels 3, -1, -1."""
    slots = [None] * len(content.BODY_SLOT_KINDS)
    for kit, slot in enumerate(content.SENT_BODY_SLOTS):
        slots[slot] = ("kit", kit)
    return appearance.appearance(appearance.body(content.BODY_SLOT_KINDS, slots, colours=world.PLAYER_COLOUR_BYTES),
                                 world.PLAYER_NAME, size=size, levels=(3, -1, -1))


def player_update(size=1):
    """The player update: the local player in view with one block group (no move), the rest
    skipped."""
    return {"passes": [[{"view": {"blocks": 1, "move": 0}}], [], [{"skip": 2045}], []],
            "blocks": [{"appearance": standard_look(size).hex()}]}


# The cameras by name: eye tile and look-at tile.
CAMERAS = {"scripted": (world.EYE_TILE, world.LOOK_TILE),
           "cut-ground": (world.CUT_GROUND_EYE_TILE, world.CUT_GROUND_LOOK_TILE)}


def camera_lines(camera="scripted"):
    base_x, base_z = world.REGION_BASE
    (ex, ez), (lx, lz) = CAMERAS[camera]
    speed, acceleration = world.CAMERA_SPEED, world.CAMERA_ACCELERATION
    return [
        # 116: z offset, speed, acceleration, x offset, height / 4.
        f"encode 116 {ez - base_z} {speed} {acceleration} {ex - base_x} {world.EYE_HEIGHT // 4}",
        # 22: acceleration, height / 4, x offset, speed, z offset.
        f"encode 22 {acceleration} {world.LOOK_HEIGHT // 4} {lx - base_x} {speed} {lz - base_z}",
    ]


def zone_clear_lines():
    """After the entry report: the zone of the added scenery (steps of 8 tiles from the region
    base), each box added at its offset in the zone (x offset << 4 | z offset); after the next
    report, the zone cleared."""
    base_x, base_z = world.REGION_BASE
    zone_x, zone_z = world.ZONE_CLEAR_TILE
    steps = f"{(zone_x - base_x) // 8} {(zone_z - base_z) // 8} 0"
    adds = [f"encode 8 0x{(x - zone_x) << 4 | (z - zone_z):02x} {ADDED_SHAPE} {loc}"
            for loc, x, z in world.ADDED_SCENERY]
    return [f"wait-packet {ENTRY_REPORT}", f"encode 80 {steps}", *adds, f"wait-packet {ENTRY_REPORT}",
            f"encode 56 {steps}"]


# The play-sound packet's fields after the effect id: loops, delay, volume, rate.
PLAY_SOUND = 18
PLAY_SOUND_FIELDS = "0 0 255 255"

# The camera reset (a byte: 0 the orbit camera) and the camera angles packets.
RESET_CAMERA = 69
CAMERA_ANGLES = 29


def camera_angles_lines(pitch, yaw):
    return [f"wait-packet {ENTRY_REPORT}", f"packet {RESET_CAMERA} 00",
            f"packet {CAMERA_ANGLES} {pitch >> 8:02x}{pitch & 0xFF:02x}{yaw & 0xFF:02x}{yaw >> 8:02x}"]


# The environment override (packet 156): a 64-bit mask of the rows sent (big-endian), each row's
# value in ascending row order, big-endian (floats as their 32-bit pattern, a switch or a colour
# as a 32-bit integer, a vector as three floats), then the transition time in milliseconds
# (16-bit). Rows 12 to 14 are vector B (brightness threshold, second value, bloom scale), row 24
# the third blended value (the exposure key). An override takes the air's values (scattering
# switch, values and light colours, rows 27 to 34, and the two byte colours, rows 43 and 44)
# from the client's defaults unless it sends them: these rows send the standard environment's
# (world.py's neutral_environment), so that only the look changes.
ENVIRONMENT_OVERRIDE = 156
POST_LOOK = {12: ("f", 2.0), 13: ("f", 5.25), 14: ("f", 2.0), 24: ("f", 0.35),
             27: ("I", 0), 28: ("f", 0.0), 29: ("f", 17500.0), 30: ("f", 8.0), 31: ("f", 1.5),
             32: ("fff", (0.0, 0.0, 0.0)), 33: ("fff", (0.0, 0.0, 0.0)), 34: ("fff", (0.0, 0.0, 0.0)),
             43: ("I", 0xFFFFFF), 44: ("I", 0x060606)}
POST_LOOK_MS = 2000
POST_LOOK_DELAY_MS = 2000


def environment_override(rows, transition_ms):
    mask = sum(1 << row for row in rows)
    body = struct.pack(">Q", mask)
    for row in sorted(rows):
        kind, value = rows[row]
        body += struct.pack(">" + kind, *(value if isinstance(value, tuple) else (value,)))
    return body + struct.pack(">H", transition_ms)


def post_look_lines():
    return [f"wait-packet {ENTRY_REPORT}", f"wait {POST_LOOK_DELAY_MS}",
            f"packet {ENVIRONMENT_OVERRIDE} {environment_override(POST_LOOK, POST_LOOK_MS).hex()}"]


# The interface packet that opens a root interface.
ROOT_INTERFACE = 87
INTERFACES = {"main": interfaces.MAIN_INTERFACE, "none": None}


def script(update_path, wait_ms=3600000, camera="scripted", scenery=None, interface="main", hold_ms=0,
           account_reply=False, sound=None, camera_angles=None, post_look=False):
    corners = [region.packed_tile(*c) for c in world.CORNERS]
    reply = "00" + WORLD_RECORD
    lines = [
        "# The standard world's entry (written by tools/gameserver/world_entry.py).",
        HANDSHAKE, "login-read",
        *([f"wait {hold_ms}"] if hold_ms else []),
        *(["account-reply world"] if account_reply else []),
        "send 02", "send 000101", "wait-raw 1A",
        "send 02", "send %02x %s" % (len(reply) // 2, reply), "login-done",
        "region %d %d 5 %d %d %d start=0,%d,%d,local=%d" % (
            world.REGION_CHUNK[1], world.REGION_CHUNK[0], world.PLACEMENT_ID, corners[0], corners[1],
            world.START_TILE[0], world.START_TILE[1], world.LOCAL_INDEX),
        f"player-update {update_path}",
        f"packet {WORLD_READY}",
        *camera_lines(),
    ]
    if INTERFACES[interface] is not None:
        lines.append(f"ui {ROOT_INTERFACE} {INTERFACES[interface]}")
    if camera != "scripted":
        # Turned once the loading is over: a turned camera that sees past the loaded squares
        # would keep the loading from ending.
        lines += [f"wait-packet {ENTRY_REPORT}", *camera_lines(camera)]
    if scenery == "zone-clear":
        lines += zone_clear_lines()
    if sound is not None:
        lines += [f"wait-packet {ENTRY_REPORT}", f"encode {PLAY_SOUND} {sound} {PLAY_SOUND_FIELDS}"]
    if camera_angles is not None:
        lines += camera_angles_lines(*camera_angles)
    if post_look:
        lines += post_look_lines()
    lines += [f"wait {wait_ms}"] * REPEATED_WAITS
    return "\n".join(lines) + "\n"


SCENERY = ("zone-clear",)


def main(argv):
    options = {"--camera": "scripted", "--scenery": None, "--interface": "main", "--hold": "0", "--sound": None,
               "--size": "1"}
    account_reply = False
    post_look = False
    camera_angles = None
    while argv[:1] and (argv[0] in options and len(argv) > 1 or argv[0] in ("--account-reply", "--post-look") or
                        argv[0] == "--camera-angles" and len(argv) > 2):
        if argv[0] == "--account-reply":
            account_reply, argv = True, argv[1:]
        elif argv[0] == "--post-look":
            post_look, argv = True, argv[1:]
        elif argv[0] == "--camera-angles":
            if not (argv[1].isdigit() and argv[2].isdigit() and int(argv[1]) < 65536 and int(argv[2]) < 65536):
                print(__doc__.strip(), file=sys.stderr)
                return 2
            camera_angles, argv = (int(argv[1]), int(argv[2])), argv[3:]
        else:
            options[argv[0]], argv = argv[1], argv[2:]
    camera, scenery, interface = options["--camera"], options["--scenery"], options["--interface"]
    hold = options["--hold"]
    if len(argv) not in (1, 2) or camera not in CAMERAS or scenery not in (None, *SCENERY) or \
            interface not in INTERFACES or not hold.isdigit() or \
            options["--sound"] is not None and not options["--sound"].isdigit() or \
            options["--size"] not in [str(n) for n in range(1, 9)]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = os.path.abspath(argv[0])
    os.makedirs(out, exist_ok=True)
    update_path = os.path.join(out, "world-entry-update.json")
    with open(update_path, "w", encoding="utf-8") as f:
        json.dump(player_update(int(options["--size"])), f)
    with open(os.path.join(out, "world-entry.txt"), "w", encoding="utf-8") as f:
        f.write(script(update_path, *(int(a) for a in argv[1:]), camera=camera, scenery=scenery, interface=interface,
                       hold_ms=int(hold), account_reply=account_reply,
                       sound=None if options["--sound"] is None else int(options["--sound"]),
                       camera_angles=camera_angles, post_look=post_look))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
