"""The standard interfaces: the login screen, the in-game main interface and the satchel
sub-interface the main interface opens (archive 3), their scripts (archive 12, assembled by
tools/scriptasm from the texts in scripts/) and the sprites their fields and buttons draw
(archive 8).

Every component is a version-6 record written by tools/recordpack's component table helpers;
COMPONENTS keeps each interface's components as values (type, position, size, colours, texts)
for the tests, which compute the drawn rectangles from them with the layout formulas (layout()).
A script text names the ids it uses as $NAME (string.Template), filled from SCRIPT_CONSTANTS.
"""

import os
import string
import sys

_TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
for _folder in (os.path.join(_TOOLS, "recordpack"), os.path.join(_TOOLS, "contentpack", "world")):
    if _folder not in sys.path:
        sys.path.insert(0, _folder)
import component_records  # noqa: E402
import recordpack  # noqa: E402
import world  # noqa: E402

SCRIPT_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripts")

# The login interface's group of archive 3 (the client defaults' opcode 5 names it) and the main
# interface's (the game server's packet 87 opens it after the world entry).
LOGIN_INTERFACE = 21
MAIN_INTERFACE = world.WORLD_INTERFACE_GROUP

# Sprites (archive 8, group = id, file 0): the input fields' background and the login button's
# eight looks (stacked vertically, each 8 x 8; all alike, so that hover and press draw the same
# colour), the panel's button, and the tooltip box's frame pieces.
FIELD_SPRITE, BUTTON_SPRITE, PANEL_BUTTON_SPRITE, TOOLTIP_CORNER, TOOLTIP_EDGE, TOOLTIP_BACK = 140, 141, 142, 143, 144, 145
FIELD_RGB = 0xE8E0C8
BUTTON_RGB = 0x2F7D3A
PANEL_BUTTON_RGB = 0x8A3A2A
TOOLTIP_RGB = {TOOLTIP_CORNER: 0x202020, TOOLTIP_EDGE: 0x404040, TOOLTIP_BACK: 0x101828}


def _solid(rgb, width, height):
    return {"layout": "direct", "width": width, "height": height,
            "frames": [{"rgb": " ".join([f"{rgb:06x}"] * (width * height))}]}


SPRITES = {FIELD_SPRITE: _solid(FIELD_RGB, 12, 12), BUTTON_SPRITE: _solid(BUTTON_RGB, 8, 64),
           PANEL_BUTTON_SPRITE: _solid(PANEL_BUTTON_RGB, 8, 64),
           **{s: _solid(rgb, 4, 4) for s, rgb in TOOLTIP_RGB.items()}}

# Fonts (archive 58): 0 DejaVu Sans 12, 3 DejaVu Sans 16.
BODY_FONT, TITLE_FONT = 0, 3

# Script ids (archive 12, group = id).
SCRIPT_IDS = {"login_load": 200, "login_button": 201, "login_status": 202, "main_panel_load": 203,
              "main_logout": 204, "login_name_submit": 205, "login_password_submit": 206,
              "main_tools_load": 210, "main_bell": 211, "login_auto_setup": 207}
# A hook argument replaced by the event's mouse x (a text field's hook 51: 2 when submitted, 1
# when its input was refused).
EVENT_MOUSE_X = -0x7FFFFFFF


def _text_style(font, text, colour, align_x=1, align_y=1, shadow=0, max_lines=1):
    return [f"bigsmart {font}", "u8 1              # font flag", f"string {text}",
            f"u8 0 {align_x} {align_y}        # line height, alignments", f"u8 {shadow}              # shadow",
            f"u32 0x{colour:06X}", "u8 0              # transparency", f"u8 {max_lines}              # most lines"]


def _sprite_ref(sprite, border=0):
    return [f"u32 {sprite}", "u16 0             # rotation", "u8 0              # flags",
            "u8 0              # transparency", "u8 0              # outline", "u32 0             # shadow colour",
            "u8 0 0            # flips", "u32 0xFFFFFF", "u8 0              # flag 4",
            f"u8 {border} {border} {border} {border}        # borders"]


def _scroll_bar():
    return ["u8 0 1            # enabled, auto-hide", "u8 0 0            # thickness, arrow length"] + \
        _sprite_ref(-1 & 0xFFFFFFFF) * 3


