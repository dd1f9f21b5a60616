"""The files of a project tree, for the include checks: what git tracks and the untracked files it
does not ignore, or, outside a git checkout (the checks' scratch trees), every file below the
root but the build folders. Paths are relative to the root, with '/'."""
import os
import subprocess

SKIP_DIRS = {".git", "node_modules"}


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"],
                             capture_output=True, text=True, check=True).stdout.split("\n")
        return [p for p in out if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for here, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
            found += [os.path.relpath(os.path.join(here, f), root).replace(os.sep, "/")
                      for f in files]
        return found
