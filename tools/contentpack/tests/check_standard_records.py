#!/usr/bin/env python3
"""The standard set as packed, read back against its description:

    check_standard_records.py PACKER ROOT

Every group of a described archive is taken from ROOT/index and ROOT/group (containers decoded
by gzip, bzip2 and Python's lzma, groups split by their size tables), each record read back by
its layout and compared with the value in tools/contentpack/standard/content.py, each font file
compared with its TTF; the index holds exactly the described groups and the kept filler, and
PACKER --standard --list-filler names exactly the groups that are not described. The ids that
the described records name (frames, skeletons, label masks, keyframe sets, sequences, objects,
parameters, tables and rows) are described too, and so is every texture a material names, in
each texture archive (DDS 52, KTX 55, uncompressed 54: the device decides which one the client
reads), as a cube for a standalone material's texture and as one 2-D image otherwise.
"""
import json
import os
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "standard"))

from check_output import Fault, decode_container, expect, image_list_pngs, parse_index, split_group  # noqa: E402
import content  # noqa: E402
import materials  # noqa: E402
import models  # noqa: E402
import records  # noqa: E402


def as_stored(value):
    """A described value as its record stores it: floats narrowed to single precision."""
    if isinstance(value, float):
        return struct.unpack("<f", struct.pack("<f", value))[0]
    if isinstance(value, list):
        return [as_stored(v) for v in value]
    if isinstance(value, tuple):
        return tuple(as_stored(v) for v in value)
    if isinstance(value, dict):
        return {k: as_stored(v) for k, v in value.items()}
    return value


def archive_index(root, archive):
    path = os.path.join(root, "index", f"{archive}.bin")
    return parse_index(decode_container(open(path, "rb").read(), path, {}), path)


def group_files(root, archive, entry):
    path = os.path.join(root, "group", str(archive), f"{entry['id']}.bin")
    data = decode_container(open(path, "rb").read(), path, {})
    if entry["count"] == 1:
        return {entry["files"][0]: data}
    files, _ = split_group(data, entry["count"], path)
    return dict(zip(entry["files"], files))


def described_records(archive, group=None):
    """{(group, file): value} of an archive's described records (of one group when given)."""
    out = {}
    for a in content.ARCHIVES:
        if a["id"] == archive:
            for g in a["groups"]:
                if group is None or g["id"] == group:
                    out.update({(g["id"], i): f["value"] for i, f in content.files_of(g)})
    return out


def sprite_frame_sizes(data):
    """[(width, height)] of a sprite record's frames, read from its trailer (palette layout) or
    its header (direct colour: the count's top bit set, every frame of the record's size)."""
    u16 = lambda at: (data[at] << 8) | data[at + 1]  # noqa: E731
    last = u16(len(data) - 2)
    if last & 0x8000:
        return [(u16(2), u16(4))] * (last & 0x7FFF)
    end = len(data)
    return [(u16(end - 4 * last - 2 + 2 * i), u16(end - 2 * last - 2 + 2 * i)) for i in range(last)]


def described_sprite_sizes(value):
    if value["layout"] == "direct":
        return [(value["width"], value["height"])] * len(value["frames"])
    return [(f.get("width", 0), f.get("height", 0)) for f in value["frames"]]


def texture_images(data):
    """[(container, width, height, levels)] of a texture file: a count byte, then each DDS file or
    KTX 1.1 image after its big-endian length."""
    out, pos = [], 1
    for _ in range(data[0]):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        body = data[pos + 4:pos + 4 + n]
        expect(len(body) == n, f"texture image of {n} bytes past the end")
        if body[:4] == b"DDS ":
            height, width = struct.unpack("<II", body[12:20])
            (levels,) = struct.unpack("<I", body[28:32])
            out.append(("dds", width, height, max(levels, 1)))
        else:
            expect(body[:12] == b"\xabKTX 11\xbb\r\n\x1a\n", "not a KTX 1.1 image")
            width, height = struct.unpack("<II", body[36:44])
            (levels,) = struct.unpack("<I", body[56:60])
            out.append(("ktx", width, height, levels))
        pos += 4 + n
    expect(pos == len(data), "bytes after the last texture image")
    return out


