#!/usr/bin/env python3
"""Checks content folders written by mrv_contentpack with tools that share no code with it:
gzip, bzip2, pngcheck and openssl as programs, python3's zlib and lzma, and a small PNG reader
and format parsers written here.

  check_output.py standard DIR KEYS        the standard set and its key folder
  check_output.py keys - KEYS              the key file make-keys.sh wrote
  check_output.py CASE PACKER KEYS WORK    packs a manifest of its own, then checks it
                                           (CASE: layouts, images, empty_master, errors)
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
import lzma

WHIRLPOOL = ["openssl", "dgst", "-whirlpool", "-provider", "legacy", "-provider", "default"]


class Fault(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Fault(message)


def run(cmd, data=None):
    proc = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if proc.returncode != 0:
        raise Fault("%s failed (%d): %s" % (" ".join(cmd), proc.returncode, proc.stderr.decode(errors="replace")))
    return proc.stdout


def whirlpool_files(paths):
    """openssl's Whirlpool of each file, in batches."""
    digests = {}
    for start in range(0, len(paths), 200):
        batch = paths[start:start + 200]
        out = run(WHIRLPOOL + ["-r"] + batch).decode()
        lines = out.strip().splitlines()
        expect(len(lines) == len(batch), "openssl dgst answered %d lines for %d files" % (len(lines), len(batch)))
        for path, line in zip(batch, lines):
            hexdigest, name = line.split(" ", 1)
            expect(name.lstrip("*") == path, "openssl dgst line for %s names %s" % (path, name))
            digests[path] = bytes.fromhex(hexdigest)
    return digests


def whirlpool_bytes(data):
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(data)
    try:
        return whirlpool_files([f.name])[f.name]
    finally:
        os.unlink(f.name)


def decode_container(blob, what, stats):
    """The payload of a container, each kind decoded by an outside decoder."""
    expect(len(blob) >= 5, "%s: shorter than a container header" % what)
    kind = blob[0]
    (length,) = struct.unpack(">I", blob[1:5])
    stats.setdefault("kinds", set()).add(kind)
    if kind == 0:
        expect(len(blob) == 5 + length, "%s: %d bytes, header says 5 + %d" % (what, len(blob), length))
        return blob[5:]
    expect(len(blob) >= 9, "%s: no U field" % what)
    (size,) = struct.unpack(">I", blob[5:9])
    expect(len(blob) == 9 + length, "%s: %d bytes, header says 9 + %d" % (what, len(blob), length))
    payload = blob[9:]
    if kind == 1:
        expect(payload[:3] == b"BZh", "%s: no bzip2 stream header" % what)
        out = run(["bzip2", "-dc"], payload)
    elif kind == 2:
        expect(payload[:2] == b"\x1f\x8b", "%s: no gzip magic" % what)
        expect(payload[3] == 0, "%s: gzip header has optional fields (not 10 bytes)" % what)
        run(["gzip", "-t"], payload)
        out = run(["gzip", "-dc"], payload)
        # Exactly one member: the deflate data ends where the 8-byte trailer begins.
        inflater = zlib.decompressobj(-15)
        raw = inflater.decompress(payload[10:])
        expect(inflater.eof and len(inflater.unused_data) == 8 and raw == out,
               "%s: deflate data does not end 8 bytes before the end of the member" % what)
        (trailer_crc, trailer_size) = struct.unpack("<II", payload[-8:])
        expect(trailer_crc == zlib.crc32(out) and trailer_size == len(out) & 0xFFFFFFFF,
               "%s: gzip trailer does not match the data" % what)
    elif kind == 3:
        expect(len(payload) >= 5, "%s: no LZMA properties" % what)
        props = payload[0]
        expect(props < 225, "%s: bad LZMA properties byte %d" % (what, props))
        (dict_size,) = struct.unpack("<I", payload[1:5])
        filters = [{"id": lzma.FILTER_LZMA1, "lc": props % 9, "lp": (props // 9) % 5, "pb": props // 45,
                    "dict_size": dict_size}]
        # Without an end marker the decoder knows the end only from U.
        out = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters).decompress(payload[5:], max_length=size)
        # Decoding on past U: an end marker would show as the end of the stream.
        unbounded = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters)
        rest = unbounded.decompress(payload[5:])
        expect(not unbounded.eof, "%s: LZMA stream carries an end marker" % what)
        expect(rest[:size] == out, "%s: LZMA decodes differently without a bound" % what)
        # The same stream as a .lzma file with the size in its header decodes to exactly U bytes.
        alone = lzma.LZMADecompressor(lzma.FORMAT_ALONE)
        whole = alone.decompress(payload[:5] + struct.pack("<Q", size) + payload[5:])
        expect(alone.eof and whole == out and alone.unused_data == b"",
               "%s: LZMA stream does not end cleanly after U bytes" % what)
    else:
        raise Fault("%s: unknown container kind %d" % (what, kind))
    expect(len(out) == size, "%s: decodes to %d bytes, U is %d" % (what, len(out), size))
    return out


