#!/usr/bin/env python3
"""tools/check_layers.py against a copy of the tree with one wrong include added: each rule fails
with the file, the line and the include named; the includes the layers may make still pass."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(SOURCE, "tools", "check_layers.py")

# (file the include is added to, the include, whether the check must fail)
CASES = (
    ("platform/paths.h", '#include "launcher/process/process_state.h"', True),
    ("platform/files_posix.cpp", '#include "shell/app_handle.h"', True),
    ("platform/process.h", "#include <shell/context.h>", True),
    ("platform/environment.cpp", '#include "config/app_context.h"', True),
    ("platform/thread.h", '#include "../src/lib/app/args.h"', True),
    ("platform/paths.cpp", '#include "lib/archive/zip/crc32.h"', True),
    ("shell/src/bridge.cpp", '#include "lib/app/dispatcher.h"', True),
    ("shell/include/shell/app.h", '#include "launcher/process/process_state.h"', True),
    ("shell/src/services/fs_service.cpp", '#include "../../../src/launcher/text/json_text.h"', True),
    ("src/launcher/game/game_actions.cpp", '#include "lib/app/dispatcher.h"', True),
    ("src/launcher/text/json_text.h", '#include "../../lib/app/restart.h"', True),
    # What the layers may include.
    ("platform/files.cpp", '#include "platform/result.h"', False),
    ("platform/files.cpp", "#include <vector>", False),
    ("shell/src/bridge.cpp", '#include "platform/process.h"', False),
    ("src/launcher/game/game_probe.cpp", '#include "lib/archive/extraction.h"', False),
    ("src/lib/archive/extraction.cpp", '#include "lib/app/args.h"', False),
    ("src/lib/app/main.cpp", '#include "config/app_context.h"', False),
)


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class CheckLayersTest(unittest.TestCase):
    def copy_tree(self):
        work = tempfile.mkdtemp(prefix="check_layers_")
        self.addCleanup(shutil.rmtree, work)
        root = os.path.join(work, "tree")
        for folder in ("platform", "shell", "src", "config"):
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(root, folder))
        return root

    def test_the_tree_as_it_stands_passes(self):
        result = run_check(self.copy_tree())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_one_added_include(self):
        for path, include, must_fail in CASES:
            with self.subTest(path=path, include=include):
                root = self.copy_tree()
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    lines = f.read().splitlines(keepends=True)
                lines.insert(1, include + "\n")
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.writelines(lines)
                result = run_check(root)
                if must_fail:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertEqual(result.stdout.splitlines()[0].split(": includes ")[0], f"{path}:2",
                                     result.stdout)
                    self.assertIn(include.split(None, 1)[1][1:-1], result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_root_without_the_layers_is_an_error(self):
        result = run_check(tempfile.gettempdir() + "/check_layers_no_such_tree")
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()
