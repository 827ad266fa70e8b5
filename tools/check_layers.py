#!/usr/bin/env python3
"""Fails when a file includes across the layers the wrong way (docs/ARCHITECTURE.md):

  - the platform layer (platform/) includes nothing above it: not the shell, not the back end,
    not config/ (the result type that every layer returns is the platform layer's own,
    platform/result.h);
  - the shell (shell/) does not include the back end (src/);
  - src/launcher does not include src/lib/app (start-up and the command table sit above it).

An include is resolved the way the compiler finds it (beside the including file, then the include
roots of the build), so a relative path that climbs out of a folder is caught as well.

  tools/check_layers.py [ROOT]     (default: the repository this script lives in)
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
SCANNED_FOLDERS = ("platform", "shell", "src")
# The include roots of CMakeLists.txt, in the order the compiler searches them after the file's own folder.
INCLUDE_ROOTS = ("", "src", "shell/include", "shell/src")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

# (files under, may not include files under, except these files, why)
RULES = (
    ("platform/", ("shell/", "src/", "config/"), (), "the platform layer includes nothing above it"),
    ("shell/", ("src/",), (), "the shell does not include the back end"),
    ("src/launcher/", ("src/lib/app/",), (), "src/launcher does not include src/lib/app"),
)


def resolve(root, including, name):
    """The repository path of the file an include names, or None for a header outside the tree."""
    folders = [os.path.dirname(including)] + list(INCLUDE_ROOTS)
    for folder in folders:
        candidate = os.path.normpath(os.path.join(root, folder, name))
        if os.path.isfile(candidate):
            relative = os.path.relpath(candidate, root).replace(os.sep, "/")
            return None if relative.startswith("../") else relative
    return None


def source_files(root):
    for top in SCANNED_FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def violations(root):
    found = []
    for path in source_files(root):
        rules = [rule for rule in RULES if path.startswith(rule[0])]
        if not rules:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(root, path, match.group(1))
            if target is None:
                continue
            for _, forbidden, allowed, why in rules:
                if target.startswith(forbidden) and target not in allowed:
                    found.append(f'{path}:{number}: includes "{match.group(1)}" ({target}): {why}')
    return found


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    for folder in SCANNED_FOLDERS:
        if not os.path.isdir(os.path.join(root, folder)):
            print(f"check_layers: {root} has no {folder}/ folder", file=sys.stderr)
            return 2
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"check_layers: {len(found)} include(s) across the layers the wrong way", file=sys.stderr)
        return 1
    print("check_layers: every include keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