# Component values: the type, the layout (x, y, width, height, modes (width, height, x, y)),
# colours and texts, and hooks {n: script name or (script name, int arguments)}. Fields and
# buttons stop the hover below them (flags bit 1): the walk's mouse-over component is the one that
# takes the press.
def rect(x, y, w, h, colour, modes=(0, 0, 0, 0), hooks=None):
    return {"type": 3, "x": x, "y": y, "w": w, "h": h, "modes": modes, "colour": colour, "hooks": hooks or {}}


def text(x, y, w, h, value, colour, font=BODY_FONT, modes=(0, 0, 1, 0), hooks=None, kind=0, align_x=1):
    return {"type": 4, "kind": kind, "x": x, "y": y, "w": w, "h": h, "modes": modes, "text": value, "colour": colour,
            "font": font, "alignX": align_x, "hooks": hooks or {}}


def field(x, y, w, h, option, modes=(0, 0, 1, 0), hooks=None):
    return {"type": 13, "x": x, "y": y, "w": w, "h": h, "modes": modes, "option": option, "sprite": FIELD_SPRITE,
            "colour": 0xFFFFFF, "textColour": 0x101010, "font": BODY_FONT, "border": 4, "hooks": hooks or {}}


def button(x, y, w, h, label, sprite, modes=(0, 0, 1, 0), hooks=None, ops=(), op_base="", settings=0, press_mode=0):
    return {"type": 10, "x": x, "y": y, "w": w, "h": h, "modes": modes, "text": label, "sprite": sprite,
            "pressMode": press_mode,
            "colour": 0xFFFFFF, "textColour": 0xFFFFFF, "font": BODY_FONT, "ops": list(ops), "opBase": op_base,
            "settings": settings, "hooks": hooks or {}}


def drop_down(x, y, w, h, sprite, modes=(0, 0, 0, 0)):
    return {"type": 16, "x": x, "y": y, "w": w, "h": h, "modes": modes, "sprite": sprite, "colour": 0xFFFFFF,
            "textColour": 0xFFFFFF, "font": BODY_FONT, "hooks": {}}


def container(x, y, w, h, kind=0, modes=(0, 0, 0, 0)):
    return {"type": 0, "kind": kind, "x": x, "y": y, "w": w, "h": h, "modes": modes, "hooks": {}}


def view(kind):
    return {"type": 0, "x": 0, "y": 0, "w": 0, "h": 0, "modes": (1, 1, 0, 0), "kind": kind, "hooks": {}}


# The login screen (root 1280 x 720 at UI scale 1): a backdrop over the whole root, the title,
# the name and password fields, the login button and the status text, centred across.
LOGIN_BACKDROP_RGB = 0x1C2838
LOGIN_TITLE_RGB = 0xF0D890
LOGIN_COMPONENTS = [
    rect(0, 0, 0, 0, LOGIN_BACKDROP_RGB, modes=(1, 1, 0, 0), hooks={36: "login_load", 37: "login_auto_setup"}),
    text(0, 150, 600, 40, "Thornvale", LOGIN_TITLE_RGB, font=TITLE_FONT),
    field(0, 260, 300, 32, 0, hooks={51: ("login_name_submit", [EVENT_MOUSE_X])}),
    field(0, 310, 300, 32, 2, hooks={51: ("login_password_submit", [EVENT_MOUSE_X])}),
    button(0, 370, 160, 40, "Log in", BUTTON_SPRITE, hooks={2: "login_button"}),
    text(0, 430, 600, 24, "", 0xFFFFFF, hooks={37: "login_status"}),
]
LOGIN_NAME, LOGIN_PASSWORD, LOGIN_BUTTON, LOGIN_STATUS = 2, 3, 4, 5
# The client variable (domain 2, persisted: content.VARS) that the login screen's scripts set to
# 1 once the first start's GPU test run has ended and its auto-setup levels are in the "Config"
# table; until then (a fresh store holds the domain's default) the login screen starts the run.
AUTO_SETUP_VAR = 3
# ---- The login form's container ----
# Tab moves the focus to the next field of the same container: the name and password fields are
# children of a container over the whole root (their rectangles stay as laid out from the root).
LOGIN_FORM = len(LOGIN_COMPONENTS)
LOGIN_COMPONENTS.append(container(0, 0, 0, 0, modes=(1, 1, 0, 0)))
for _field in (LOGIN_NAME, LOGIN_PASSWORD):
    LOGIN_COMPONENTS[_field]["parent"] = LOGIN_FORM
# ---- end of the login form's container ----