def read_smart(data, pos):
    expect(pos + 2 <= len(data), "smart value past the end")
    if data[pos] & 0x80:
        expect(pos + 4 <= len(data), "smart value past the end")
        return struct.unpack(">I", data[pos:pos + 4])[0] & 0x7FFFFFFF, pos + 4
    return struct.unpack(">H", data[pos:pos + 2])[0], pos + 2


def parse_index(data, what):
    expect(len(data) >= 6 and data[0] == 7, "%s: not format 7" % what)
    (version,) = struct.unpack(">I", data[1:5])
    flags = data[5]
    count, pos = read_smart(data, 6)
    groups = []
    last = 0
    for _ in range(count):
        delta, pos = read_smart(data, pos)
        last += delta
        groups.append({"id": last})
    expect(all(a["id"] < b["id"] for a, b in zip(groups, groups[1:])), "%s: group ids do not increase" % what)

    def words(field, signed=False):
        nonlocal pos
        fmt = ">i" if signed else ">I"
        for g in groups:
            expect(pos + 4 <= len(data), "%s: index cut short" % what)
            g[field] = struct.unpack(fmt, data[pos:pos + 4])[0]
            pos += 4

    if flags & 1:
        words("nameHash", True)
    words("crc")
    if flags & 8:
        words("extra")
    if flags & 2:
        for g in groups:
            g["digest"] = data[pos:pos + 64]
            pos += 64
    if flags & 4:
        for g in groups:
            g["lengths"] = struct.unpack(">iI", data[pos:pos + 8])
            pos += 8
    words("version")
    for g in groups:
        g["count"], pos = read_smart(data, pos)
    for g in groups:
        ids = []
        last = 0
        for _ in range(g["count"]):
            delta, pos = read_smart(data, pos)
            last += delta
            ids.append(last)
        expect(all(a < b for a, b in zip(ids, ids[1:])), "%s: file ids of group %d do not increase" % (what, g["id"]))
        g["files"] = ids
    expect(pos == len(data), "%s: %d bytes after the file ids" % (what, len(data) - pos))
    return {"version": version, "flags": flags, "groups": groups}


def split_group(data, count, what):
    """Files of a multi-file group from its chunks and size table."""
    expect(len(data) >= 1, "%s: empty multi-file data" % what)
    chunks = data[-1]
    table = len(data) - 1 - 4 * count * chunks
    expect(table >= 0, "%s: size table starts before the data" % what)
    files = [bytearray() for _ in range(count)]
    pos = 0
    rows = []
    for c in range(chunks):
        size = 0
        row = []
        for f in range(count):
            (delta,) = struct.unpack(">i", data[table + 4 * (c * count + f):table + 4 * (c * count + f) + 4])
            size += delta
            expect(size >= 0, "%s: negative piece size" % what)
            row.append(size)
            files[f] += data[pos:pos + size]
            pos += size
        rows.append(row)
    expect(pos == table, "%s: pieces cover %d bytes, the data before the table is %d" % (what, pos, table))
    return [bytes(f) for f in files], rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png_rgba(png, what):
    """RGBA pixels of an 8-bit, non-interlaced grey, palette or RGBA PNG."""
    expect(png[:8] == b"\x89PNG\r\n\x1a\n", "%s: no PNG signature" % what)
    pos = 8
    idat = b""
    header = None
    palette = trns = b""
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        ctype = png[pos + 4:pos + 8]
        body = png[pos + 8:pos + 8 + length]
        if ctype == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif ctype == b"PLTE":
            palette = body
        elif ctype == b"tRNS":
            trns = body
        elif ctype == b"IDAT":
            idat += body
        pos += 12 + length
    expect(header is not None, "%s: no IHDR" % what)
    width, height, depth, colour, _, _, interlace = header
    bpp = {0: 1, 3: 1, 6: 4}.get(colour)
    expect(depth == 8 and bpp and interlace == 0, "%s: not an 8-bit grey, palette or RGBA image" % what)
    raw = zlib.decompress(idat)
    stride = width * bpp
    expect(len(raw) == height * (stride + 1), "%s: image data of the wrong size" % what)
    samples = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                line[x] = (line[x] + paeth(a, b, c)) & 0xFF
            else:
                expect(ftype == 0, "%s: filter type %d" % (what, ftype))
        samples += line
        prev = line
    if colour == 6:
        return width, height, bytes(samples)
    out = bytearray()
    for v in samples:
        if colour == 0:
            out += bytes([v, v, v, 255])
        else:
            out += palette[3 * v:3 * v + 3] + bytes([trns[v] if v < len(trns) else 255])
    return width, height, bytes(out)


