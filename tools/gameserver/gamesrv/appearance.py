"""The player appearance string and the worn-item customisation records it carries, encoded
from their byte layouts (all values big-endian):

    flags         bit 0 body type, bit 2 the short level form, bits 3-5 size - 1, bit 6 a title
                  id follows, bit 7 the title set
    title id      one byte below 128, else two bytes with the top bit set
    hidden mode   signed byte
    body          per body slot whose kind is not 1: 00 (empty), or kit part id + 256 / worn
                  object id + 2048 in two bytes; FF FF in slot 0 transforms the player into an
                  NPC (big smart id, group byte) and ends the slot list. Then, untransformed: a
                  16-bit mask, bit k for the k-th slot of kind 0, announcing a customisation
                  record for that slot's worn object; ten colour bytes, ten secondary colour
                  bytes and the movement set id (0xFFFF = -1)
    name          code page 1252, zero-terminated
    levels        a byte, then with flags bit 2 a 16-bit value (0xFFFF = -1), else two bytes
                  (255 = -1)
    sound range   a byte; not 0: idle, crawl, walk and run sound ids (0xFFFF = -1) and a volume

A customisation record starts from the object's default worn models (two sets of three body
and two head models) and is a flags byte, then: bit 0 the first body model of both sets, the
second and the third when either default set has one; bit 1 the first head model of both
sets, the second when either default set has one; bit 2 a 16-bit value of four recolour slot
nibbles (low nibble first, 15 = none) and a 16-bit colour per used nibble; bit 3 a byte of two
retexture slot nibbles (low first) and a 16-bit texture id per used nibble. Model ids are big
smarts: two bytes (0x7FFF = -1), or four with the top bit set."""

import random

KIT_BASE = 256
OBJECT_BASE = 2048
NPC_MARK = 0xFFFF


def u16(value):
    if value == -1:
        value = 0xFFFF
    if not 0 <= value <= 0xFFFF:
        raise ValueError(f"{value} does not fit 16 bits")
    return value.to_bytes(2, "big")


def byte(value):
    if value == -1:
        value = 0xFF
    if not 0 <= value <= 0xFF:
        raise ValueError(f"{value} does not fit a byte")
    return bytes([value])


def big_smart(value):
    if value == -1:
        return b"\x7f\xff"
    if value < 0 or value > 0x7FFFFFFF:
        raise ValueError(f"{value} does not fit a big smart")
    if value < 0x7FFF:
        return value.to_bytes(2, "big")
    return (value | 0x80000000).to_bytes(4, "big")


def title_smart(value):
    if 0 <= value < 128:
        return bytes([value])
    if not 128 <= value < 0x8000:
        raise ValueError(f"title id {value} does not fit a smart")
    return (value | 0x8000).to_bytes(2, "big")


def customisation(default_worn, body=None, head=None, recolours=None, retextures=None):
    """default_worn: the object's two sets of five default model ids (three body, two head).
    body: up to three (set 0, set 1) model pairs, head: up to two; only the pairs the defaults
    call for are written, the others must be absent. recolours: up to four (slot, colour)
    pairs, slots 0..14; retextures: up to two (slot, texture) pairs."""
    has = [default_worn[0][m] != -1 or default_worn[1][m] != -1 for m in range(5)]
    flags = 0
    out = b""
    if body is not None:
        flags |= 1
        want = 1 + int(has[1]) + int(has[2])
        present = [0] + [m for m in (1, 2) if has[m]]
        if len(body) != want:
            raise ValueError(f"body models: {want} pairs wanted, {len(body)} given")
        for pair, _ in zip(body, present):
            out += big_smart(pair[0]) + big_smart(pair[1])
    if head is not None:
        flags |= 2
        want = 1 + int(has[4])
        if len(head) != want:
            raise ValueError(f"head models: {want} pairs wanted, {len(head)} given")
        for pair in head:
            out += big_smart(pair[0]) + big_smart(pair[1])
    if recolours is not None:
        flags |= 4
        if len(recolours) > 4:
            raise ValueError("at most four recolours")
        nibbles = [s for s, _ in recolours] + [15] * (4 - len(recolours))
        if any(not 0 <= s <= 14 for s, _ in recolours):
            raise ValueError("recolour slots are 0..14")
        out += u16(sum(n << (4 * i) for i, n in enumerate(nibbles)))
        out += b"".join(u16(c) for _, c in recolours)
    if retextures is not None:
        flags |= 8
        if len(retextures) > 2:
            raise ValueError("at most two retextures")
        nibbles = [s for s, _ in retextures] + [15] * (2 - len(retextures))
        if any(not 0 <= s <= 14 for s, _ in retextures):
            raise ValueError("retexture slots are 0..14")
        out += byte(nibbles[0] | nibbles[1] << 4)
        out += b"".join(u16(t) for _, t in retextures)
    return byte(flags) + out


