#pragma once
// The committed documents made once by real office programs.
#include <filesystem>

namespace orvek::test {

inline std::filesystem::path document_fixture(const char* name) {
  return std::filesystem::path(ORVEK_SOURCE_DIR) / "core/tests/documents/fixtures" / name;
}

}  // namespace orvek::test
