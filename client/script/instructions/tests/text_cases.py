#!/usr/bin/env python3
"""Writes the text instruction tests' table: one line a case, tab-separated,

    NAME  ENV  OPCODE  ARGS  RESULTS

ENV: "-" or comma-separated settings: lang=CODE (the client's language: en, de, fr, pt), body=N
(the local player's body type, "none" for no login record), tz=ZONE, now=MS (the wall clock),
offset=MS (the login record's server time offset, taken against the monotonic clock), mono=MS
(the monotonic clock), rand=N (the next rand() value).
ARGS: "-" or space-separated values in push order: i:N an int, l:N a long, s:HEX a text's bytes.
RESULTS: "fail" (the run fails), "-" (nothing left) or the values left, bottom first.
A line "set OPCODE RANGES" instead names the codes 0..65535 the class instruction answers 1
for: comma-separated "A-B" or "A". A line "face FONT_ID FILE_GROUP SIZE PATH" names a FreeType
face of the standard content set (tools/contentpack/standard/content.py).

The expected values come from Python's own formatting, int(s, base), urllib's quote_plus, the
cp1252 codec, datetime and time.strftime, and a model of the Part's reading rule.

    text_cases.py OUT
"""
import datetime
import math
import os
import random
import struct
import sys
import time
import urllib.parse

RNG = random.Random(20261230)
LINES = []


def i(v):
    return f"i:{v}"


def l64(v):
    return f"l:{v}"


def s(text):
    data = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else bytes(text)
    return "s:" + data.hex()


def case(name, op, args, results, env="-"):
    a = " ".join(args) if args else "-"
    r = results if isinstance(results, str) else (" ".join(results) if results else "-")
    LINES.append(f"{name}\t{env}\t{op}\t{a}\t{r}")


# ---- the reading and writing rules, from the Part ----

def decode(data, p):
    b = data[p]
    n = len(data)
    if b < 0xC0:
        return b & 0x7F, 1
    if b < 0xE0:
        if p + 2 <= n:
            return ((b & 0x1F) << 6) | (data[p + 1] & 0x3F), 2
        return 0, 1
    if p + 3 <= n:
        return ((b & 0x0F) << 12) | ((data[p + 1] & 0x3F) << 6) | (data[p + 2] & 0x3F), 3
    return 0, 1


def chars(data):
    out, p = [], 0
    while p < len(data):
        c, k = decode(data, p)
        out.append((p, k, c))
        p += k
    return out


def encode(c):
    if c == 0 or c > 0xFFFF:
        return b""
    if c < 0x80:
        return bytes([c])
    if c < 0x800:
        return bytes([0xC0 | (c >> 6), 0x80 | (c & 0x3F)])
    return bytes([0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F)])


def random_bytes():
    """Bytes of every lead class, often ending in a cut sequence."""
    out = bytearray()
    for _ in range(RNG.randint(0, 12)):
        kind = RNG.randint(0, 5)
        if kind == 0:
            out.append(RNG.randint(1, 0x7F))
        elif kind == 1:
            out.append(RNG.randint(0x80, 0xBF))
        elif kind == 2:
            out += bytes([RNG.randint(0xC0, 0xDF), RNG.randint(0x80, 0xBF)])
        elif kind == 3:
            out += bytes([RNG.randint(0xE0, 0xEF), RNG.randint(0x80, 0xBF), RNG.randint(0x80, 0xBF)])
        elif kind == 4:
            out += bytes([RNG.randint(0xF0, 0xFF)] + [RNG.randint(0x80, 0xBF) for _ in range(RNG.randint(0, 3))])
        else:
            out.append(RNG.randint(0xC0, 0xFF))
    return bytes(out)


def random_text(alphabet):
    return "".join(RNG.choice(alphabet) for _ in range(RNG.randint(0, 10)))