def described_texture_images(value):
    count = value.get("images", 1) if value["container"] == "ktx" else 1
    return [(value["container"], value["width"], value["height"], value.get("levels", 1))] * count


def image_list_sizes(data, what):
    """[[(width, height) of each level] of each image] of an image list (PNG levels)."""
    return [[struct.unpack(">II", png[16:24]) for png in pngs] for pngs in image_list_pngs(data, what)]


def ops(value, op):
    return [entry[1:] for entry in value if entry[0] == op]


def check_references():
    """Every id a described record names is described, and every frame's values fit its skeleton."""
    skeletons = {g: v for (g, _), v in described_records(1).items()}
    frames, keyframes = described_records(48), {g: v for (g, _), v in described_records(56).items()}
    for (g, f), frame in frames.items():
        types = [t[0] for t in skeletons.get(frame["skeleton"], {"transforms": []})["transforms"]]
        expect(frame["skeleton"] in skeletons and len(frame["flags"]) <= len(types),
               f"frame {g}/{f} names skeleton {frame['skeleton']} of {len(types)} transforms")
        wanted = sum(bin(flag & 7).count("1") * (2 if kind == 2 else 1) for flag, kind in zip(frame["flags"], types))
        expect(wanted == len(frame["values"]), f"frame {g}/{f} holds {len(frame['values'])} values, its flags {wanted}")
    for s, keys in keyframes.items():
        expect(keys[1] in skeletons, f"keyframe set {s} names skeleton {keys[1]}")
    masks, params = described_records(2, 77), described_records(2, 11)
    sequences = {f: v for (_, f), v in described_records(20).items()}
    for s, seq in sequences.items():
        for frame_list in ops(seq, 1):
            for _, g, f in frame_list[0]:
                expect((g, f) in frames, f"sequence {s} names frame {g}/{f}")
        for mask in ops(seq, 24):
            expect((77, mask[0]) in masks, f"sequence {s} names label mask {mask[0]}")
        for keys in ops(seq, 25):
            expect(keys[0] in keyframes, f"sequence {s} names keyframe set {keys[0]}")
    for (_, f), moves in described_records(2, 32).items():
        for variants in ops(moves, 52):
            for variant in variants[0]:
                expect(variant[0] in sequences, f"movement set {f} names sequence {variant[0]}")
        for animations in ops(moves, 1):
            expect(all(a in sequences for a in animations), f"movement set {f} names sequences {animations}")
    sprite_groups = {g["id"] for a in content.ARCHIVES if a["id"] == 8 for g in a["groups"]}
    for (_, _), defaults in described_records(28, 3).items():
        for entry in ops(defaults, 22):
            named = entry[:6] + entry[8:]
            expect(all(i == -1 or i in sprite_groups for i in named), f"the defaults' opcode 22 names sprites {named}")
    objects = {(g << 8) | f: v for (g, f), v in described_records(19).items()}
    for kind, values in (("object", objects), ("NPC", described_records(18)), ("sequence", sequences)):
        for i, value in values.items():
            for op, link in ((97, "note of"), (98, "template")) if kind == "object" else ():
                for named in ops(value, op):
                    expect(named[0] in objects, f"object {i}'s {link} {named[0]} is not described")
            for entries in ops(value, 249):
                for key, _ in entries[0]:
                    expect((11, key) in params, f"{kind} {i} names parameter {key}")
    # The look: the title enums of both sets are described with text values, one holding the
    # "<name> the Brave" template; every slot an appearance sends has a kit whose models exist.
    enums = {(g << 8) | f: v for (g, f), v in described_records(17).items()}
    for (_, _), pair in described_records(28, 12).items():
        titles = ops(pair, 1)[0]
        for e in titles:
            expect(e in enums and ops(enums[e], 2) == [[ord("s")]], f"title enum {e} is no described text enum")
        templates = [text for e in titles for entry in ops(enums[e], 5) for _, text in entry[0]]
        expect("<name> the Brave" in templates, f"no title template \"<name> the Brave\" in {templates}")
    kinds = [ops(v, 1)[0][0] for _, v in described_records(28, 6).items()][0]
    model_ids = {g for a in content.ARCHIVES if a["id"] == 47 for g in (x["id"] for x in a["groups"])}
    kit_slots = {}
    for (_, f), kit in described_records(2, 3).items():
        kit_slots.setdefault(ops(kit, 1)[0][0], f)
        for models in ops(kit, 2):
            expect(all(m == -1 or m in model_ids for m in models[0]), f"kit {f} names models {models[0]}")
    sent = [i for i, kind in enumerate(kinds) if kind != 1]
    expect(all(i in kit_slots for i in sent), f"sent slots {sent}, kits for {sorted(kit_slots)}")
    worn = [(i, ops(v, 13)[0][0], ops(v, 23)[0][0]) for (g, f), v in described_records(19).items()
            for i in [(g << 8) | f] if ops(v, 13) and ops(v, 23)]
    expect(any(kinds[slot] == 0 and model in model_ids for _, slot, model in worn),
           f"no worn object of a kind-0 slot over a described model: {worn}")
    check_overrides(kinds, described_records(28, 6))
    part_models = {m for (_, _), kit in described_records(2, 3).items() for models in ops(kit, 2) for m in models[0]}
    part_models |= {model for _, _, model in worn}
    check_colour_sources(described_records(28, 3), part_models)
    npc_models = [ops(v, 1)[0][0] for v in described_records(18).values() if ops(v, 1)]
    expect(any(all(m in model_ids for m in models) for models in npc_models),
           f"no NPC a player can turn into: models {npc_models}")
    tables, rows = described_records(2, 40), described_records(2, 41)
    table_of = {f: ops(v, 4)[0][0] for (_, f), v in rows.items()}
    for row, table in table_of.items():
        expect((40, table) in tables, f"row {row} names table {table}")
    for (table, file), index in described_records(49).items():
        expect((40, table) in tables, f"index group {table} names no table")
        for _, keys in (index[0] if index else []):
            for _, listed in keys:
                expect(all(table_of.get(r) == table for r in listed), f"index {table}/{file} lists rows {listed}")


