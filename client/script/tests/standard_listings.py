"""The assembler's listing of every script of the standard content set, each after a line
"=== GROUP": what the client's decoder must make of the set's archive-12 files.
    standard_listings.py SCRIPTASM_PY"""

import os
import sys

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[1])))
sys.path.insert(0, os.path.join(TOOLS, "scriptasm"))
sys.path.insert(0, os.path.join(TOOLS, "contentpack", "standard"))
import content  # noqa: E402
import scriptasm  # noqa: E402

for g in content.SCRIPTS:
    print(f"=== {g['id']}")
    sys.stdout.write(scriptasm.listing(g["files"][0]["value"], definitions=False))
