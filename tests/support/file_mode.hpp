#pragma once
// The permission bits of a path, the set-id and sticky bits included, so a
// test that expects 0600 also sees one of those set; 0 when it has none.
#include <sys/stat.h>

#include <filesystem>

namespace orvek::test {

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace orvek::test