TEXTURE_ARCHIVES = (52, 55, 54)


def material_textures():
    """{texture id: "cube" or "plain"} of the textures the described materials (archive 26 group 0)
    name, by the record's fields: a one-level material's texture 0 (F1 bit 0, or bit 4: standalone,
    a cube) and texture 1 (F1 bit 1 or 3); a two-level one's textures A, B and C (F bits 5 to 7);
    either's viewport-map texture (value100, with the screen-space mapping: F2 or F bit 19)."""
    files = {i: f for g in content.ARCHIVES if g["id"] == 26 for x in g["groups"] if x["id"] == 0
             for i, f in content.files_of(x)}
    expect(set(files) == {i for i, _ in materials.MATERIALS}, f"archive 26 group 0 holds files {sorted(files)}")
    named = {}
    for i, m in materials.MATERIALS:
        expect(files[i].get("hex") == materials.encode(m).hex(), f"material {i} is not its fields' bytes")
        if m["version"] == 0:
            f1, mapped = m["F1"], m["F2"] >> 19 & 1
            if f1 & 0b10001:
                named.setdefault(m["texture0"], set()).add("cube" if f1 & 0b10000 else "plain")
            if f1 & 0b01010:
                named.setdefault(m["texture1"], set()).add("plain")
        else:
            mapped = m["F"] >> 19 & 1
            for bit, key in ((5, "textureA"), (6, "textureB"), (7, "textureC")):
                if m["F"] >> bit & 1:
                    named.setdefault(m[key], set()).add("plain")
        if mapped:
            named.setdefault(m["value100"], set()).add("plain")
    for t, kinds in named.items():
        expect(len(kinds) == 1, f"texture {t} is named as {sorted(kinds)}")
    return {t: kinds.pop() for t, kinds in named.items()}


