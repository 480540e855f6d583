#!/usr/bin/env python3
"""Tests of scripts/check-includes on a small tree of its own: an include that
climbs a layer or crosses between rooms fails with the file, the line and the
rule; allowed ones, test-only allowances and generated headers pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes")

TABLE = """\
base:
process:            base
app:                process base/only.hpp   # a single header of a room
app tests:          test_support
tests of every room: test_support
test_support:       base
"""


class CheckIncludes(unittest.TestCase):
    def run_check(self, files, table=TABLE, whole_tree=False):
        with tempfile.TemporaryDirectory() as root:
            for name, text in {**files, "edges.txt": table}.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            sources = [] if whole_tree else [n for n in files if n.endswith((".cpp", ".hpp"))]
            done = subprocess.run([sys.executable, CHECK, "--root", root, "--table",
                                   os.path.join(root, "edges.txt"), *sources],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_allowed_includes_pass(self):
        status, out = self.run_check({
            "base/a.hpp": "#pragma once\n",
            "base/only.hpp": "#pragma once\n",
            "process/p.cpp": '#include "base/a.hpp"\n#include <vector>\n',
            "app/main.cpp": '#include "process/p.hpp"\n#include "base/only.hpp"\n'
                            '#include "registry.inc"\n',
            "app/main_test.cpp": '#include "test_support/helpers.hpp"\n',
        })
        self.assertEqual(status, 0, out)

    def test_a_climbing_include_names_file_line_and_rule(self):
        status, out = self.run_check({
            "base/a.hpp": '#pragma once\n\n#include "process/p.hpp"\n',
        })
        self.assertEqual(status, 1, out)
        self.assertIn('base/a.hpp:3: includes "process/p.hpp": room \'base\' may not include '
                      "'process' (rule 'base' in edges.txt)", out)

    def test_a_single_header_does_not_open_its_room(self):
        status, out = self.run_check({"app/x.cpp": '#include "base/a.hpp"\n'})
        self.assertEqual(status, 1, out)
        self.assertIn("app/x.cpp:1:", out)

    def test_test_allowances_reach_test_files_only(self):
        status, out = self.run_check({"app/x.cpp": '#include "test_support/helpers.hpp"\n'})
        self.assertEqual(status, 1, out)
        status, out = self.run_check({"process/p_test.cpp": '#include "test_support/h.hpp"\n'})
        self.assertEqual(status, 0, out)

    def test_a_rule_no_include_uses_is_named_on_the_whole_tree(self):
        tree = {
            "base/a.hpp": "#pragma once\n",
            "base/only.hpp": "#pragma once\n",
            "test_support/h.hpp": '#include "base/a.hpp"\n',
            # app uses process and its test uses test_support; nothing uses
            # base/only.hpp, which app's rule allows.
            "process/p.hpp": '#include "base/a.hpp"\n',
            "app/main.cpp": '#include "process/p.hpp"\n',
            "app/main_test.cpp": '#include "test_support/h.hpp"\n',
        }
        status, out = self.run_check(tree, whole_tree=True)
        self.assertEqual(status, 1, out)
        self.assertEqual(out, "edges.txt:3: rule 'app' allows 'base/only.hpp', which no include "
                              "uses\ncheck-includes: 1 rule(s) allow what no include uses\n")
        # Checking chosen files says nothing of the rules they do not use.
        status, out = self.run_check(tree)
        self.assertEqual(status, 0, out)

    def test_a_folder_that_is_no_room_is_reported(self):
        status, out = self.run_check({"elsewhere/x.cpp": "int x;\n"})
        self.assertEqual(status, 1, out)
        self.assertIn("elsewhere/x.cpp: its folder 'elsewhere' is not a room of edges.txt", out)

    def test_a_room_listed_twice_is_refused(self):
        status, out = self.run_check({"base/a.hpp": ""}, table="base:\nbase:\n")
        self.assertNotEqual(status, 0)
        self.assertIn("room 'base' is listed twice", out)


if __name__ == "__main__":
    unittest.main()
