"""Writes a Rust work tree of FOLDERS folders of 100 files for the comparison
scripts: each folder a module (mod.rs) of 99 items, each item importing the
same item of the next folder and calling a helper of its neighbour, so the
dependency graph has about two edges per file.

Usage: generated_project.py ROOT FOLDERS
"""
import os
import sys

root = sys.argv[1]
folders = int(sys.argv[2])
os.makedirs(os.path.join(root, ".git"))
src = os.path.join(root, "src")
os.makedirs(src)
with open(os.path.join(src, "lib.rs"), "w") as out:
    for d in range(folders):
        out.write("pub mod mod%d;\n" % d)
for d in range(folders):
    sub = os.path.join(src, "mod%d" % d)
    os.makedirs(sub)
    with open(os.path.join(sub, "mod.rs"), "w") as out:
        for f in range(99):
            out.write("pub mod item%d;\n" % f)
    for f in range(99):
        with open(os.path.join(sub, "item%d.rs" % f), "w") as out:
            out.write("use crate::mod%d::item%d;\n\n" % ((d + 1) % folders, f))
            out.write("/// Counts the steps of item %d in module %d.\n" % (f, d))
            out.write("pub struct Item%dState {\n    count: u32,\n}\n\n" % f)
            out.write("impl Item%dState {\n" % f)
            out.write("    pub fn step(&mut self) -> u32 {\n")
            out.write("        self.count += 1;\n")
            out.write("        helper_%d_%d(self.count)\n    }\n}\n\n" % ((f + 1) % 99, d))
            out.write("pub fn helper_%d_%d(x: u32) -> u32 {\n    x * 2 + %d\n}\n" % (f, d, f))