# The main interface: the world view filling the root and, over its bottom, the panel: its
# rectangle, the local player's name (filled by the panel's load hook) and the logout button.
PANEL_HEIGHT = 60
PANEL_RGB = 0x3A3226
MAIN_COMPONENTS = [
    view(world.WORLD_VIEW_KIND),
    rect(0, 0, 0, PANEL_HEIGHT, PANEL_RGB, modes=(1, 0, 0, 2), hooks={36: "main_panel_load"}),
    text(16, 18, 300, 24, "", 0xFFFFFF, modes=(0, 0, 0, 2)),
    button(16, 12, 120, 36, "Log out", PANEL_BUTTON_SPRITE, modes=(0, 0, 2, 2), hooks={2: "main_logout"}),
]
MAIN_PANEL, MAIN_NAME, MAIN_LOGOUT = 1, 2, 3

# ---- Main interface: the tools panel and the debug corner ----
# The tools panel (left, over the world): the option menu's hover text, a button with two options
# (the second also on the key "d", bound at run time), a bell button whose release hook is bound at
# run time and writes the bell text, the chat input (configured and focused by the panel's load
# hook), a drop-down filled from the ground colours' names (enumeration 1) and the container that
# the satchel sub-interface is opened under. The debug corner (top right): a backing rectangle and
# the kind-1405 anchor that the debug panels hang left of (the panels start 12 above the anchor;
# the corner holds the four that Diagnostics shows in the world, above the minimap).
TOOLS_RGB = 0x24303C
DEBUG_RGB = 0x1E2A1E
HOVER_RGB = 0xFFE060
SATCHEL_RGB = 0x6A4A8C
LANTERN_OPS = ["Light", "Douse"]
LANTERN_KEY = ord("d")
BELL_ARGS = (7, "Rung ")
CHAT_LENGTH = 80
DROP_DOWN_ENUM = 1
# The Diagnostics preference's script index: the tools panel's load hook sets it to 1, so the debug
# panels show left of the anchor.
DIAGNOSTICS_INDEX = 32
# The lantern presses at once (press mode 1), so that its key's option goes out without a pointer
# press; the hover text comes after the buttons (the walk files their options before it reads the
# menu) and takes the walk by its settings (option 1 enabled: no text, so no entry).
TOOLS = {
    "tools": rect(16, 160, 420, 228, TOOLS_RGB, hooks={36: "main_tools_load"}),
    "lantern": button(28, 200, 120, 32, "Lantern", BUTTON_SPRITE, modes=(0, 0, 0, 0), ops=LANTERN_OPS,
                      op_base="Lantern", settings=0x6, press_mode=1),
    "bell": button(160, 200, 120, 32, "Bell", PANEL_BUTTON_SPRITE, modes=(0, 0, 0, 0)),
    "hover": dict(text(28, 168, 396, 24, "", HOVER_RGB, modes=(0, 0, 0, 0), kind=1406, align_x=0), settings=0x2),
    "bell_text": text(292, 200, 132, 32, "", 0xFFFFFF, modes=(0, 0, 0, 0)),
    "chat": field(28, 244, 396, 30, 0, modes=(0, 0, 0, 0)),
    "drop_down": drop_down(28, 290, 180, 30, BUTTON_SPRITE),
    "satchel": container(220, 290, 204, 90),
    "debug": rect(0, 0, 480, 90, DEBUG_RGB, modes=(0, 0, 2, 0)),
    "anchor": container(16, 16, 100, 20, kind=1405, modes=(0, 0, 2, 0)),
}
MAIN_COMPONENTS += list(TOOLS.values())
# The sub-interface opened under the satchel container by the tools panel's load hook.
SATCHEL_INTERFACE = 22
SATCHEL_COMPONENTS = [
    rect(0, 0, 0, 0, SATCHEL_RGB, modes=(1, 1, 0, 0)),
    text(0, 33, 0, 24, "Satchel", 0xFFFFFF, modes=(1, 0, 0, 0)),
]


def main_index(name):
    """The main interface's component index of a tools-panel or debug-corner component."""
    return next(i for i, c in enumerate(MAIN_COMPONENTS) if c is TOOLS[name])


def main_covers():
    """The rectangles (x, y, w, h) of the tools panel and the debug corner, which hide the world."""
    r = layout(MAIN_COMPONENTS)
    return [r[main_index("tools")], r[main_index("debug")]]
# ---- end of the tools panel and the debug corner ----