def described_image_count(group_entry):
    """Images of a described texture group: an image list's, or a texture file's."""
    if "images" in group_entry:
        return len(group_entry["images"])
    files = dict(content.files_of(group_entry))
    expect(list(files) == [0] and "texture" in files[0], f"group {group_entry['id']} is not one texture file")
    return files[0]["texture"].get("images", 1)


def check_material_textures():
    """Every texture a material names is a described group of each texture archive, six images for
    a cube and one for a 2-D texture."""
    named = material_textures()
    expect(named, "the materials name no texture")
    for a in TEXTURE_ARCHIVES:
        groups = {g["id"]: g for x in content.ARCHIVES if x["id"] == a for g in x["groups"]}
        for t, kind in sorted(named.items()):
            expect(t in groups, f"material texture {t} ({kind}) is not described in archive {a}")
            images = described_image_count(groups[t])
            expect(images == (6 if kind == "cube" else 1),
                   f"material texture {t} ({kind}) of archive {a} holds {images} images")


def check_overrides(kinds, group6):
    """The two slot overrides (ops 3 and 4) name different sent slots, and each hides (ops 5 and
    6) other sent slots, each once."""
    defaults = list(group6.values())[0]
    slots = [ops(defaults, op)[0][0] for op in (3, 4)]
    expect(slots[0] != slots[1], f"both overrides take slot {slots[0]}")
    for slot, hidden in zip(slots, [ops(defaults, op)[0][0] for op in (5, 6)]):
        expect(0 <= slot < len(kinds) and kinds[slot] != 1, f"override slot {slot} is not a sent slot of {kinds}")
        expect(hidden and len(set(hidden)) == len(hidden), f"override {slot} hides {hidden}")
        for h in hidden:
            expect(h != slot and 0 <= h < len(kinds) and kinds[h] != 1,
                   f"override {slot} hides {h}, not another sent slot of {kinds}")


def check_colour_sources(group3, part_models):
    """The two appearance colour tables (ops 7 and 23): ten slots of four (source, palette)
    groups, every palette 0 holding choices; sources distinct, no palette colour a source (so
    the recolour order does not matter), and each table recolours a face colour of a model the
    body kits or the worn object show."""
    defaults = list(group3.values())[0]
    tables = [ops(defaults, op)[0][0] for op in (7, 23)]
    sources = [[head for slot in table for head, _ in slot] for table in tables]
    every_source = set(sources[0]) | set(sources[1])
    faces = {c for m in part_models if m in models.MODELS for p in models.MODELS[m].get("parts", [])
             for c in p.get("colours", [])}
    for op, table, heads in zip((7, 23), tables, sources):
        expect(len(table) == 10 and all(len(slot) == 4 for slot in table), f"op {op}: not ten slots of four groups")
        expect(all(slot[0][1] for slot in table), f"op {op}: a colour slot whose palette 0 is empty")
        expect(len(set(heads)) == len(heads), f"op {op}: a colour source given twice")
        palette_colours = {c for slot in table for _, palette in slot for c in palette}
        expect(not palette_colours & every_source, f"op {op}: palette colours {sorted(palette_colours & every_source)}"
                                                   f" are colour sources too")
        expect(set(heads) & faces, f"op {op}: no colour source is a face colour of the part models {sorted(part_models)}")