def body(kinds, slots, colours=(0,) * 10, secondary=(0,) * 10, move_set=-1, records=None):
    """kinds: the body slot kinds of the defaults record. slots: one entry per slot: None
    (empty), ("kit", id), ("obj", id) or, in slot 0 only, ("npc", id, group). records: slot ->
    customisation record bytes (slots of kind 0 holding an object)."""
    if len(slots) != len(kinds):
        raise ValueError("one entry per slot")
    records = records or {}
    out = b""
    transformed = False
    for i, (kind, entry) in enumerate(zip(kinds, slots)):
        if kind == 1:
            if entry is not None:
                raise ValueError(f"slot {i} is never sent")
            continue
        if entry is None:
            out += b"\x00"
        elif entry[0] == "kit":
            if not 0 <= entry[1] < OBJECT_BASE - KIT_BASE:
                raise ValueError(f"kit part {entry[1]}")
            out += u16(entry[1] + KIT_BASE)
        elif entry[0] == "obj":
            if not 0 <= entry[1] < NPC_MARK - OBJECT_BASE:
                raise ValueError(f"object {entry[1]}")
            out += u16(entry[1] + OBJECT_BASE)
        elif entry[0] == "npc":
            if i != 0:
                raise ValueError("only slot 0 transforms")
            out += u16(NPC_MARK) + big_smart(entry[1]) + byte(entry[2])
            transformed = True
            break
        else:
            raise ValueError(f"slot entry {entry!r}")
    if not transformed:
        mask = 0
        body_records = b""
        k = 0
        for i, kind in enumerate(kinds):
            if kind != 0:
                continue
            if i in records:
                if slots[i] is None or slots[i][0] != "obj":
                    raise ValueError(f"slot {i} has no object to customise")
                mask |= 1 << k
                body_records += records[i]
            k += 1
        if any(kinds[i] != 0 for i in records):
            raise ValueError("records only for slots of kind 0")
        out += u16(mask) + body_records
    if len(colours) != 10 or len(secondary) != 10:
        raise ValueError("ten colours each")
    out += bytes(colours) + bytes(secondary) + u16(move_set)
    return out


def appearance(body_bytes, name, body_type=0, size=1, title=None, hidden=0, levels=(0, -1, -1), short_levels=None,
               sounds=None):
    """title: (id, set) or None. levels: three bytes (first, second, third; -1 = 255), or with
    short_levels=value (the 16-bit form): only the first byte is used. sounds: None (range 0),
    or (range, idle, crawl, walk, run, volume)."""
    if not 1 <= size <= 8:
        raise ValueError("size is 1..8")
    flags = (body_type & 1) | (size - 1) << 3
    if short_levels is not None:
        flags |= 4
    if title is not None:
        flags |= 0x40 | (title[1] & 1) << 7
    out = byte(flags)
    if title is not None:
        out += title_smart(title[0])
    out += byte(hidden & 0xFF)
    out += body_bytes
    encoded = name.encode("cp1252")
    if b"\x00" in encoded:
        raise ValueError("a name holds no zero byte")
    out += encoded + b"\x00"
    if short_levels is not None:
        out += byte(levels[0]) + u16(short_levels)
    else:
        out += byte(levels[0]) + byte(levels[1]) + byte(levels[2])
    if sounds is None:
        out += b"\x00"
    else:
        if not 1 <= sounds[0] <= 255:
            raise ValueError("a sound group needs a range of 1..255")
        out += byte(sounds[0]) + b"".join(u16(s) for s in sounds[1:5]) + byte(sounds[5])
    return out


