#pragma once
// Office and OpenDocument packages are zip archives; this reads their parts in
// memory, without unpacking anything to disk. Failures are the reader's
// messages, passed on unchanged by the callers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

struct zip;

namespace orvek::documents {

// No part of a real document comes near this once unpacked; an entry that
// claims more, or turns out to hold more, is refused so that a small crafted
// file cannot make us fill memory.
inline constexpr std::uint64_t kPartSizeCap = 64ull * 1024 * 1024;

// The message for a package that lacks a part the reader needs.
inline constexpr std::string_view kNotOpenXml = "that file isn't a readable Open XML document";

// Why reading a part failed, for callers that tolerate some failures but
// not others.
enum class PartFailure { Missing, Damaged, TooLarge };

// An archive opened read-only; the file stays open until the object goes.
class Package {
 public:
  // "could not read the document: <reason>" when the file is not a zip
  // archive or cannot be read.
  static Result<Package> open(const std::filesystem::path& path);

  // Every entry name in archive order, folders (ending in "/") included.
  const std::vector<std::string>& entries() const { return entries_; }

  // The text of the first entry whose name equals `name` ignoring ASCII case:
  // a byte-order mark chooses UTF-8, UTF-16 or UTF-32 (UTF-8 without one),
  // and what cannot be decoded becomes U+FFFD. kNotOpenXml when no entry has
  // that name. `why`, when given, tells what went wrong.
  Result<std::string> read(std::string_view name, PartFailure* why = nullptr) const;

 private:
  struct Closer {
    void operator()(zip* archive) const;
  };
  std::unique_ptr<zip, Closer> archive_;
  std::vector<std::string> entries_;
};

// One-shot forms of the two operations above.
Result<std::vector<std::string>> list_package_entries(const std::filesystem::path& path);
Result<std::string> read_package_part(const std::filesystem::path& path, std::string_view name);

// Bytes of an entry as text, by the byte-order mark rule of Package::read.
std::string decode_part_text(std::string_view bytes);

}  // namespace orvek::documents
