#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvek::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

  // Writes a file below the folder, creating parent folders.
  std::filesystem::path write(std::string_view rel, std::string_view contents) const;
  std::string read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace orvek::test