# ---- The main interface's model components ----
# Over the panel's right part, left of the logout button: the Dyer's head (NPC 4, the box with its
# replacement colours) and the crate (object 9) through its 2-D view, both set by the first one's
# load hook through the model component instructions (scripts/main_models_load.asm).
MODEL_SIZE = 48
MODEL_NPC, MODEL_OBJECT = 4, 9  # content.NPC_DYER and the crate
MODEL_HEAD_VIEW = (0, 16, 128, 256, 0, 400)  # view offsets x, y, pitch, yaw, roll, zoom


def model(x, y, hooks=None):
    return {"type": 6, "x": x, "y": y, "w": MODEL_SIZE, "h": MODEL_SIZE, "modes": (0, 0, 2, 2), "hooks": hooks or {}}


SCRIPT_IDS["main_models_load"] = 220
MAIN_NPC_HEAD = len(MAIN_COMPONENTS)
MAIN_OBJECT = MAIN_NPC_HEAD + 1
MAIN_COMPONENTS += [model(150, 6, hooks={36: "main_models_load"}), model(210, 6)]
# ---- end of the main interface's model components ----

# ---- The main interface's minimap ----
# The minimap (a kind-1338 container) at the top right, below the debug corner and clear of the
# world's check points: 200 x 150, 16 from the right edge, 90 from the top.
MINIMAP_KIND = 1338
MINIMAP_RECT = (16, 90, 200, 150)
MAIN_MINIMAP = len(MAIN_COMPONENTS)
MAIN_COMPONENTS += [container(*MINIMAP_RECT, kind=MINIMAP_KIND, modes=(0, 0, 2, 0))]
# ---- end of the main interface's minimap ----

COMPONENTS = {LOGIN_INTERFACE: LOGIN_COMPONENTS, MAIN_INTERFACE: MAIN_COMPONENTS,
              SATCHEL_INTERFACE: SATCHEL_COMPONENTS}


def packed_id(interface, index):
    return interface << 16 | index


SCRIPT_CONSTANTS = {
    "NAME_FIELD": packed_id(LOGIN_INTERFACE, LOGIN_NAME), "PASSWORD_FIELD": packed_id(LOGIN_INTERFACE, LOGIN_PASSWORD),
    "STATUS_TEXT": packed_id(LOGIN_INTERFACE, LOGIN_STATUS), "PLAYER_NAME_TEXT": packed_id(MAIN_INTERFACE, MAIN_NAME),
    "TOOLTIP_CORNER": TOOLTIP_CORNER, "TOOLTIP_EDGE": TOOLTIP_EDGE, "TOOLTIP_BACK": TOOLTIP_BACK,
    "TOOLTIP_FONT": BODY_FONT, "LOGIN_BUTTON_SCRIPT": SCRIPT_IDS["login_button"],
    "AUTO_SETUP_VAR": AUTO_SETUP_VAR,
}
# ---- the tools panel's script constants ----
SCRIPT_CONSTANTS.update({
    "BELL_BUTTON": packed_id(MAIN_INTERFACE, main_index("bell")),
    "BELL_TEXT": packed_id(MAIN_INTERFACE, main_index("bell_text")),
    "BELL_SCRIPT": SCRIPT_IDS["main_bell"], "BELL_INT": BELL_ARGS[0], "BELL_STRING": BELL_ARGS[1],
    "LANTERN_BUTTON": packed_id(MAIN_INTERFACE, main_index("lantern")), "LANTERN_KEY": LANTERN_KEY,
    "CHAT_FIELD": packed_id(MAIN_INTERFACE, main_index("chat")), "CHAT_LENGTH": CHAT_LENGTH,
    "DROP_DOWN": packed_id(MAIN_INTERFACE, main_index("drop_down")), "DROP_DOWN_ENUM": DROP_DOWN_ENUM,
    "SATCHEL_PARENT": packed_id(MAIN_INTERFACE, main_index("satchel")), "SATCHEL_INTERFACE": SATCHEL_INTERFACE,
    "DIAGNOSTICS_INDEX": DIAGNOSTICS_INDEX,
})
# The model components' ids and what they show (the main interface's model components).
SCRIPT_CONSTANTS.update({"NPC_HEAD_MODEL": packed_id(MAIN_INTERFACE, MAIN_NPC_HEAD),
                         "OBJECT_MODEL": packed_id(MAIN_INTERFACE, MAIN_OBJECT), "MODEL_NPC": MODEL_NPC,
                         "MODEL_OBJECT": MODEL_OBJECT,
                         **{f"HEAD_VIEW_{i}": v for i, v in enumerate(MODEL_HEAD_VIEW)}})