def image_list_pngs(data, what):
    """[(level count, [png, ...]), ...] of an image list, checked to fill the data exactly."""
    expect(len(data) >= 1, "%s: empty image list" % what)
    pos = 1
    images = []
    for _ in range(data[0]):
        levels = data[pos]
        pos += 1
        pngs = []
        for _ in range(levels):
            (n,) = struct.unpack(">I", data[pos:pos + 4])
            pos += 4
            expect(pos + n <= len(data), "%s: PNG past the end" % what)
            pngs.append(data[pos:pos + n])
            pos += n
        images.append(pngs)
    expect(pos == len(data), "%s: bytes after the last PNG" % what)
    return images


def converted_block(images, decoded, what):
    """The level count, first size and pixels, stopping at the first image that differs."""
    if not images:
        return b""
    levels = len(images[0])
    w, h = decoded[0][0][0], decoded[0][0][1]

    def level_bytes(width, height):
        return sum(((width >> j) * (height >> j) * 4) & 0xFFFFFFFF for j in range(levels))

    per_image = level_bytes(w, h)
    capacity = 9 + len(images) * per_image
    out = bytearray(struct.pack(">BII", levels, w, h))
    for i, image in enumerate(decoded):
        if len(image) != levels:
            break
        if i > 0 and level_bytes(image[0][0], image[0][1]) != per_image:
            break
        for (_, _, pixels) in image:
            out += pixels[:capacity - len(out)]
    return bytes(out)


