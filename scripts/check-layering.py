#!/usr/bin/env python3
"""Checks the client's rooms (client/rooms.txt): a file in a room includes headers of its own
room and of the rooms listed before it, never of a room after it; every folder of client/ with
code belongs to a room; a room inside the folder of another room is listed after that room,
with only rooms of that folder between them (so the folder tree shows the order); and the
README's "Layout" section names the rooms in their order.
Test folders (tests/) are not checked. Prints each fault; exits 1 on any.

Usage: check-layering.py [PROJECT_ROOT]   (default: this script's project)
       check-layering.py --pairs [ROOT]   (lists the pairs of rooms that include each other)
       check-layering.py --self-test      (the check finds faults planted in a scratch tree)
"""
import os
import re
import shutil
import sys
import tempfile

from tree_files import tracked_files

ORDER_FILE = os.path.join("client", "rooms.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp")
# Include roots besides the including file's own folder (the build's include directories).
INCLUDE_ROOTS = ("libs", "")


def read_rooms(root):
    """The rooms, lowest first: one room a line, its path first, the rest (and the indented
    lines after it) a description."""
    rooms = []
    with open(os.path.join(root, ORDER_FILE), encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip() or line[0].isspace():
                continue
            room = line.split()[0].rstrip("/")
            if room != "libs" and not room.startswith("client/"):
                raise SystemExit(f"{ORDER_FILE}: {room} is neither libs nor a folder of client/")
            if room in rooms:
                raise SystemExit(f"{ORDER_FILE}: {room} is listed twice")
            rooms.append(room)
    return rooms


def room_of(path, rooms):
    """The deepest room holding PATH (a path from the project root, with '/'), or None."""
    best = None
    for room in rooms:
        if (path + "/").startswith(room + "/") and (best is None or len(room) > len(best)):
            best = room
    return best


def resolve(root, rel, target):
    """The project path an include names: next to the including file, then below each root."""
    candidates = [os.path.join(os.path.dirname(rel), target)]
    candidates += [os.path.join(base, target) for base in INCLUDE_ROOTS]
    for candidate in candidates:
        path = os.path.normpath(candidate).replace(os.sep, "/")
        if not path.startswith("../") and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def is_test_file(rel):
    return "/tests/" in "/" + rel


def code_files(root):
    for rel in sorted(tracked_files(root)):
        if (rel.startswith(("client/", "libs/")) and rel.endswith(SOURCE_ENDINGS)
                and not is_test_file(rel) and os.path.isfile(os.path.join(root, rel))):
            yield rel


def includes(root, rooms):
    """(file, its room, include text, included room) for each include between two rooms."""
    for rel in code_files(root):
        room = room_of(rel, rooms)
        if room is None:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            path = resolve(root, rel, target)
            target_room = room_of(path, rooms) if path else None
            if target_room is not None and target_room != room:
                yield rel, room, target, target_room


def check(root):
    rooms = read_rooms(root)
    rank = {room: i for i, room in enumerate(rooms)}
    faults = []
    if "libs" not in rank:
        faults.append(f"{ORDER_FILE} does not list libs")
    for room in rooms:
        if not os.path.isdir(os.path.join(root, room)):
            faults.append(f"{ORDER_FILE} lists {room}, which is not a folder")
    for rel in code_files(root):
        if rel.startswith("client/") and room_of(rel, rooms) is None:
            faults.append(f"{rel}: its folder is not a room of {ORDER_FILE}")
    for rel, room, target, target_room in includes(root, rooms):
        if rank[target_room] > rank[room]:
            faults.append(f"{rel}: room {room} includes {target} of room {target_room} above it")
    faults += check_folders(rooms)
    faults += check_readme(root, rooms)
    return faults


def check_folders(rooms):
    """A room inside the folder of another room is listed after that room, with only rooms of
    the same folder between them: each folder of client/ holds one run of the order."""
    rank = {room: i for i, room in enumerate(rooms)}
    faults = []
    for room in rooms:
        folder = os.path.dirname(room)
        while folder.count("/") >= 1:
            outer = room_of(folder, rooms)
            if outer is not None and rank[outer] > rank[room]:
                faults.append(f"{room}: its folder {folder} is of room {outer}, listed after it")
            elif outer is not None:
                between = [other for other in rooms[rank[outer] + 1:rank[room]]
                           if not other.startswith(outer + "/")]
                if between:
                    faults.append(f"{room}: its folder {folder} is of room {outer}, and "
                                  f"{between[0]} is listed between them")
            folder = os.path.dirname(folder)
    return faults


def check_readme(root, rooms):
    """The README's Layout section names every room, each first named after the one below it."""
    path = os.path.join(root, "README.md")
    if not os.path.isfile(path):
        return []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        return ["README.md has no Layout section"]
    section = match.group(1)
    faults, last, last_room = [], -1, None
    for room in rooms:
        at = section.find(f"`{room}/`")
        if at < 0:
            faults.append(f"README.md: the Layout section does not name `{room}/`")
            continue
        if at < last:
            faults.append(f"README.md: the Layout section names `{room}/` before `{last_room}/`")
        last, last_room = at, room
    return faults


def pairs(root):
    rooms = read_rooms(root)
    counts = {}
    for rel, room, target, target_room in includes(root, rooms):
        counts.setdefault((room, target_room), []).append(f"{rel} -> {target}")
    two_way = sorted({tuple(sorted(key)) for key in counts if key[::-1] in counts})
    for low, high in two_way:
        print(f"{low} <-> {high}: {len(counts[(low, high)])} / {len(counts[(high, low)])}")
        for side in ((low, high), (high, low)):
            if len(counts[side]) <= len(counts[side[::-1]]):
                for line in counts[side]:
                    print(f"    {line}")
    print(f"two-way pairs: {len(two_way)}")
    return 1 if two_way else 0


def self_test():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    rooms = read_rooms(src)
    low, high = rooms[1], rooms[-1]
    high_header = next(rel for rel in code_files(src)
                       if room_of(rel, rooms) == high and rel.endswith(".h"))
    plants = [
        # An upward include named from the project root, and one named relative to the file.
        (f"{low}/Planted.cpp", f'#include "{high_header}"\n',
         f"room {low} includes {high_header} of room {high} above it"),
        (f"{low}/Planted.h", '#include "' + os.path.relpath(high_header, low) + '"\n',
         f"room {low} includes"),
        ("client/planted/Loose.cpp", "int x;\n", "is not a room of"),
    ]
    failures = 0

    def scratch(tmp):
        for part in ("client", "libs", "README.md"):
            source = os.path.join(src, part)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(tmp, part),
                                ignore=shutil.ignore_patterns("tests"))
            else:
                shutil.copy(source, os.path.join(tmp, part))

    with tempfile.TemporaryDirectory() as tmp:
        scratch(tmp)
        clean = check(tmp)
        if clean:
            print(f"self-test: the unplanted copy reports {clean}")
            failures += 1
        for rel, body, expected in plants:
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(body)
            faults = check(tmp)
            if not any(fault.startswith(rel + ":") and expected in fault for fault in faults):
                print(f"self-test: planting {rel} was not reported ({faults})")
                failures += 1
            os.remove(path)
        # Tests may reach any room; a planted upward include below tests/ is no fault.
        path = os.path.join(tmp, low, "tests", "Planted_test.cpp")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(f'#include "{high_header}"\n')
        if check(tmp):
            print(f"self-test: an include in a test folder was reported ({check(tmp)})")
            failures += 1
        os.remove(path)
        # The README's Layout section must follow the order.
        readme = os.path.join(tmp, "README.md")
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        first, second = f"`{rooms[1]}/`", f"`{rooms[2]}/`"
        swapped = text.replace(first, "\0").replace(second, first).replace("\0", second)
        with open(readme, "w", encoding="utf-8") as f:
            f.write(swapped)
        if not any(f"names {second} before {first}" in fault for fault in check(tmp)):
            print(f"self-test: swapping {first} and {second} in the README was not reported")
            failures += 1
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text)
        failures += self_test_folders(tmp, rooms)
    print("self-test: " + ("ok" if failures == 0 else f"{failures} failures"))
    return 1 if failures else 0