# ---- The main interface's chat panel ----
# Enter in the chat input (its text hook 51, 2 when submitted) shows the typed line in the chat
# panel under the tools panel and empties the input.
CHAT_PANEL_RGB = 0x202830
CHAT_TEXT_RGB = 0xFFFFFF
SCRIPT_IDS["main_chat_submit"] = 230
TOOLS["chat"]["hooks"][51] = ("main_chat_submit", [EVENT_MOUSE_X])
MAIN_CHAT_PANEL = len(MAIN_COMPONENTS)
MAIN_CHAT_LINE = MAIN_CHAT_PANEL + 1
MAIN_COMPONENTS += [rect(16, 396, 420, 36, CHAT_PANEL_RGB),
                    text(28, 398, 396, 32, "", CHAT_TEXT_RGB, modes=(0, 0, 0, 0), align_x=0)]
SCRIPT_CONSTANTS["CHAT_LINE"] = packed_id(MAIN_INTERFACE, MAIN_CHAT_LINE)
_covers_without_chat = main_covers


def main_covers():
    """The rectangles that hide the world: the tools panel, the debug corner and the chat panel."""
    return _covers_without_chat() + [layout(MAIN_COMPONENTS)[MAIN_CHAT_PANEL]]
# ---- end of the main interface's chat panel ----

# ---- The world map: its button on the main interface and its sub-interface ----
# The button (the panel's right part, left of the model components) opens the world-map
# sub-interface under a container over the free middle of the screen (right of the tools panel,
# left of the minimap, above the panel). The sub-interface holds the world-map component (kind
# 1400) over the whole container and a close button at its top right. An interface a script opens
# runs no load hooks, so the opening script itself shows the default map centred on
# WORLD_MAP_CENTRE (world tiles) in the view the new component made.
WORLD_MAP_INTERFACE = 25
WORLD_MAP_RECT = (460, 90, 580, 540)
WORLD_MAP_CENTRE = (0, 3200, 3200)
SCRIPT_IDS.update({"world_map_open": 240, "world_map_close": 241})
MAIN_WORLD_MAP_BUTTON = len(MAIN_COMPONENTS)
MAIN_WORLD_MAP_PARENT = MAIN_WORLD_MAP_BUTTON + 1
MAIN_COMPONENTS += [
    button(264, 12, 120, 36, "World map", BUTTON_SPRITE, modes=(0, 0, 2, 2), hooks={2: "world_map_open"}),
    container(*WORLD_MAP_RECT),
]
WORLD_MAP_MAP, WORLD_MAP_CLOSE = 0, 1
WORLD_MAP_COMPONENTS = [
    container(0, 0, 0, 0, kind=1400, modes=(1, 1, 0, 0)),
    button(8, 8, 80, 28, "Close", PANEL_BUTTON_SPRITE, modes=(0, 0, 2, 0), hooks={2: "world_map_close"}),
]
COMPONENTS[WORLD_MAP_INTERFACE] = WORLD_MAP_COMPONENTS
SCRIPT_CONSTANTS.update({
    "WORLD_MAP_PARENT": packed_id(MAIN_INTERFACE, MAIN_WORLD_MAP_PARENT), "WORLD_MAP_INTERFACE": WORLD_MAP_INTERFACE,
    "WORLD_MAP_ID": 0,  # worldmap.DEFAULT_MAP
    "WORLD_MAP_CENTRE": WORLD_MAP_CENTRE[0] << 28 | WORLD_MAP_CENTRE[1] << 14 | WORLD_MAP_CENTRE[2],
})


def world_map_rect():
    """The world-map component's rectangle (x, y, w, h) on the root once the sub-interface is open."""
    px, py, pw, ph = layout(MAIN_COMPONENTS)[MAIN_WORLD_MAP_PARENT]
    x, y, w, h = layout(WORLD_MAP_COMPONENTS, pw, ph)[WORLD_MAP_MAP]
    return px + x, py + y, w, h
# ---- end of the world map ----


def script_text(name):
    with open(os.path.join(SCRIPT_FOLDER, name + ".asm"), encoding="utf-8") as f:
        return string.Template(f.read()).substitute(SCRIPT_CONSTANTS)


