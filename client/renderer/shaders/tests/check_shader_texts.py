#!/usr/bin/env python3
"""Reads the generated shader text tables back with Python's own base64 and zlib, compares them
with the files under glsl/ and the name list, and checks that the packer refuses include cycles
and unknown include names. Usage: check_shader_texts.py GLSL_DIR GENERATED_CPP PACKER"""
import base64
import os
import re
import subprocess
import sys
import tempfile
import zlib


def tables(cpp):
    text = open(cpp, encoding="utf-8").read()
    out = {}
    for name in ("kStoredShaderNames", "kStoredShaderTexts"):
        body = re.search(name + r"\[kStoredShaderTextCount\] = \{(.*?)\n\};", text, re.S).group(1)
        # Continuation lines of one entry end without a comma; join them.
        joined, current = [], ""
        for raw in body.split("\n"):
            raw = raw.strip()
            if not raw:
                continue
            # Base64 may hold "//": only what follows the last quote can be a comment.
            current += "".join(re.findall(r'"([^"]*)"', raw))
            rest = raw[raw.rfind('"') + 1:] if '"' in raw else raw
            if rest.split("//")[0].rstrip().endswith(","):
                joined.append(current)
                current = ""
        out[name] = joined
    return out


def main(glsl_dir, cpp, packer):
    names = [l.strip() for l in open(os.path.join(glsl_dir, "names.txt")) if l.strip() and not l.startswith("#")]
    t = tables(cpp)
    failures = 0
    decoded_names = [base64.b64decode(n).decode() for n in t["kStoredShaderNames"]]
    if decoded_names != names or len(names) != 114 or decoded_names[0] != "ALUPerf.fs":
        print("names differ from names.txt")
        failures += 1
    for i, (name, stored) in enumerate(zip(names, t["kStoredShaderTexts"])):
        path = os.path.join(glsl_dir, name)
        if os.path.isfile(path):
            want = open(path, "rb").read()
            got = zlib.decompress(base64.b64decode(stored))
            if got != want:
                print(f"text {i} {name}: decodes to other bytes")
                failures += 1
        elif stored != "":
            print(f"text {i} {name}: absent file but stored text")
            failures += 1
    # The packer refuses an include cycle and an unknown include name.
    for case, files, expected in [
        ("cycle", {"Common.inc": '#include"MathUtils.inc"\n', "MathUtils.inc": '#include "Common.inc"\n'}, "cycle"),
        ("unknown", {"Common.inc": '#include"NoSuchText.inc"\n'}, "NoSuchText.inc"),
    ]:
        with tempfile.TemporaryDirectory() as tmp:
            open(os.path.join(tmp, "names.txt"), "w").write(open(os.path.join(glsl_dir, "names.txt")).read())
            for n, body in files.items():
                open(os.path.join(tmp, n), "w").write(body)
            r = subprocess.run([sys.executable, packer, tmp, os.path.join(tmp, "out.cpp")], capture_output=True, text=True)
            if r.returncode == 0 or expected not in (r.stderr + r.stdout):
                print(f"packer accepted the {case} case: {r.returncode} {r.stderr}")
                failures += 1
            if os.path.exists(os.path.join(tmp, "out.cpp")):
                print(f"packer wrote output for the {case} case")
                failures += 1
    print(f"shader texts: {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