def self_test_folders(tmp, rooms):
    """A sub-room listed below the room of its folder, or above it with another room between
    them, is reported; one listed right after it is not."""
    failures = 0
    order_path = os.path.join(tmp, ORDER_FILE)
    readme_path = os.path.join(tmp, "README.md")
    with open(order_path, encoding="utf-8") as f:
        order = f.read()
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    outer = rooms[2]
    planted = f"{outer}/planted"
    before = set(check(tmp))
    os.makedirs(os.path.join(tmp, planted))
    with open(os.path.join(tmp, planted, "Planted.h"), "w", encoding="utf-8") as f:
        f.write("#pragma once\n")

    def plant(after):
        lines = order.splitlines(keepends=True)
        at = 1 + next(i for i, line in enumerate(lines) if line.split()[:1] == [after])
        while at < len(lines) and lines[at][:1].isspace() and lines[at].strip():
            at += 1
        lines.insert(at, f"{planted}  a planted sub-room\n")
        with open(order_path, "w", encoding="utf-8") as f:
            f.write("".join(lines))
        name = f"`{outer}/`"
        with open(readme_path, "w", encoding="utf-8") as f:
            f.write(readme.replace(name, f"{name}, `{planted}/`", 1))
        return [fault for fault in check(tmp)
                if fault not in before and not fault.startswith("README.md:")]

    cases = [
        (rooms[1], f"{planted}: its folder {outer} is of room {outer}, listed after it"),
        (rooms[3], f"{planted}: its folder {outer} is of room {outer}, and {rooms[3]} is listed "
                   "between them"),
        (outer, None),
    ]
    for after, expected in cases:
        faults = plant(after)
        if faults != ([expected] if expected else []):
            print(f"self-test: {planted} listed after {after} reports {faults}, not {expected}")
            failures += 1
    with open(order_path, "w", encoding="utf-8") as f:
        f.write(order)
    with open(readme_path, "w", encoding="utf-8") as f:
        f.write(readme)
    shutil.rmtree(os.path.join(tmp, planted))
    return failures


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if len(argv) > 1 and argv[1] == "--pairs":
        return pairs(os.path.abspath(argv[2] if len(argv) > 2 else default))
    faults = check(os.path.abspath(argv[1] if len(argv) > 1 else default))
    for fault in faults:
        print(fault)
    print(f"client rooms: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