def check(packer, root):
    check_references()
    check_material_textures()
    described = set()
    checked = fonts = sprites = textures = images = 0
    for archive in content.ARCHIVES:
        a = archive["id"]
        index = {g["id"]: g for g in archive_index(root, a)["groups"]}
        own = {g["id"] for g in archive["groups"]}
        kept = set(archive.get("keepFiller", []))
        expect(set(index) == own | (kept & set(index)) and own <= set(index),
               f"archive {a} lists groups {sorted(index)}, the description {sorted(own)} and filler {sorted(kept)}")
        described |= {(a, g) for g in own}
        for g in archive["groups"]:
            what = f"archive {a} group {g['id']}"
            if "images" in g:
                continue  # image lists: the packer's own test reads them back
            files = group_files(root, a, index[g["id"]])
            if "images" in g:
                sizes = image_list_sizes(files[0], what)
                described_sizes = [[(level["width"], level["height"]) for level in i["levels"]] for i in g["images"]]
                expect(sizes == described_sizes, f"{what}: images of {sizes}, described {described_sizes}")
                images += 1
                continue
            want = dict(content.files_of(g))
            expect(sorted(files) == sorted(want), f"{what}: file ids {sorted(files)}, described {sorted(want)}")
            for file_id, f in want.items():
                data = files[file_id]
                if "texture" in f:
                    got_images = texture_images(data)
                    expect(got_images == described_texture_images(f["texture"]),
                           f"{what} file {file_id}: texture images {got_images}, described"
                           f" {described_texture_images(f['texture'])}")
                    textures += 1
                    continue
                if "sprite" in f:
                    sizes = sprite_frame_sizes(data)
                    expect(sizes == described_sprite_sizes(f["sprite"]),
                           f"{what} file {file_id}: sprite frames {sizes}, described {described_sprite_sizes(f['sprite'])}")
                    sprites += 1
                    continue
                if "model" in f:
                    continue  # model files: tests/model_layout.py reads them back
                if "sound" in f:
                    # A sound's first file starts with its header, a later part of a track with
                    # an Ogg page.
                    expect(data[:4] in (b"MRVA", b"OggS"), f"{what} file {file_id}: not a sound file or part")
                    checked += 1
                    continue
                if "bitmapFont" in f:
                    b = f["bitmapFont"]
                    heights = {g["byte"]: g["height"] for g in b["glyphs"]}
                    size = 2 + (4 if b["type"] == 1 else 0) + 3 * 256 + 4 + 4 * 256 + 5
                    size += 2 * sum(heights.values()) if b["profiles"] else 1
                    expect(data[0] == b["type"] and len(data) == size,
                           f"{what} file {file_id}: bitmap font of type {data[0]} and {len(data)} bytes, described"
                           f" type {b['type']} and {size} bytes")
                    fonts += 1
                    continue
                if "font" in f:
                    expect(data == open(f["font"], "rb").read(), f"{what} file {file_id} is not {f['font']}")
                    fonts += 1
                    continue
                if "texture" in f:
                    continue  # texture files: the packer's own test reads them back
                if "hex" in f:
                    expect(data == bytes.fromhex(f["hex"]), f"{what} file {file_id} is not its described bytes")
                    checked += 1
                    continue
                exact = records.exact_bytes(f["record"], f["value"])
                if exact is not None:
                    expect(data == exact, f"{what} file {file_id} ({f['record']}) is not the bytes its writer makes")
                    checked += 1
                    continue
                try:
                    value = records.read_back(f["record"], data)
                except records.LayoutError as e:
                    raise Fault(f"{what} file {file_id} ({f['record']}): {e}")
                expect(value == as_stored(f["value"]), f"{what} file {file_id} ({f['record']}) reads back as {value},"
                                            f" described {f['value']}")
                checked += 1
    # The filler: every group of the set that the description does not give.
    manifest_ids = [a["id"] for a in json.load(open(os.path.join(root, "manifest.json")))["archives"]]
    expected = [(a, g["id"]) for a in manifest_ids for g in archive_index(root, a)["groups"]
                if (a, g["id"]) not in described]
    listed = subprocess.run([packer, "--standard", "--list-filler"], check=True, capture_output=True, text=True)
    got = [tuple(int(w) for w in line.split()[1::2]) for line in listed.stdout.splitlines()]
    expect(got == expected, f"--list-filler prints {len(got)} groups, the set has {len(expected)} filler groups:"
                            f" {sorted(set(got) ^ set(expected))[:10]} differ")
    print(f"{checked} records, {sprites} sprites, {textures} texture files, {images} image lists and {fonts} font"
          f" files match the description;"
          f" {len(got)} filler groups")


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        check(*argv)
    except Fault as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