def component_lines(c):
    hooks = {}
    for n, h in c["hooks"].items():
        name, args = (h, []) if isinstance(h, str) else h
        hooks[n] = (SCRIPT_IDS[name], [(0, a) for a in args])
    common = dict(position=(c["x"], c["y"]), size=(c["w"], c["h"]), modes=c["modes"], hooks=hooks,
                  parent=c.get("parent", 0xFFFF),
                  flags=2 if c["type"] in (10, 13, 16) else 0, settings=c.get("settings", 0),
                  op_base=c.get("opBase", ""))
    t = c["type"]
    if t == 0:
        return component_records.record(6, type_=0, kind=c["kind"], block=component_records.CONTAINER_V6, **common)
    if t == 3:
        return component_records.record(6, type_=3, block=[f"u32 0x{c['colour']:06X}", "u8 1", "u8 0"], **common)
    if t == 4:
        block = _text_style(c["font"], c["text"], c["colour"], align_x=c.get("alignX", 1))
        return component_records.record(6, type_=4, kind=c.get("kind", 0), block=block, **common)
    if t == 16:
        # No entries (the load hook fills them), five rows open, one selection, rows of 20; the box
        # sprite only.
        block = ["u8 1              # active", "u8 5 1 20 0 0     # rows, selections, row height, arrow",
                 "u16 0             # entries", "u16 0             # ids", "u16 0             # preselected",
                 "u8 0              # transparency", f"u32 0x{c['colour']:06X}"] + \
            _sprite_ref(-1 & 0xFFFFFFFF) + _sprite_ref(c["sprite"]) + _sprite_ref(-1 & 0xFFFFFFFF) + \
            _text_style(c["font"], "", c["textColour"], align_x=0) + _scroll_bar()
        return component_records.record(6, type_=16, block=block, **common)
    if t == 13:
        block = ["u8 1 0 %d          # active, mode, option" % c["option"], "u16 32            # most characters",
                 "u8 0              # transparency", f"u32 0x{c['colour']:06X}"] + \
            _sprite_ref(c["sprite"], c["border"]) + \
            _text_style(c["font"], "", c["textColour"], align_x=0) + _scroll_bar()
        return component_records.record(6, type_=13, block=block, **common)
    if t == 6:
        block = ["bigsmart -1        # no model", "u8 0              # no view block", "bigsmart -1        # animation"]
        return component_records.record(6, type_=6, block=block, **common)
    if t == 10:
        block = ["u8 1 0 %d 0 0      # active, toggle, press mode, icon, name text" % c.get("pressMode", 0),
                 "u8 0 0 0 0        # insets",
                 "u8 0              # transparency", f"u32 0x{c['colour']:06X}"] + _sprite_ref(c["sprite"]) + \
            _text_style(c["font"], c["text"], c["textColour"])
        ops = c["ops"]
        return component_records.record(6, type_=10, block=block, op_count=len(ops), op_texts=ops, **common)
    raise ValueError(f"component type {t}")


def _records_hex(lines):
    (_, data), = recordpack.parse(["record r"] + lines)
    return data.hex()


def interface_group(interface):
    return {"id": interface, "files": [{"id": i, "hex": _records_hex(component_lines(c))}
                                       for i, c in enumerate(COMPONENTS[interface])]}


GROUPS = [interface_group(interface) for interface in COMPONENTS]
SCRIPT_GROUPS = [{"id": sid, "files": [{"record": "script", "value": script_text(name)}]}
                 for name, sid in sorted(SCRIPT_IDS.items(), key=lambda kv: kv[1])
                 if os.path.isfile(os.path.join(SCRIPT_FOLDER, name + ".asm"))]
SPRITE_GROUPS = [{"id": s, "files": [{"sprite": v}]} for s, v in sorted(SPRITES.items())]


def layout(components, root_w=1280, root_h=720):
    """The computed rectangles (x, y, w, h) of root components, by the interface layout
    formulas: sizes by width and height modes (0 value, 1 parent - value, 2 proportional), then
    positions by x and y modes (0 value, 1 centred + value, 2 from the far edge)."""
    out = []
    for c in components:
        wm, hm, xm, ym = c["modes"]

        def size(mode, value, parent):
            return value if mode == 0 else parent - value if mode == 1 else (parent * value) >> 14

        def pos(mode, value, parent, own):
            if mode == 0:
                return value
            if mode == 1:
                return int((parent - own) / 2) + value
            if mode == 2:
                return parent - own - value
            raise ValueError(mode)
        w, h = size(wm, c["w"], root_w), size(hm, c["h"], root_h)
        out.append((pos(xm, c["x"], root_w, w), pos(ym, c["y"], root_h, h), w, h))
    return out