TEXT_ALPHABET = ("abcXYZ09 <>&*-._~+%/=?é€ŠœŸ—™ÿ\u00a0\u00ad\u4e00\u0101\u2603'\"" "ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def base_digits(value, base):
    digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    m = abs(value)
    out = ""
    while True:
        out = digits[m % base] + out
        m //= base
        if m == 0:
            break
    return ("-" if value < 0 else "") + out


# ---- formatting and conversion ----

def formatting():
    case("977 x -1", 977, [s("x"), i(-1)], [s("x4294967295")])
    case("977 up to a 0 byte", 977, [s(b"ab\x00cd"), i(7)], [s("ab7")])
    case("1272 x -1", 1272, [s("x"), i(-1)], [s("x-1")])
    for value, base in [(255, 16, ), (-255, 16), (-2147483648, 2), (-2147483648, 36), (0, 7), (5, 1), (5, 37)]:
        case(f"854 {value} {base}", 854, [i(value), i(base)], [s(base_digits(value, base if 2 <= base <= 36 else 10))])
    for _ in range(1000):
        value = RNG.randint(-2**31, 2**31 - 1)
        base = RNG.randint(1, 37)
        text = base_digits(value, base if 2 <= base <= 36 else 10)
        assert int(text, base if 2 <= base <= 36 else 10) == value
        case(f"854 random {value} {base}", 854, [i(value), i(base)], [s(text)])
    values = [999, 1000, -1234, 0, 7, -2147483648, 2147483647, 1234567] + [RNG.randint(-2**31, 2**31 - 1) for _ in range(50)]
    for value in values:
        grouped = f"{value:,}"
        case(f"861 en {value}", 861, [i(value), i(1)], [s(grouped)], "lang=en")
        case(f"861 de {value}", 861, [i(value), i(1)], [s(grouped.replace(",", "."))], "lang=de")
        case(f"861 fr {value}", 861, [i(value), i(1)], [s(grouped.encode().replace(b",", b"\xa0"))], "lang=fr")
        case(f"861 plain {value}", 861, [i(value), i(0)], [s(str(value))], "lang=en")
    for value in [-1, 0, 16711680] + [RNG.randint(-2**31, 2**31 - 1) for _ in range(20)]:
        case(f"107 {value}", 107, [i(value)], [s(f"<col={value & 0xFFFFFFFF:x}>")])
    case("1266", 1266, [s("ab"), s("cd")], [s("abcd")])
    case("329 1", 329, [s("one"), s("two"), i(1)], [s("one")])
    case("329 2", 329, [s("one"), s("two"), i(2)], [s("two")])
    case("962 body 1", 962, [s("first"), s("second")], [s("second")], "body=1")
    case("962 body 0", 962, [s("first"), s("second")], [s("first")], "body=0")
    case("962 no record", 962, [s("first"), s("second")], [s("first")], "body=none")
    case("780 ab 0", 780, [s("ab"), i(0)], [s("ab?")])
    case("780 -1", 780, [s("ab"), i(-1)], "fail")
    case("780 0x10000", 780, [s("ab"), i(0x10000)], [s("ab")])
    for code in [0x41, 0xE9, 0x7FF, 0x800, 0xD800, 0xFFFF] + [RNG.randint(1, 0xFFFF) for _ in range(30)]:
        case(f"780 {code}", 780, [s("ab"), i(code)], [s(b"ab" + encode(code))])
    case("1130", 1130, [s("a<b>")], [s("a<lt>b<gt>")])
    case("1130 cut", 1130, [s(b"a\xc3")], [s("a")])
    case("1666 tags", 1666, [s("a<col=ff0000>b</col>c")], [s("abc")])
    case("1666 unclosed", 1666, [s("a<b")], [s("a")])
    case("1666 stray close", 1666, [s("a>b")], [s("ab")])
    for _ in range(200):
        data = random_bytes() if RNG.random() < 0.5 else random_text(TEXT_ALPHABET).encode()
        lowered = b"".join(encode(c + 32 if 65 <= c <= 90 else c) for _, _, c in chars(data))
        case(f"1657 random {data.hex()}", 1657, [s(data)], [s(lowered)])
    case("1151 a b&c", 1151, [s("a b&c")], [s("a+b%26c")])
    case("1151 e acute", 1151, [s("é")], [s("%E9")])
    case("1151 cjk", 1151, [s("\u4e00")], [s("%3F")])
    for _ in range(200):
        text = random_text(TEXT_ALPHABET)
        expected = urllib.parse.quote_plus(text, safe="*", encoding="cp1252", errors="replace").replace("~", "%7E")
        case(f"1151 random {text.encode().hex()}", 1151, [s(text)], [s(expected)])


# ---- the reading rule ----

def reading_rule():
    for n in range(2000):
        data = random_bytes()
        found = chars(data)
        case(f"600 random {n}", 600, [s(data)], [i(len(found))])
        start, end = RNG.randint(-2, len(found) + 2), RNG.randint(-2, len(found) + 2)
        if start < 0 or end <= 0:
            piece = b""
        else:
            offsets = [p for p, _, _ in found] + [len(data)]
            a = offsets[min(start, len(found))]
            b = offsets[min(end, len(found))]
            piece = data[a:b] if b > a else b""
        case(f"1444 random {n}", 1444, [s(data), i(start), i(end)], [s(piece)])


# ---- inspection and search ----

def edit_distance(a, b):
    rows = list(range(len(a) + 1))
    for j, cb in enumerate(b, 1):
        new = [j]
        for k, ca in enumerate(a, 1):
            new.append(min(rows[k] + 1, new[k - 1] + 1, rows[k - 1] + (ca != cb)))
        rows = new
    return rows[len(a)]


def ranges(codes):
    out, codes = [], sorted(codes)
    start = prev = codes[0]
    for c in codes[1:]:
        if c != prev + 1:
            out.append(f"{start}-{prev}")
            start = c
        prev = c
    out.append(f"{start}-{prev}")
    return ",".join(out)


def inspection():
    case("87 abc abd", 87, [s("abc"), s("abd")], [i(-1)])
    case("87 ab abc", 87, [s("ab"), s("abc")], [i(-1)])
    case("87 abc ab", 87, [s("abc"), s("ab")], [i(1)])
    case("87 equal", 87, [s("abc"), s("abc")], [i(0)])
    case("600 e acute", 600, [s("é")], [i(1)])
    case("600 lone E0", 600, [s(b"ab\xe0")], [i(3)])
    case("600 empty", 600, [s("")], [i(0)])
    for start, end, piece in [(1, 3, "el"), (3, 1, ""), (2, 100, "llo"), (-1, 3, ""), (0, 0, "")]:
        case(f"1444 hello {start} {end}", 1444, [s("hello"), i(start), i(end)], [s(piece)])
    for code, start, found in [(97, 2, 3), (97, 6, -1), (0, 0, -1), (-5, 0, -1), (97, -1, -1)]:
        case(f"1281 banana {code} {start}", 1281, [s("banana"), i(code), i(start)], [i(found)])
    case("1281 empty", 1281, [s(""), i(97), i(0)], [i(-1)])
    for needle, start, found in [("na", 0, 2), ("na", 3, 4), ("", 2, 2), ("", 100, 6), ("x", 0, -1), ("banana!", 0, -1)]:
        case(f"934 banana {needle} {start}", 934, [s("banana"), s(needle), i(start)], [i(found)])
    case("116 flaw lawn", 116, [s("flaw"), s("lawn")], [i(2)])
    case("116 empty abc", 116, [s(""), s("abc")], [i(3)])
    for _ in range(100):
        a, b = random_text(TEXT_ALPHABET), random_text(TEXT_ALPHABET)
        case(f"116 random {a.encode().hex()} {b.encode().hex()}", 116, [s(a), s(b)], [i(edit_distance(a, b))])
    for value, lower, upper in [(65, 97, 65), (97, 97, 65), (201, 201, 201), (65601, 97, 65), (-1, 65535, 65535),
                                (0x1E9, 0x1E9, 0x1E9)]:
        case(f"822 {value}", 822, [i(value)], [i(lower)])
        case(f"1601 {value}", 1601, [i(value)], [i(upper)])
    for value in [48, 57, 65, 90, 97, 122, 47, 58, 64, 91, 96, 123, 255, -1, -200, -159]:
        ch = chr(value) if 0 <= value < 128 else ""
        case(f"882 {value}", 882, [i(value)], [i(1 if ch.isalnum() else 0)])
        case(f"400 {value}", 400, [i(value)], [i(1 if ch.isalpha() else 0)])
        case(f"121 {value}", 121, [i(value)], [i(1 if ch.isdigit() else 0)])
    upper = [ord(c) for c in bytes(range(128, 160)).decode("cp1252", "ignore")]
    wide = set(range(32, 127)) | set(range(128, 160)) | set(range(161, 256)) | set(upper)
    narrow = set(range(32, 127)) | set(range(160, 256)) | {338, 339, 376, 8212, 8364}
    LINES.append(f"set 576 {ranges(wide)}")
    LINES.append(f"set 719 {ranges(narrow)}")


# ---- numbers, dates and the login record's calendar ----

def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def scale(below, above, r):
    total = (below + above + 2**31) % 2**32 - 2**31
    span = f32(float(total))
    t = f32(f32(f32(f32(span * f32(4.656613e-10)) * f32(float(r))) - f32(float(below))) * f32(0.01))
    t = f32(t + 8.0)
    if t >= 31:
        return 2**31 - 1  # beyond the int range: saturated
    return int(math.floor(2.0 ** t + 0.5))


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def base36(value):
    return "" if value == -1 else base_digits(value, 36)


def numbers():
    case("480", 480, [i(5), i(3200), i(1), i(7)], [i(5 + 3200 * 16384 + 2**28 + 7)])
    case("480 wraps", 480, [i(-1), i(-1), i(15), i(2)], [i(((-1 + (-1 << 14) + (15 << 28) + 2 + 2**31) % 2**32) - 2**31)])
    case("1136", 1136, [], [i(0)])
    case("376 below 701", 376, [i(701), i(0)], [i(256)], "rand=12345")
    case("376 above 701", 376, [i(0), i(701)], [i(256)], "rand=12345")
    case("376 zero", 376, [i(0), i(0)], [i(256)], "rand=2147483647")
    for below, above, r in [(-2**31, 0, 5), (-5000, -2**31, 2**31 - 1), (-3000, 700, 0)]:
        case(f"376 {below} {above} {r}", 376, [i(below), i(above)], [i(scale(below, above, r))], f"rand={r}")
    for _ in range(40):
        below, above, r = RNG.randint(0, 700), RNG.randint(0, 700), RNG.randint(0, 2**31 - 1)
        case(f"376 {below} {above} {r}", 376, [i(below), i(above)], [i(scale(below, above, r))], f"rand={r}")
    for value in [35, 36, -71, -1, 0, -2**63, 2**63 - 1] + [RNG.randint(-2**63, 2**63 - 1) for _ in range(50)]:
        text = base36(value)
        assert text == "" or int(text, 36) == value
        case(f"1125 {value}", 1125, [l64(value)], [s(text)])


def dates():
    for zone in ["UTC", "Asia/Tokyo", "America/New_York"]:
        os.environ["TZ"] = zone
        time.tzset()
        env = f"tz={zone},lang=en"
        for days in [0, 1, -1, 365, 9000]:
            t = days * 86400 + 1014768000
            case(f"1028 {zone} {days}", 1028, [i(days)], [s(time.strftime("%d-%b-%Y", time.localtime(t)))], env)
            case(f"1028 {zone} {days} pt", 1028, [i(days)], [s(time.strftime("%d/%m/%y", time.localtime(t)))],
                 f"tz={zone},lang=pt")
        for minutes in [0, 1, 28000000, -1440]:
            t = minutes * 60
            case(f"1012 {zone} {minutes}", 1012, [i(minutes)], [s(time.strftime("%d-%b-%Y %H:%M", time.localtime(t)))], env)
            case(f"1012 {zone} {minutes} pt", 1012, [i(minutes)],
                 [s(time.strftime("%d/%m/%y %H:%M", time.localtime(t)))], f"tz={zone},lang=pt")
        day0 = datetime.date(2002, 2, 27)
        day = datetime.date(1900, 1, 1)
        while day.year <= 2100:
            number = (day - day0).days
            case(f"435 {zone} {day}", 435, [i(day.day), i(day.month - 1), i(day.year)], [i(number)], env)
            case(f"1289 {zone} {number}", 1289, [i(number)], [i(day.day), i(day.month - 1), i(day.year)], env)
            day += datetime.timedelta(days=15)
        # The wall clock, the server's time and the monotonic clock: the day number and the year
        # are of the server's time (the offset plus the monotonic clock); 1539 reads the wall clock.
        for now, server, mono in [(1700000000123, 1700000000123, 86400000), (1700000000123, 1700259200128, 5),
                                  (1014768000000, 1014767999001, 7200000), (1735689599000, 1735689600000, 1000),
                                  (1100000000000, 1735689599999, 123456789)]:
            offset = server - mono
            clock = f"tz={zone},now={now},offset={offset},mono={mono}"
            case(f"1539 {zone} {now}", 1539, [], [i(now // 1000 // 60)], clock)
            case(f"533 {zone} {server}", 533, [], [i(trunc_div(trunc_div(server, 1000), 86400) - 11745)], clock)
            year = time.localtime(server // 1000).tm_year
            case(f"283 {zone} {server}", 283, [], [i(year)], clock)
    del os.environ["TZ"]
    time.tzset()
    case("435 day 0", 435, [i(27), i(1), i(2002)], [i(0)], "tz=UTC")
    case("1087 0", 1087, [i(0)], [i(16912800)])
    case("1087 -5", 1087, [i(-5)], [i(16912800 - 5 * 1440)])
    for year, leap in [(1500, 1), (1900, 0), (2000, 1), (-1, 1), (1582, 0), (1584, 1), (1700, 0), (4, 1), (-4, 0), (-5, 1)]:
        case(f"1422 {year}", 1422, [i(year)], [i(leap)])


def standard_faces():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "..", "..", "..", "tools", "contentpack", "standard"))
    import content  # noqa: E402
    for font_id, (group, size) in sorted(content.FONTS.items()):
        LINES.append(f"face {font_id} {group} {size} {content.FONT_FILES[group]}")


def main(argv):
    standard_faces()
    formatting()
    reading_rule()
    inspection()
    numbers()
    dates()
    text = "\n".join(LINES) + "\n"
    if len(argv) > 1:
        with open(argv[1], "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
