#pragma once
// Finding the image's entry for each file a walk meets. A walk meets a
// folder's files together but in the order the system lists them, and the
// keys of one folder form one run of the image's sorted table (with the keys
// of its sub-folders among them). The finder keeps the run of the folder it
// is in and, once the folder has shown enough files to pay for it, a small
// table of the run's own file names, so that a file costs a hash and one
// comparison instead of a binary search over whole paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intel/index_store.hpp"

namespace orvek::intel {

class FolderEntryFinder {
 public:
  explicit FolderEntryFinder(const IndexView& view) : view_(&view) {}

  // The entry whose key is `key` (a normalized relative path), as
  // IndexView::find_entry finds it.
  std::optional<std::size_t> find(std::string_view key);

 private:
  void enter(std::string_view prefix);
  void hash_names();

  const IndexView* view_;
  bool known_ = false;
  std::string prefix_;  // the folder's key and "/", "" for the root
  std::string past_;    // the first text after every key that begins so
  std::size_t from_ = 0, to_ = 0;
  std::size_t looked_up_ = 0;  // in this run since it was entered
  bool hashed_ = false;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // the largest value where none
  };
  std::vector<Slot> slots_;  // open addressing, a power of two long
};

}  // namespace orvek::intel