def random_string(rng, kinds, objects, npc=True):
    """A random appearance string over the slot kinds and objects (object id -> its two default
    worn sets): every slot kind, kits, worn objects with customisation records, NPC
    transforms, titles, both level forms and sound groups."""
    ids = sorted(objects)
    slots = []
    records = {}
    transformed = npc and rng.random() < 0.15 and kinds and kinds[0] != 1
    for i, kind in enumerate(kinds):
        if kind == 1:
            slots.append(None)
            continue
        if i == 0 and transformed:
            slots.append(("npc", rng.choice([0, 5, 300, 0x7FFE, 0x8000, 70000, -1]), rng.randrange(256)))
            continue
        pick = rng.random()
        if pick < 0.3:
            slots.append(None)
        elif pick < 0.6:
            slots.append(("kit", rng.choice([0, 1, 7, 200, 1791])))
        else:
            obj = rng.choice(ids)
            slots.append(("obj", obj))
            if kind == 0 and rng.random() < 0.5:
                worn = objects[obj]
                has = [worn[0][m] != -1 or worn[1][m] != -1 for m in range(5)]
                model = lambda: rng.choice([-1, 0, 12, 0x7FFE, 0x7FFF, 0x12345])  # noqa: E731
                records[i] = customisation(
                    worn,
                    body=[(model(), model()) for m in range(3) if m == 0 or has[m]] if rng.random() < 0.5 else None,
                    head=[(model(), model()) for m in (3, 4) if m == 3 or has[m]] if rng.random() < 0.5 else None,
                    recolours=[(s, rng.randrange(0x10000)) for s in rng.sample(range(15), rng.randrange(5))]
                    if rng.random() < 0.5 else None,
                    retextures=[(s, rng.randrange(0x10000)) for s in rng.sample(range(15), rng.randrange(3))]
                    if rng.random() < 0.5 else None)
    if transformed:
        records = {}
    body_bytes = body(kinds, slots, colours=[rng.randrange(256) for _ in range(10)],
                      secondary=[rng.randrange(256) for _ in range(10)],
                      move_set=rng.choice([-1, 0, 42, 0xFFFE]), records=records)
    letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-\u00e9\u00fc\u20ac"
    name = "".join(rng.choice(letters) for _ in range(rng.randrange(13)))
    title = (rng.choice([0, 1, 127, 128, 300, 0x7FFF]), rng.randrange(2)) if rng.random() < 0.5 else None
    short = rng.choice([-1, 0, 42, 0xFFFE]) if rng.random() < 0.5 else None
    sounds = None
    if rng.random() < 0.5:
        sounds = (rng.randrange(1, 256),) + tuple(rng.choice([-1, 0, 77, 0xFFFE]) for _ in range(4)) + \
                 (rng.randrange(256),)
    return appearance(body_bytes, name, body_type=rng.randrange(2), size=rng.randrange(1, 9), title=title,
                      hidden=rng.randrange(-128, 128), levels=(rng.randrange(256), rng.randrange(256),
                                                              rng.randrange(256)),
                      short_levels=short, sounds=sounds)


def random_strings(seed, count, kinds, objects):
    rng = random.Random(seed)
    return [random_string(rng, kinds, objects) for _ in range(count)]
