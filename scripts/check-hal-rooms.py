#!/usr/bin/env python3
"""Checks the render HAL's rooms: no source file directly in libs/hal/render/OGL, no room
including a header of a room above it, and no file outside libs/hal/ including a HAL header
that libs/hal/render/OGL/rooms.txt does not publish (test programs may also use the HAL's test
helpers in libs/hal/render/OGL/tests/). Prints each fault; exits 1 on any.

Usage: check-hal-rooms.py [PROJECT_ROOT]   (default: this script's project)
       check-hal-rooms.py --self-test      (the check finds faults planted in a scratch tree)
"""
import os
import re
import shutil
import sys
import tempfile

from tree_files import tracked_files

HAL = os.path.join("libs", "hal", "render", "OGL")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_ENDINGS = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp")


def read_rooms(root):
    rooms, published, section = [], set(), None
    with open(os.path.join(root, HAL, "rooms.txt"), encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("rooms:"):
                rooms = line[len("rooms:"):].split()
                section = None
            elif line == "published:":
                section = "published"
            elif section == "published":
                published.add(line)
            else:
                raise SystemExit(f"rooms.txt: cannot read line: {raw.rstrip()}")
    return rooms, published


def check(root):
    rooms, published = read_rooms(root)
    rank = {room: i for i, room in enumerate(rooms)}
    faults = []
    hal_prefix = HAL + os.sep
    for rel in published:
        if not os.path.isfile(os.path.join(root, HAL, rel)):
            faults.append(f"rooms.txt publishes {rel}, which does not exist")
    for rel in sorted(tracked_files(root)):
        if not rel.endswith(SOURCE_ENDINGS) or not os.path.isfile(os.path.join(root, rel)):
            continue
        inside = rel.startswith(hal_prefix)
        parts = rel[len(hal_prefix):].split(os.sep) if inside else []
        if inside and len(parts) == 1:
            faults.append(f"{rel}: source file directly in {HAL}; it belongs in a room")
            continue
        room = parts[0] if inside else None
        if inside and room != "tests" and room not in rank:
            faults.append(f"{rel}: {room}/ is not a room of rooms.txt")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if inside and not target.startswith("hal/"):
                # A HAL header named relative to the including file.
                local = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                if local.startswith(hal_prefix) and os.path.isfile(os.path.join(root, local)):
                    target = "hal/render/OGL/" + local[len(hal_prefix):].replace(os.sep, "/")
            if not target.startswith("hal/render/OGL/"):
                continue
            name = target[len("hal/render/OGL/"):]
            target_room = name.split("/", 1)[0] if "/" in name else None
            if target_room is None:
                faults.append(f"{rel}: includes {target}, which names no room")
            elif not inside:
                # Test programs may use the HAL's own test helpers.
                test_helper = target_room == "tests" and "/tests/" in "/" + rel
                if name not in published and not test_helper:
                    faults.append(f"{rel}: includes {target}, which the HAL does not publish")
            elif room != "tests" and target_room in rank and rank[target_room] > rank[room]:
                faults.append(f"{rel}: room {room} includes {target} of room {target_room} above it")
    return faults


def self_test():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    plants = [
        ("libs/hal/render/OGL/caches/Planted.h", '#include "hal/render/OGL/device/GLApi.h"\n',
         "room caches includes hal/render/OGL/device/GLApi.h of room device above it"),
        ("libs/hal/render/OGL/Loose.cpp", "int x;\n", "source file directly in"),
        ("client/Planted.cpp", '#include "hal/render/OGL/caches/SmallList.h"\n',
         "which the HAL does not publish"),
        ("client/Helper.cpp", '#include "hal/render/OGL/tests/HalTestSupport.h"\n',
         "which the HAL does not publish"),
        ("libs/hal/render/OGL/device/Planted.cpp", '#include "../commands/HalGlobals.h"\n',
         "room device includes hal/render/OGL/commands/HalGlobals.h"),
    ]
    failures = 0
    for rel, body, expected in plants:
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(os.path.join(src, HAL), os.path.join(tmp, HAL))
            os.makedirs(os.path.dirname(os.path.join(tmp, rel)), exist_ok=True)
            with open(os.path.join(tmp, rel), "w", encoding="utf-8") as f:
                f.write(body)
            faults = check(tmp)
            if not any(expected in fault for fault in faults):
                print(f"self-test: planting {rel} was not reported ({faults})")
                failures += 1
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(os.path.join(src, HAL), os.path.join(tmp, HAL))
            clean = check(tmp)
            if clean:
                print(f"self-test: the unplanted HAL copy reports {clean}")
                failures += 1
    print("self-test: " + ("ok" if failures == 0 else f"{failures} failures"))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    print(f"HAL rooms: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
