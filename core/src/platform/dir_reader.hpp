#pragma once
// Reading folders entry by entry without following links, each sub-folder
// opened relative to its parent's handle. Used where whole trees are listed
// and the per-entry cost of full-path look-ups would dominate. Entries come
// from the system in large batches (one getdents64 call fills a 64 KiB
// buffer, a few hundred entries), so a folder costs a system call or two.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

enum class EntryKind { File, Directory, Symlink, Other };

struct DirEntry {
  std::string_view name;  // valid until the next call to next() (or the reader's end)
  EntryKind kind = EntryKind::Other;
};

class DirReader {
 public:
  DirReader() = default;
  DirReader(DirReader&& other) noexcept;
  DirReader& operator=(DirReader&& other) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;
  ~DirReader();

  // The error texts name the path and the system's reason.
  static Result<DirReader> open(const std::filesystem::path& dir);
  // Opens a sub-folder by name; refuses to follow a link put there meanwhile.
  Result<DirReader> open_child(std::string_view name) const;
  // Lists the folder already open as `fd`, which the reader then owns.
  static DirReader adopt(int fd);

  // The next entry other than "." and ".."; nullopt at the end. A read error
  // ends the listing and is left in `error` (an errno value, else 0).
  std::optional<DirEntry> next(int& error);

  // The open folder, for looking at its entries by name (-1 once moved from).
  int handle() const { return fd_; }

 private:
  static constexpr std::size_t kBatchBytes = 64 * 1024;
  explicit DirReader(int fd);
  int fd_ = -1;
  std::unique_ptr<char[]> batch_;  // the last batch the system handed over; made at the first read
  std::size_t filled_ = 0;         // bytes of it in use
  std::size_t at_ = 0;             // offset of the next record
  bool ended_ = false;
};

}  // namespace orvek::platform
