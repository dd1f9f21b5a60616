#!/usr/bin/env python3
"""Test programs hold several test files each, so a class that two test files or test helper
headers define outside an anonymous namespace under one name is one class to the linker: the
program runs whichever definition the linker kept. Lists such names; exits 1 if there are any.

  check-test-types.py ROOT        checks the tree's tests/ folders
  check-test-types.py --self-test checks the scan on planted cases
"""
import collections
import re
import subprocess
import sys

DEFINITION = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(?:class|struct)\s+(\w+)(?:\s+final)?\s*(?::[^;{()]*)?\{', re.M)
ANONYMOUS = re.compile(r'namespace\s*\{')


def outside_anonymous_namespaces(text):
    """The text with every anonymous namespace's body cut out."""
    kept, i = [], 0
    while True:
        m = ANONYMOUS.search(text, i)
        if not m:
            kept.append(text[i:])
            return ''.join(kept)
        kept.append(text[i:m.start()])
        j, depth = m.end(), 1
        while depth and j < len(text):
            depth += {'{': 1, '}': -1}.get(text[j], 0)
            j += 1
        i = j


def strip_comments(text):
    """The text without comments and without the contents of string and character literals
    (whose braces would upset the namespace scan)."""
    text = re.sub(r'R"([^(\s]*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'/\*.*?\*/|//[^\n]*|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: '' if m.group(0)[0] == '/' else m.group(0)[0] * 2, text, flags=re.S)
    return text


def clashes(files):
    """{name: [files]} for the names that more than one file defines."""
    owners = collections.defaultdict(set)
    for name, text in files.items():
        for m in DEFINITION.finditer(outside_anonymous_namespaces(strip_comments(text))):
            owners[m.group(1)].add(name)
    return {n: sorted(f) for n, f in owners.items() if len(f) > 1}


def self_test():
    cases = {
        'a_test.cpp': 'namespace mrv {\nclass Access {\n};\nnamespace {\nstruct Local {};\n}\n}',
        'b_test.cpp': 'namespace mrv {\nnamespace {\nstruct Local {};\n}\nclass Access : public Base {\n};\n}',
        'c.h': '// struct Access {\n/* class Access { */\nstruct Other final {\n};',
        # Braces in literals do not end an anonymous namespace.
        'd_test.cpp': 'namespace {\nconst char* a = "}";\nchar b = \'}\';\nconst char* c = R"x(}")x";\nstruct Case {};\n}',
        'e_test.cpp': 'namespace {\nstruct Case {};\n}',
    }
    found = clashes(cases)
    assert found == {'Access': ['a_test.cpp', 'b_test.cpp']}, found
    print('self-test passed')
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    root = argv[1]
    listed = subprocess.run(['git', '-C', root, 'ls-files', '*/tests/*.h', '*/tests/*.cpp'],
                            capture_output=True, text=True, check=True).stdout.split()
    files = {}
    for name in listed:
        with open(f'{root}/{name}', encoding='utf-8', errors='replace') as f:
            files[name] = f.read()
    found = clashes(files)
    for name, owners in sorted(found.items()):
        print(f'{name}: defined outside an anonymous namespace in {", ".join(owners)}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
