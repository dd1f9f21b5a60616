#!/usr/bin/env python3
"""Groups each target's sources into batches that compile as one translation unit.

Input (argv[1]): one line per target, "<target>\t<batch size>\t<source>|<source>|...".
Output (argv[2]): one line per batch, "<target>\t<source>|<source>|...".

Two sources of a target share a batch only when they define no namespace-scope name alike
(function, variable, type, alias or macro at the start of a line, where this tree's file-local
helpers stand): such names would clash, or one file's helper would win another file's call. The
scan over-approximates; a clash it misses is listed in cmake/unity-alone.txt."""
import os
import re
import sys

SKIP_FIRST = {"return", "if", "else", "for", "while", "switch", "case", "default", "do", "namespace",
              "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "extern", "friend",
              "typedef", "public", "private", "protected", "template", "delete", "goto", "throw"}
TYPE_RE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+"
                     r"(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)\b(?!\s*;)")
ALIAS_RE = re.compile(r"^using\s+([A-Za-z_]\w*)\s*=")
MACRO_RE = re.compile(r"^#\s*define\s+([A-Za-z_]\w*)")
# A declarator at the start of a line: the last plain identifier before "(", "=", "{" or "[".
DECL_RE = re.compile(r"^[A-Za-z_][\w:<>,\s\*&]*?[\s\*&>]([A-Za-z_]\w*)\s*(\(|=|\{|\[)")
NAMESPACE_RE = re.compile(r"^namespace\s+(testing|std|gtest)\b")


def names_of(path):
    """The namespace-scope names a source defines (over-approximated)."""
    names = set()
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return names
    for line in text.split("\n"):
        if not line or line[0] in " \t}/*":
            continue
        # A table file included into the source's own scope defines names there too.
        inc = re.match(r'#\s*include\s+"([^"]+\.inc)"', line)
        if inc:
            names |= names_of(os.path.join(os.path.dirname(path), inc.group(1)))
            continue
        for regex in (TYPE_RE, ALIAS_RE, MACRO_RE, NAMESPACE_RE):
            m = regex.match(line)
            if m:
                names.add(m.group(1))
                break
        else:
            first = re.match(r"[A-Za-z_]\w*", line)
            if not first or first.group(0) in SKIP_FIRST:
                continue
            m = DECL_RE.match(line)
            # Out-of-class member definitions ("Type::Name(") belong to their class.
            if m and m.group(1) != "operator" and not line[: m.start(1)].rstrip().endswith("::"):
                names.add(m.group(1))
    return names


def batches_of(sources, size):
    """First-fit batches of at most size sources, none two of which share a name."""
    batches = []
    for src in sources:
        own = names_of(src)
        for batch in batches:
            if len(batch[0]) < size and not (batch[1] & own):
                batch[0].append(src)
                batch[1].update(own)
                break
        else:
            batches.append(([src], set(own)))
    return [b[0] for b in batches]


def self_test():
    """Planted sources: which may share a batch."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        files = {
            "a.cpp": "namespace {\nint Helper(int x)\n{\n    return x;\n}\n}\n",
            "b.cpp": "namespace {\nlong Helper(long x) { return x; }\n}\n",
            "c.cpp": "void Widget::Helper(int x)\n{\n}\nstruct Local {\n};\n",
            "d.cpp": "namespace {\n#include \"table.inc\"\n}\n",
            "table.inc": "struct Local {\n    int v;\n};\n",
            "e.cpp": "class Forward;\nconstexpr int kSize = 3;\nbool operator==(const A&, const A&);\n",
            "f.cpp": "constexpr int kSize = 4;\n",
            "g.cpp": "namespace testing {\n}\n",
            "h.cpp": "#define CHECK_ROW(x) x\n",
            "i.cpp": "#define CHECK_ROW(x) (x)\n",
        }
        for name, text in files.items():
            with open(os.path.join(tmp, name), "w", encoding="utf-8") as f:
                f.write(text)
        p = lambda n: os.path.join(tmp, n)
        checks = [
            (names_of(p("a.cpp")), {"Helper"}),
            (names_of(p("c.cpp")), {"Local"}),  # a member definition is its class's
            (names_of(p("d.cpp")), {"Local"}),  # the included table's names count
            (names_of(p("e.cpp")), {"kSize"}),  # no forward declaration, no operator
            (names_of(p("g.cpp")), {"testing"}),
            (names_of(p("h.cpp")), {"CHECK_ROW"}),
        ]
        failed = [(got, want) for got, want in checks if got != want]
        batches = batches_of([p(n) for n in ("a.cpp", "b.cpp", "c.cpp", "d.cpp", "e.cpp", "f.cpp",
                                             "g.cpp", "h.cpp", "i.cpp")], 8)
        together = {frozenset(os.path.basename(s) for s in b) for b in batches}
        for x, y in (("a.cpp", "b.cpp"), ("c.cpp", "d.cpp"), ("e.cpp", "f.cpp"), ("h.cpp", "i.cpp")):
            if any(x in b and y in b for b in together):
                failed.append(("shared a batch", x + " " + y))
        if sum(len(b) for b in batches) != 9 or max(len(b) for b in batches) > 8:
            failed.append(("batch sizes", [len(b) for b in batches]))
        small = batches_of([p(n) for n in ("a.cpp", "c.cpp", "e.cpp", "g.cpp")], 2)
        if [len(b) for b in small] != [2, 2]:
            failed.append(("batch limit", [len(b) for b in small]))
    for got, want in failed:
        print("unity_batches self-test: got %s, want %s" % (got, want))
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    out = []
    for line in open(sys.argv[1], encoding="utf-8"):
        line = line.rstrip("\n")
        if not line:
            continue
        target, size, sources = line.split("\t")
        for batch in batches_of(sources.split("|"), int(size)):
            out.append("%s\t%s" % (target, "|".join(batch)))
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
