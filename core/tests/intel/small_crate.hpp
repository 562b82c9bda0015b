#pragma once
// A git working tree holding a small Rust crate the index tests build on:
// lib.rs declares module a and a helper; a.rs imports a::b's Thing and calls
// the helper; a/b.rs defines Thing; empty.rs has no symbols.
#include "support/temp_dir.hpp"

namespace orvek::test {

inline void write_small_crate(TempDir& dir) {
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  dir.write("src/lib.rs", "pub mod a;\npub fn helper() {}\n");
  dir.write("src/a.rs", "use crate::a::b::Thing;\npub fn run() { helper(); }\n");
  dir.write("src/a/b.rs", "pub struct Thing;\n");
  dir.write("src/empty.rs", "// nothing\n");
}

}  // namespace orvek::test
