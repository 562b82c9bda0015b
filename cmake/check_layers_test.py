#!/usr/bin/env python3
"""The layering check, run on small trees it plants in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


class CheckLayersTest(unittest.TestCase):
    def run_checker(self, areas, files):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "src")
            for rel, text in files.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            areas_file = os.path.join(tmp, "areas.txt")
            with open(areas_file, "w", encoding="utf-8") as f:
                f.write(areas)
            return subprocess.run([sys.executable, CHECKER, areas_file, root], capture_output=True, text=True)

    AREAS = "base:\nprotocol: base\nagent: protocol\ntools: protocol\n"

    def test_downward_and_transitive_includes_pass(self):
        done = self.run_checker(self.AREAS, {
            "base/a.hpp": "#pragma once\n#include <string>\n",
            "protocol/p.hpp": '#include "base/a.hpp"\n',
            "agent/run.cpp": '#include "agent/run.hpp"\n#include "protocol/p.hpp"\n#include "base/a.hpp"\n',
            "tools/t.cpp": '#include "nlohmann/json.hpp"\n#include <tree_sitter/api.h>\n',
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_backward_include_is_reported_with_its_place(self):
        done = self.run_checker(self.AREAS, {
            "protocol/p.hpp": '#pragma once\n\n#include "agent/run.hpp"\n',
            "agent/run.hpp": "#pragma once\n",
        })
        self.assertEqual(done.returncode, 1)
        self.assertIn("protocol/p.hpp:3: area 'protocol' includes 'agent/'", done.stderr)

    def test_sideways_include_between_unrelated_areas_is_reported(self):
        done = self.run_checker(self.AREAS, {
            "tools/t.cpp": '#  include "agent/run.hpp"\n',
            "agent/run.hpp": "",
        })
        self.assertEqual(done.returncode, 1)
        self.assertIn("tools/t.cpp:1: area 'tools' includes 'agent/'", done.stderr)

    def test_undeclared_folder_and_cycle_are_reported(self):
        done = self.run_checker(self.AREAS, {"stray/x.cpp": ""})
        self.assertEqual(done.returncode, 1)
        self.assertIn("stray/: folder is not a declared area", done.stderr)

        done = self.run_checker("base: agent\nagent: base\n", {"base/a.hpp": ""})
        self.assertEqual(done.returncode, 1)
        self.assertIn("cycle", done.stderr)


if __name__ == "__main__":
    unittest.main()
