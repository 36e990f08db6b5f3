#!/usr/bin/env python3
"""scripts/check-includes on small trees made here: one that keeps to its layers, and one fault
added to it at a time."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                       "check-includes")

DOC = """# layers
```include-layers
profile   qlm/
platform  platform/
posix     platform/posix/
core      core/
views     views/
app       app/
```
```include-allowed
posix -> platform
core  -> platform profile
views -> core platform
app   -> views core platform
```
```include-debts
views-read-app: views -> app/state.h  # a comment
```
```platform-allowed
platform
posix
```
```platform-debts
app-time: app/clock.cpp
```
"""

TREE = {
    "platform/fs.h": "#pragma once\n",
    "platform/posix/fs.cpp": '#include "platform/fs.h"\n#include <unistd.h>\n',
    "core/json.h": '#pragma once\n#include "platform/fs.h"\n#include "qlm/profile.h"\n',
    "core/json.cpp": '#include "json.h"\n#include "stb_image.h"\n',
    "views/home.cpp": '#include "core/json.h"\n#include "app/state.h"\n',
    "app/state.h": '#pragma once\n#include "views/home.h"\n',
    "views/home.h": "#pragma once\n",
    "app/clock.cpp": "#ifdef _WIN32\n#endif\n",
    "README.txt": '#include "app/state.h"\n',  # not a source
}


def run_checker(tree, doc=DOC):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        doc_path = os.path.join(root, "layers.md")
        with open(doc_path, "w") as out:
            out.write(doc)
        result = subprocess.run([sys.executable, CHECKER, "--root", root, "--doc", doc_path,
                                 "--debts"], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


class CheckIncludesTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_its_layers_passes_and_counts_its_debts(self):
        rc, out = run_checker(TREE)
        self.assertEqual(rc, 0, out)
        self.assertIn("debt views-read-app: views -> app/state.h: includes 1", out)
        self.assertIn("debt app-time: app/clock.cpp: lines 1", out)
        self.assertIn("2 debts open", out)

    def test_each_fault_fails_with_one_line_naming_it(self):
        cases = [
            # A lower layer reaching up, found through the folder of the including file too.
            ("edge up", {"core/json.cpp": '#include "json.h"\n#include "views/home.h"\n'},
             'core/json.cpp:2: #include "views/home.h": core -> views is not an allowed edge'),
            ("backend from above", {"core/json.cpp": '#include "platform/posix/fs.cpp"\n'},
             "core -> posix is not an allowed edge"),
            # The debt is for one header of app, not for all of it.
            ("beside a debt", {"views/home.cpp": '#include "app/state.h"\n#include "app/other.h"\n',
                               "app/other.h": ""},
             '#include "app/other.h": views -> app is not an allowed edge'),
            ("stale debt", {"views/home.cpp": '#include "core/json.h"\n'},
             "layers.md:17: debt views-read-app (views -> app/state.h) no longer occurs"),
            ("system test outside platform", {"views/home.h": "#if defined(__linux__)\n#endif\n"},
             "views/home.h:1: #if defined(__linux__): views -> operating system"),
            ("system header outside platform", {"core/json.cpp": "#include <windows.h>\n"},
             "core/json.cpp:1: #include <windows.h>: core -> operating system"),
            ("stale platform debt", {"app/clock.cpp": "int now();\n"},
             "debt app-time (app/clock.cpp) no longer tests the operating system"),
            ("file in no layer", {"game/client.cpp": ""}, "game/client.cpp: in no layer"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                rc, out = run_checker({**TREE, **change})
                self.assertEqual(rc, 1, out)
                self.assertIn(expected, out)
                faults = [line for line in out.splitlines() if not line.startswith("debt ")]
                self.assertEqual(len(faults), 1, out)

    def test_a_document_the_check_cannot_follow_is_refused(self):
        cases = [
            ("unknown layer", DOC.replace("views -> core platform", "views -> core platfrom"),
             "no layer named platfrom"),
            ("missing block", DOC.replace("```platform-debts", "```text"),
             "no platform-debts block"),
            ("debt without a name", DOC.replace("views-read-app: ", ""), "expected 'name: ...'"),
            # The target itself must be free of cycles; only debts may close one.
            ("cycle in the target", DOC.replace("core  -> platform profile", "core  -> app platform"),
             "the allowed edges close a cycle: app -> core -> app"),
        ]
        for name, doc, expected in cases:
            with self.subTest(name):
                rc, out = run_checker(TREE, doc)
                self.assertEqual(rc, 2, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
