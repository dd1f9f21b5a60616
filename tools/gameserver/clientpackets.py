"""Client reports decoded field by field for the log.

install(log) makes every "recv OP LEN HEX" line of a packet listed here followed by a line
"client OP NAME FIELD=VALUE ...". Texts are written as the hex of their code-page bytes (the
terminating 0 left out); numbers in decimal. Pointer batches (105, 110) list their samples as
d:TICKS:DX:DY (deltas) or a:TICKS:X:Y (absolute positions, -1 for the marker 80 00 00 00),
followed by :eEXTRA for the one extra byte of packet 105. The client-variable batch (92) gives
its flag and its entries' bytes, which only the variable types can split. The option menu's
packets come from optionpackets."""

import optionpackets


def _u16(b, at):
    return int.from_bytes(b[at:at + 2], "big")


def _u16le(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def _text(b, at):
    """The text from at up to its 0 byte, as hex, and the position after the 0."""
    end = b.index(0, at)
    return b[at:end].hex().upper(), end + 1


def _key_timing(p):
    keys = []
    for at in range(0, len(p) - len(p) % 4, 4):
        keys.append(f"{p[at]}:{int.from_bytes(p[at + 1:at + 4], 'big')}")
    return {"keys": ",".join(keys)}


# The preference block: 58 bytes, each a fixed byte (an int) or an option's low bits (a name,
# with its width and whether the option's range reaches below 0).
_PREFERENCE_BLOCK = [
    38, 1, 0, ("AntialiasingQuality", 1, False), ("Bloom", 1, False), ("Brightness", 1, False), 5,
    ("DrawDistance", 1, False), ("FlickeringEffects", 1, False), 1, ("GroundBlending", 1, False),
    ("GroundDecor", 1, False), 2, 1, 2, ("ShadowQuality", 1, False), 3, 0, 2, ("RemoveRoof", 1, False), 1, 1, 0,
    ("Texturing", 1, False), 1, 0, 1, ("WindowMode", 1, False), ("Shadows", 1, False),
    ("LightingQuality", 1, False), ("AntialiasingMode", 1, False), ("AmbientOcclusion", 1, False),
    ("Reflections", 1, False), ("VSync", 1, True), ("AnisotropicFiltering", 1, False),
    ("VolumetricLighting", 1, False), ("MaxForegroundFps", 2, False), ("MaxBackgroundFps", 2, False),
    ("GameRenderScale", 2, False), ("InterfaceScale", 2, False), ("CustomCursors", 1, False),
    ("AutoSetup", 1, False), 4, 0, 0, 0, ("DiskCacheSize", 1, True), ("ConsoleKeyPress", 1, False),
    ("VolumeMainEffects", 1, False), ("VolumeBackgroundEffects", 1, False), ("VolumeSpeech", 1, False),
    ("VolumeMainMusic", 1, False), ("VolumeLoginMusic", 1, False), 1,
]
PREFERENCE_BLOCK_BYTES = sum(1 if isinstance(f, int) else f[1] for f in _PREFERENCE_BLOCK)


def _preferences(p):
    """The block's options by name; a fixed byte that differs is listed as OFFSET:VALUE."""
    if len(p) != PREFERENCE_BLOCK_BYTES:
        raise ValueError(f"the preference block is {PREFERENCE_BLOCK_BYTES} bytes")
    fields, wrong, at = {}, [], 0
    for field in _PREFERENCE_BLOCK:
        if isinstance(field, int):
            if p[at] != field:
                wrong.append(f"{at}:{p[at]}")
            at += 1
            continue
        name, width, signed = field
        fields[name] = int.from_bytes(p[at:at + width], "big", signed=signed)
        at += width
    if wrong:
        fields["fixed-differs"] = ",".join(wrong)
    return fields


def _echo(p):
    """The 8 echoed bytes and the frame-rate byte (0 - min(fps, 255)) as sent."""
    return {"echo": p[:8].hex().upper(), "rate": p[8]}


def _entry_text(p):
    text, _ = _text(p, 2)
    return {"index": _u16(p, 0), "text": text}


def _entry_choice(p):
    text, _ = _text(p, 3)
    return {"index": _u16(p, 0), "flag": p[2], "text": text}


def _list_entry_text(p):
    text, _ = _text(p, 3)
    return {"list": p[0], "index": _u16(p, 1), "text": text}


def _name(p):
    if not p:
        return {"name": ""}
    text, _ = _text(p, 0)
    return {"name": text}


def _press(p):
    dt = ((p[5] & 0x7F) << 8) | ((p[4] - 128) & 0xFF)
    return {"x": _u16le(p, 2), "y": _u16le(p, 0), "dt": dt, "button": p[5] >> 7}


def _listener_press(p):
    return {"dt": _u16le(p, 0), "x": _u16(p, 2), "y": _u16(p, 4), "code": p[6]}


def _absolute(p, at):
    if p[at] == 0x80 and p[at + 1:at + 4] == b"\0\0\0":
        return -1, -1
    return _u16(p, at + 2), _u16(p, at)


def _samples(p, extra):
    out = []
    at = 2
    while at < len(p):
        b = p[at]
        if b < 0x80:
            v = _u16(p, at)
            text = f"d:{v >> 12}:{((v >> 6) & 63) - 32}:{(v & 63) - 32}"
            at += 2
        elif b < 0xC0:
            text = f"d:{b - 128}:{p[at + 1] - 128}:{p[at + 2] - 128}"
            at += 3
        elif b < 0xE0:
            x, y = _absolute(p, at + 1)
            text = f"a:{b - 192}:{x}:{y}"
            at += 5
        else:
            x, y = _absolute(p, at + 2)
            text = f"a:{_u16(p, at) & 0x1FFF}:{x}:{y}"
            at += 6
        if extra:
            text += f":e{p[at]}"
            at += 1
        out.append(text)
    return out


def _batch(extra):
    def decode(p):
        samples = _samples(p, extra)
        return {"mean": p[0], "rest": p[1], "count": len(samples), "samples": ",".join(samples)}
    return decode


def _focus(p):
    return {"focus": p[0]}


def _camera(p):
    return {"yaw": _u16le(p, 0), "pitch": _u16(p, 2)}


def _window(p):
    return {"mode": p[0], "width": _u16(p, 1), "height": _u16(p, 3), "antialiasing": p[5]}


def _keyed_ack(p):
    return {"value": int.from_bytes(p[0:4], "big")}


def _var_batch(p):
    return {"last": p[0], "entries": p[1:].hex().upper()}


def _music_stopped(p):
    return {"id": int.from_bytes(p[0:4], "big", signed=True)}


def _world_entry(p):
    if len(p) != 4:
        raise ValueError("the world-entry report is four bytes")
    return {"elapsed": int.from_bytes(p, "big")}


def _console_command(p):
    """Dispatch flag, completion flag, then the text up to the packet's last byte, its 0."""
    text, end = _text(p, 2)
    if end != len(p):
        raise ValueError("the console command's text ends the packet")
    return {"dispatch": p[0], "completion": p[1], "text": text}


def _map_walk(p):
    """The walk to a world-map point: level << 28 | x << 14 | z, low byte first."""
    if len(p) != 4:
        raise ValueError("the map walk is 4 bytes")
    v = int.from_bytes(p, "little")
    return {"level": v >> 28, "x": (v >> 14) & 0x3FFF, "z": v & 0x3FFF}


def _ping(p):
    return {"rtt": _u16(p, 0), "fps": p[2], "zero": p[3]}


# Client packet id -> (name, decoder of the payload after any length field).
TABLE = {
    1: ("key-timing", _key_timing),
    4: ("preferences", _preferences),
    6: ("music-stopped", _music_stopped),
    15: ("entry-text", _entry_text),
    17: ("kick", _name),
    20: ("entry-choice", _entry_choice),
    22: ("press", _press),
    24: ("echo-reply", _echo),
    50: ("channel", _name),
    55: ("focus", _focus),
    56: ("camera", _camera),
    59: ("world-entry", _world_entry),
    66: ("window-status", _window),
    82: ("keyed-ack", _keyed_ack),
    86: ("console-command", _console_command),
    92: ("var-batch", _var_batch),
    93: ("listener-press", _listener_press),
    94: ("list-entry-text", _list_entry_text),
    102: ("map-walk", _map_walk),
    105: ("listener-moves", _batch(True)),
    108: ("ping", _ping),
    110: ("moves", _batch(False)),
}
TABLE.update(optionpackets.TABLE)


def describe(op, payload):
    """The decoded line of a client packet, or None when the table lacks it. A payload the
    decoder cannot read gives "client OP NAME undecodable"."""
    row = TABLE.get(op)
    if row is None:
        return None
    name, decode = row
    try:
        fields = decode(payload)
    except (IndexError, ValueError):
        return f"client {op} {name} undecodable"
    text = " ".join(f"{k}={v}" for k, v in fields.items())
    return f"client {op} {name} {text}".rstrip()


def describe_recv(text):
    """The decoded line for a log text "recv OP LEN HEX", or None."""
    parts = text.split(" ")
    if len(parts) < 3 or parts[0] != "recv":
        return None
    try:
        op = int(parts[1])
        payload = bytes.fromhex(parts[3]) if len(parts) > 3 else b""
    except ValueError:
        return None
    return describe(op, payload)


def install(log):
    """Follows each logged client packet of the table with its decoded line."""
    write = log.write

    def write_decoded(listener, text):
        write(listener, text)
        line = describe_recv(text)
        if line is not None:
            write(listener, line)

    log.write = write_decoded