def check_keys(keys_dir):
    """The key file agrees with openssl's view of the private keys, in the forms the client reads."""
    lines = {}
    with open(os.path.join(keys_dir, "keys")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, value = line.split("=", 1)
                expect(name not in lines, "keys: %s twice" % name)
                lines[name] = value
    expected = {"master_index_exponent", "master_index_modulus", "login_exponent", "login_modulus",
                "appeal_exponent", "appeal_modulus"}
    expect(set(lines) == expected, "keys: names %s" % sorted(lines))
    for name, bits, base in (("master_index", 4096, 16), ("login", 1024, 16), ("appeal", 512, 10)):
        pem = os.path.join(keys_dir, name + ".pem")
        text = run(["openssl", "rsa", "-in", pem, "-noout", "-text"]).decode()
        modulus_hex = run(["openssl", "rsa", "-in", pem, "-noout", "-modulus"]).decode().strip().split("=", 1)[1]
        exponent = int([l for l in text.splitlines() if l.startswith("publicExponent:")][0].split()[1])
        modulus = int(modulus_hex, 16)
        expect(modulus.bit_length() == bits, "%s: %d-bit modulus" % (name, modulus.bit_length()))
        digits = "0123456789abcdefABCDEF" if base == 16 else "0123456789"
        for field in ("exponent", "modulus"):
            value = lines[name + "_" + field]
            expect(value and all(c in digits for c in value), "keys: %s_%s is not base %d" % (name, field, base))
        expect(int(lines[name + "_modulus"], base) == modulus, "keys: %s_modulus differs from the PEM" % name)
        expect(int(lines[name + "_exponent"], base) == exponent, "keys: %s_exponent differs from the PEM" % name)
        if base == 16:
            expect(len(lines[name + "_modulus"]) == bits // 4, "keys: %s_modulus has leading zeros" % name)


def public_pem(keys_dir):
    path = os.path.join(keys_dir, "master_index.pub.pem")
    if not os.path.exists(path):
        path = os.path.join(tempfile.mkdtemp(), "pub.pem")
        run(["openssl", "rsa", "-in", os.path.join(keys_dir, "master_index.pem"), "-pubout", "-out", path])
    return path


def listed_files(root, sub):
    found = set()
    base = os.path.join(root, sub)
    for dirpath, _, names in os.walk(base):
        for n in names:
            found.add(os.path.relpath(os.path.join(dirpath, n), base))
    return found


def check_folder(root, keys_dir, image_archives):
    """Every container, index and the master index of a folder; returns what it saw."""
    stats = {"groups": 0, "chunks": set(), "gaps": 0, "images": 0, "pngs": 0, "empty_lists": 0,
             "big_ids": 0, "containers": {}, "archives": {}}
    master = open(os.path.join(root, "master.bin"), "rb").read()
    expect(master[0] == 0, "master.bin: kind %d, not 0" % master[0])
    (length,) = struct.unpack(">I", master[1:5])
    expect(len(master) == 5 + length, "master.bin: length field %d for %d bytes" % (length, len(master)))
    payload = master[5:]
    count = payload[0]
    signed = payload[:1 + 80 * count]
    signature = payload[1 + 80 * count:]
    expect(len(signature) > 0, "master.bin: no signature block")

    # The signature: raw RSA recovers 447 zero bytes, 01 and the Whirlpool digest of the entries.
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(signature)
    try:
        recovered = run(["openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", public_pem(keys_dir),
                         "-pkeyopt", "rsa_padding_mode:none", "-in", f.name])
    finally:
        os.unlink(f.name)
    expect(recovered == bytes(447) + b"\x01" + whirlpool_bytes(signed),
           "master.bin: the signature does not recover 447 zeros, 01 and the digest of the entries")

    expect(listed_files(root, "index") == {"%d.bin" % a for a in range(count)}, "index/ holds other files")
    expected_groups = set()
    expected_files = set()
    index_paths = [os.path.join(root, "index", "%d.bin" % a) for a in range(count)]
    index_digests = whirlpool_files(index_paths)
    for a in range(count):
        crc, version, slots, size = struct.unpack(">IIII", payload[1 + 80 * a:17 + 80 * a])
        digest = payload[17 + 80 * a:81 + 80 * a]
        blob = open(index_paths[a], "rb").read()
        what = "index/%d.bin" % a
        expect(zlib.crc32(blob) == crc, "%s: CRC differs from the master index" % what)
        expect(index_digests[index_paths[a]] == digest, "%s: digest differs from the master index" % what)
        index = parse_index(decode_container(blob, what, stats.setdefault("index_kinds", {})), what)
        expect(index["version"] == version, "%s: version %d, master index says %d" % (what, index["version"], version))
        groups = index["groups"]
        expect(slots == (groups[-1]["id"] + 1 if groups else 0), "%s: group slots %d" % (what, slots))
        stats["archives"][a] = index
        paths = [os.path.join(root, "group", str(a), "%d.bin" % g["id"]) for g in groups]
        digests = whirlpool_files(paths) if index["flags"] & 2 else {}
        total = 0
        for g, path in zip(groups, paths):
            gwhat = "group/%d/%d.bin" % (a, g["id"])
            blob = open(path, "rb").read()
            total += len(blob)
            expected_groups.add("%d/%d.bin" % (a, g["id"]))
            expect(zlib.crc32(blob) == g["crc"], "%s: CRC differs from the index" % gwhat)
            if index["flags"] & 2:
                expect(digests[path] == g["digest"], "%s: digest differs from the index" % gwhat)
            data = decode_container(blob, gwhat, stats)
            stats["containers"].setdefault(blob[0], 0)
            stats["containers"][blob[0]] += 1
            if index["flags"] & 4:
                expect(g["lengths"] == (len(blob), len(data)), "%s: index lengths %s" % (gwhat, g["lengths"]))
            ids = g["files"]
            expect(ids, "%s: a group without files" % gwhat)
            if ids != list(range(len(ids))):
                stats["gaps"] += 1
            if g["id"] >= 0x8000:
                stats["big_ids"] += 1
            stats["groups"] += 1
            if a in image_archives:
                expect(ids == [0], "%s: an image list is one file" % gwhat)
                images = image_list_pngs(data, gwhat)
                decoded = []
                for i, pngs in enumerate(images):
                    levels = []
                    for j, png in enumerate(pngs):
                        pwhat = "%s image %d level %d" % (gwhat, i, j)
                        with tempfile.NamedTemporaryFile(suffix=".png", delete=False) as f:
                            f.write(png)
                        try:
                            run(["pngcheck", "-q", f.name])
                        finally:
                            os.unlink(f.name)
                        stats["pngs"] += 1
                        levels.append(decode_png_rgba(png, pwhat))
                    decoded.append(levels)
                stats["images"] += len(images)
                stats["empty_lists"] += not images
                loaded = [converted_block(images, decoded, gwhat)]
                stats.setdefault("image_lists", {})[(a, g["id"])] = (images, loaded)
            elif len(ids) == 1:
                loaded = [data]
            else:
                loaded, rows = split_group(data, len(ids), gwhat)
                stats["chunks"].add(len(rows))
                stats.setdefault("rows", {})[(a, g["id"])] = rows
            for i, fid in enumerate(ids):
                name = "%d/%d/%d" % (a, g["id"], fid)
                expected_files.add(name)
                got = open(os.path.join(root, "files", name), "rb").read()
                expect(got == loaded[i], "files/%s: differs from the decoded group" % name)
        expect(total == size, "%s: archive size %d, groups add up to %d" % (what, size, total))
    expect(listed_files(root, "group") == expected_groups, "group/ holds other files than the indexes list")
    expect(listed_files(root, "files") == expected_files, "files/ holds other files than the indexes list")
    return stats


# The archive numbers the client registers (52, 55 compressed textures, 54 image lists).
REGISTERED = [1, 2, 3, 5, 8, 10, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 40, 41, 42,
              47, 48, 49, 52, 54, 55, 56, 57, 58, 59, 60]


def check_standard(root, keys_dir):
    manifest = json.load(open(os.path.join(root, "manifest.json")))
    images = {a["id"] for a in manifest["archives"] if a.get("imageList")}
    expect(images == {54}, "image lists in archives %s" % sorted(images))
    stats = check_folder(root, keys_dir, images)
    expect(len(stats["archives"]) == 61, "master index lists %d archives" % len(stats["archives"]))
    for a in REGISTERED:
        expect(stats["archives"][a]["groups"], "registered archive %d has no groups" % a)
    expect(set(stats["containers"]) == {0, 1, 2, 3}, "group kinds %s" % sorted(stats["containers"]))
    expect(stats["index_kinds"]["kinds"] == {0, 1, 2, 3}, "index kinds %s" % sorted(stats["index_kinds"]["kinds"]))
    expect({0, 1, 3} <= stats["chunks"], "chunk counts %s" % sorted(stats["chunks"]))
    expect(stats["gaps"] > 0 and stats["big_ids"] > 0, "no file-id gaps or no 4-byte group ids")
    expect(stats["empty_lists"] == 1 and stats["pngs"] > 10, "image lists: %d PNGs" % stats["pngs"])
    flags = {stats["archives"][a]["flags"] for a in REGISTERED}
    expect(all(any(f & bit for f in flags) for bit in (1, 2, 4, 8)), "index flags seen: %s" % sorted(flags))
    # The falling size row 10, -3, 0 as stored in the table.
    data = decode_container(open(os.path.join(root, "group/1/10.bin"), "rb").read(), "group/1/10.bin", {})
    expect(struct.unpack(">3i", data[-37:-25]) == (10, -3, 0), "group 1/10: first size row is not 10, -3, 0")
    # A stored 300,000-byte container (three transport chunks) and groups of archive 40.
    expect(os.path.getsize(os.path.join(root, "group/8/20.bin")) == 300000, "group 8/20 is not 300,000 bytes")
    expect(len(stats["archives"][40]["groups"]) >= 8, "archive 40 has few groups")
    main_hash = 0
    for c in b"main":
        main_hash = (main_hash * 31 + c) & 0xFFFFFFFF
    expect(main_hash == 3343801 and any(g.get("nameHash") == 3343801 for g in stats["archives"][1]["groups"]),
           "archive 1 has no group named main")
    check_keys(keys_dir)


def pack(packer, keys_dir, manifest, out, expect_ok=True):
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "manifest.json")
    with open(path, "w") as f:
        json.dump(manifest, f)
    proc = subprocess.run([packer, "--manifest", path, "--key", os.path.join(keys_dir, "master_index.pem"),
                           "--out", out], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if expect_ok:
        expect(proc.returncode == 0, "packer failed: %s" % proc.stderr.decode(errors="replace"))
    return proc


def fresh(work, name):
    path = os.path.join(work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def case_layouts(packer, keys_dir, work):
    out = fresh(work, "layouts")
    rng = random.Random(5)
    disk = bytes(rng.getrandbits(8) for _ in range(5000))
    with open(os.path.join(out, "disk.bin"), "wb") as f:
        f.write(disk)
    many = [{"hex": "%02x" % (i & 0xFF)} for i in range(40000)]
    manifest = {"archiveCount": 4, "archives": [
        {"id": 0, "version": -5, "compression": "none",
         "flags": {"names": True, "digests": True, "lengths": True, "extra": True},
         "groups": [
             {"id": 0, "compression": "none", "name": "main", "chunks": 3,
              "pieces": [[10, 7, 7], [0, 0, 0], [14, 0, 0]],
              "files": [{"text": "abcdefghijklmnopqrstuvwx"}, {"hex": "01020304050607"}, {"text": "1234567"}]},
             {"id": 1, "compression": "gzip", "chunks": 0, "files": [{"text": ""}, {"text": ""}, {"text": ""}]},
             {"id": 2, "compression": "bzip2", "files": [{"id": 1, "text": "one"}, {"id": 3, "text": "three"}]},
             {"id": 3, "compression": "lzma", "files": [{"id": 4, "path": "disk.bin"}]},
             {"id": 9, "compression": "lzma", "chunks": 3, "files": [{"path": "disk.bin"}, {"text": "x"}]},
             {"id": 40000, "version": 2, "nameHash": -7, "extra": 4000000000, "files": [{"text": "far"}]},
         ]},
        {"id": 2, "compression": "lzma", "groups": [
            {"id": 0, "compression": "gzip", "files": [{"text": ""}]},
            {"id": 1, "compression": "bzip2", "files": [{"text": ""}]},
            {"id": 2, "compression": "lzma", "files": [{"text": ""}]},
            {"id": 3, "compression": "none", "files": [{"text": ""}]},
            {"id": 4, "compression": "lzma", "files": [{"repeat": {"text": "ab", "size": 100000}}]},
        ]},
    ]}
    pack(packer, keys_dir, manifest, out)
    stats = check_folder(out, keys_dir, set())
    index = stats["archives"][0]
    expect(index["version"] == (-5) & 0xFFFFFFFF and index["flags"] == 15, "archive 0 index header")
    by_id = {g["id"]: g for g in index["groups"]}
    expect(stats["rows"][(0, 0)] == [[10, 7, 7], [0, 0, 0], [14, 0, 0]], "pieces of group 0/0")
    raw0 = open(os.path.join(out, "group/0/0.bin"), "rb").read()[5:]
    expect(struct.unpack(">9i", raw0[-37:-1]) == (10, -3, 0, 0, 0, 0, 14, -14, 0) and raw0[-1] == 3,
           "size table of group 0/0")
    raw1 = decode_container(open(os.path.join(out, "group/0/1.bin"), "rb").read(), "0/1", {})
    expect(raw1 == b"\x00", "chunk count 0 gives the single byte 00, not %r" % raw1)
    expect(by_id[2]["files"] == [1, 3] and by_id[3]["files"] == [4], "file ids with gaps")
    expect(by_id[40000]["nameHash"] == -7 and by_id[40000]["extra"] == 4000000000, "name hash and extra value")
    expect(by_id[0]["nameHash"] == 3343801, "name hash of main")
    for g in index["groups"]:
        expect(g.get("lengths") is not None, "lengths flag")
    expect(stats["archives"][1]["groups"] == [] and stats["archives"][3]["groups"] == [],
           "archives left out get empty indexes")
    expect(open(os.path.join(out, "files/0/3/4"), "rb").read() == disk, "file from disk")
    # The same manifest packs to the same bytes; a smaller one replaces the earlier output.
    again = fresh(work, "layouts_again")
    shutil.copy(os.path.join(out, "disk.bin"), again)
    pack(packer, keys_dir, manifest, again)
    for sub in ("index", "group"):
        for name in listed_files(out, sub):
            expect(open(os.path.join(out, sub, name), "rb").read() == open(os.path.join(again, sub, name), "rb").read(),
                   "%s/%s differs between two runs" % (sub, name))
    expect(open(os.path.join(out, "master.bin"), "rb").read() == open(os.path.join(again, "master.bin"), "rb").read(),
           "master.bin differs between two runs")
    # A smaller manifest into the same folder: nothing of the earlier run stays. Its group of
    # 40,000 files takes a 4-byte count in the index.
    manifest = {"archives": [{"id": 1, "groups": [{"id": 5, "compression": "gzip", "files": many}]}]}
    pack(packer, keys_dir, manifest, again)
    stats = check_folder(again, keys_dir, set())
    expect(stats["archives"][1]["groups"][0]["count"] == 40000, "40,000 files kept")


def write_png(path, width, height, colour, rows, palette=None, trns=None):
    """A PNG made here, with python's zlib: grey (0) or palette (3), 8 bits."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    if palette:
        data += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns:
        data += chunk(b"tRNS", bytes(trns))
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def case_images(packer, keys_dir, work):
    out = fresh(work, "images")
    grey = [[10, 20, 30], [40, 50, 60]]
    write_png(os.path.join(out, "grey.png"), 3, 2, 0, grey)
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
    indices = [[0, 1, 2], [2, 1, 0]]
    write_png(os.path.join(out, "palette.png"), 3, 2, 3, indices, palette, trns=[128])
    run(["pngcheck", "-q", os.path.join(out, "grey.png"), os.path.join(out, "palette.png")])

    def level(w, h, seed):
        return {"width": w, "height": h, "seed": seed}
    manifest = {"archives": [{"id": 54, "imageList": True, "flags": {"digests": True}, "groups": [
        {"id": 0, "images": []},
        {"id": 1, "compression": "none", "images": [{"levels": [level(16, 8, 1), level(8, 4, 2), level(4, 2, 3)]},
                                                    {"levels": [level(16, 8, 4), level(8, 4, 5), level(4, 2, 6)]}]},
        {"id": 2, "compression": "lzma", "images": [{"levels": [{"png": "grey.png"}]},
                                                    {"levels": [{"png": "palette.png"}]}]},
        # A second image with another level count, and one with another first size: the
        # conversion stops after the first image.
        {"id": 3, "images": [{"levels": [level(4, 4, 7), level(2, 2, 8)]}, {"levels": [level(4, 4, 9)]}]},
        {"id": 4, "compression": "bzip2", "images": [{"levels": [level(4, 4, 7)]}, {"levels": [level(8, 4, 9)]},
                                                     {"levels": [level(2, 2, 1)]}]},
    ]}]}
    pack(packer, keys_dir, manifest, out)
    stats = check_folder(out, keys_dir, {54})
    lists = stats["image_lists"]
    expect(open(os.path.join(out, "files/54/0/0"), "rb").read() == b"", "F = 0 gives an empty block")
    expect(decode_container(open(os.path.join(out, "group/54/0.bin"), "rb").read(), "54/0", {}) == b"\x00",
           "F = 0 image list payload")
    block1 = open(os.path.join(out, "files/54/1/0"), "rb").read()
    expect(len(block1) == 9 + 2 * (16 * 8 + 8 * 4 + 4 * 2) * 4 and block1[:9] == struct.pack(">BII", 3, 16, 8),
           "block of two 3-level images")
    # PNGs from outside: grey and palette pixels expanded to RGBA.
    expected = bytearray(struct.pack(">BII", 1, 3, 2))
    for row in grey:
        for g in row:
            expected += bytes([g, g, g, 255])
    for row in indices:
        for i in row:
            expected += bytes(palette[i]) + bytes([128 if i == 0 else 255])
    expect(open(os.path.join(out, "files/54/2/0"), "rb").read() == bytes(expected), "grey and palette PNGs")
    images, _ = lists[(54, 2)]
    expect(images[0][0] == open(os.path.join(out, "grey.png"), "rb").read(), "PNG file carried unchanged")
    for gid in (3, 4):
        block = open(os.path.join(out, "files/54/%d/0" % gid), "rb").read()
        first = (4 * 4 + (2 * 2 if gid == 3 else 0)) * 4
        expect(len(block) == 9 + first, "group %d: the block stops after the first image (%d bytes)" % (gid, len(block)))


def case_empty_master(packer, keys_dir, work):
    out = fresh(work, "empty_master")
    pack(packer, keys_dir, {"archives": [], "archiveCount": 0}, out)
    master = open(os.path.join(out, "master.bin"), "rb").read()
    expect(master[:6] == b"\x00" + struct.pack(">I", 1 + 512) + b"\x00", "A = 0 master index header")
    stats = check_folder(out, keys_dir, set())
    expect(stats["archives"] == {}, "A = 0 lists no archives")


def case_errors(packer, keys_dir, work):
    def group(**extra):
        g = {"id": 0, "files": [{"text": "a"}]}
        g.update(extra)
        return {"archives": [{"id": 1, "groups": [g]}]}
    cases = [
        ({"archives": [{"id": 1, "compresion": "gzip"}]}, 'archive 1: unknown key "compresion"'),
        (group(compression="zip"), 'archive 1 group 0: unknown compression "zip"'),
        (group(chunks=2, files=[{"text": "abc"}, {"text": "d"}], pieces=[[1, 1], [1, 1]]),
         "pieces of file 0 add up to 2, not its 3 bytes"),
        (group(files=[{"id": 3, "text": "a"}, {"id": 2, "text": "b"}]), "file ids must increase"),
        (group(id=1 << 24), "outside 0..16777215"),
        (group(chunks=0, files=[{"text": "a"}, {"text": ""}]), "chunk count 0 holds only empty files"),
        (group(chunks=256), "outside 0..255"),
        (group(chunks=2), "chunks apply to groups of more than one file"),
        (group(files=[]), "needs a non-empty files array"),
        (group(files=[{"hex": "0g"}]), "bad hex digit 'g'"),
        (group(files=[{"hex": "ab", "text": "x"}]), "exactly one of"),
        (group(files=[{"path": "no-such-file"}]), "cannot open"),
        (group(images=[]), "imageList"),
        ({"archives": [{"id": 1, "groups": [{"id": 0, "files": [{"text": "a"}]}, {"id": 0, "files": [{"text": "b"}]}]}]},
         "group 0 is listed twice"),
        ({"archives": [{"id": 9}], "archiveCount": 5}, "archiveCount 5 leaves out archive 9"),
        ({"archives": [{"id": 255}]}, "outside 0..254"),
        ({"archives": [{"id": 4, "imageList": True, "groups": [{"id": 0, "images": [{"levels": []}]}]}]},
         "1 to 255 levels"),
    ]
    for i, (manifest, message) in enumerate(cases):
        out = fresh(work, "error%d" % i)
        proc = pack(packer, keys_dir, manifest, out, expect_ok=False)
        err = proc.stderr.decode(errors="replace")
        expect(proc.returncode == 1 and message in err, "case %d: exit %d, %r lacks %r" % (i, proc.returncode, err, message))
        expect(not os.path.exists(os.path.join(out, "master.bin")), "case %d wrote a master index" % i)
    # Not JSON, a missing key file, a key that is not RSA, bad arguments.
    out = fresh(work, "error_json")
    with open(os.path.join(out, "m.json"), "w") as f:
        f.write('{"archives": [')
    key = os.path.join(keys_dir, "master_index.pem")
    ec = os.path.join(out, "ec.pem")
    run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ec])
    runs = [
        (["--manifest", os.path.join(out, "m.json"), "--key", key, "--out", out], 1, "m.json"),
        (["--standard", "1", "--key", os.path.join(out, "none.pem"), "--out", out], 1, "cannot open key file"),
        (["--standard", "1", "--key", ec, "--out", out], 1, "not an RSA key"),
        (["--standard", "x1", "--key", key, "--out", out], 1, "not an unsigned decimal number"),
        (["--standard", "1", "--key", key], 2, "usage"),
        (["--standard", "--key", key, "--out", out], 2, "usage"),
        (["--manifest", "m.json", "--list-filler"], 2, "usage"),
        (["--bogus"], 2, "unexpected argument"),
    ]
    for args, code, message in runs:
        proc = subprocess.run([packer] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        err = proc.stderr.decode(errors="replace")
        expect(proc.returncode == code and message in err, "%s: exit %d, %r" % (args, proc.returncode, err))
        expect(not os.path.exists(os.path.join(out, "master.bin")), "%s wrote a master index" % args)


def main():
    mode = sys.argv[1]
    try:
        if mode == "standard":
            check_standard(sys.argv[2], sys.argv[3])
        elif mode == "keys":
            check_keys(sys.argv[3])
        else:
            {"layouts": case_layouts, "images": case_images, "empty_master": case_empty_master,
             "errors": case_errors}[mode](sys.argv[2], sys.argv[3], sys.argv[4])
    except Fault as e:
        print("FAIL: %s" % e, file=sys.stderr)
        return 1
    print("ok: %s" % mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
