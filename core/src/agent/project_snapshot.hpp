#pragma once
// Two read-only looks at the project folder taken while a run decides whether
// it may finish: a one-line note of what stands at the top, and a bounded walk
// that counts files and finds the newest modification time.
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvek::agent {

// "Checked for you: the project directory …" — the top-level names (the
// project state folder left out), sorted by bytes, at most 15 of them.
std::string project_snapshot(const std::filesystem::path& project_root);

// Counts the files under `dir` and raises `newest_mtime` (whole seconds since
// 1970) to the latest modification time seen. Reads folders down to depth 4,
// skips hidden entries, "target" and "node_modules", and never follows links.
// What cannot be read is skipped. Call with depth 0 and both counters at 0.
void walk_project_tree(const std::filesystem::path& dir, std::uint32_t depth, std::uint64_t& file_count,
                       std::uint64_t& newest_mtime);

}  // namespace orvek::agent
