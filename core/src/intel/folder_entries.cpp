#include "intel/folder_entries.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>

namespace orvek::intel {

namespace {

constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// A run's names are hashed once it has had one look-up for every this many
// of its entries: a folder with few files met among many keys of its
// sub-folders is searched instead, and a table is made only where enough
// look-ups share its cost.
constexpr std::size_t kEntriesPerLookUp = 16;

std::uint32_t name_hash(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

}  // namespace

std::optional<std::size_t> FolderEntryFinder::find(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view prefix = slash == std::string_view::npos ? std::string_view() : key.substr(0, slash + 1);
  if (!known_ || prefix != prefix_) enter(prefix);
  const std::string_view name = key.substr(prefix.size());
  if (!hashed_ && ++looked_up_ * kEntriesPerLookUp >= to_ - from_ && to_ < kEmpty) hash_names();
  if (!hashed_) return view_->find_entry(key, from_, to_);
  const std::uint32_t h = name_hash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = h & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.entry == kEmpty) return std::nullopt;
    if (s.hash == h && view_->entry(s.entry).key == key) return s.entry;
  }
}

void FolderEntryFinder::enter(std::string_view prefix) {
  known_ = true;
  hashed_ = false;
  looked_up_ = 0;
  prefix_.assign(prefix);
  from_ = 0;
  to_ = view_->entry_count();
  if (!prefix.empty()) {
    past_.assign(prefix);
    past_.back() = '/' + 1;  // the first text after every key that begins with the prefix
    from_ = view_->entry_lower_bound(prefix, 0, to_);
    to_ = view_->entry_lower_bound(past_, from_, to_);
  }
}

// Only the run's own files go in: a key with a "/" after the prefix lies in
// a sub-folder and is never a name met in this folder.
void FolderEntryFinder::hash_names() {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(8, 2 * (to_ - from_)));
  slots_.assign(size, Slot{0, kEmpty});
  for (std::size_t e = from_; e < to_; ++e) {
    const std::string_view key = view_->entry(e).key;
    if (!key.starts_with(prefix_)) continue;  // only in a damaged image
    const std::string_view name = key.substr(prefix_.size());
    if (name.find('/') != std::string_view::npos) continue;
    const std::uint32_t h = name_hash(name);
    std::size_t at = h & (size - 1);
    while (slots_[at].entry != kEmpty) at = (at + 1) & (size - 1);
    slots_[at] = Slot{h, static_cast<std::uint32_t>(e)};
  }
  hashed_ = true;
}

}  // namespace orvek::intel
