#include "intel/folder_entries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace orvek::intel {
namespace {

// Folders with names that are prefixes of each other, neighbours whose names
// sort just before and after a folder's own run ("big-x", "big.x", "big0",
// "bigger"), a sub-folder named like a file of its parent, files at the root,
// and one folder large enough that its names are hashed.
std::vector<std::string> sample_keys() {
  std::vector<std::string> keys = {"a.rs",           "ab.rs",           "b.py",          "src/a.rs",
                                   "src/a/b.rs",     "src/a/x.rs",      "src/a-b/x.rs",  "src/a.b/x.rs",
                                   "src/ab/x.rs",    "src/x.rs",        "src0/x.rs",     "src-1/x.rs",
                                   "big-x/item1.rs", "big.x/item1.rs",  "big0/item1.rs", "bigger/item1.rs",
                                   "bi/item1.rs",    "big/item1/deep.rs", "src/\xC3\xBC.rs"};
  for (int i = 0; i < 200; ++i) keys.push_back("big/item" + std::to_string(i) + ".rs");
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Each folder's files as a walk would meet them, with names the image lacks:
// a file of another folder, the key of a sub-folder, a name that is a
// prefix or an extension of a real one.
std::vector<std::vector<std::string>> folders_met() {
  std::vector<std::vector<std::string>> out = {
      {"a.rs", "ab.rs", "b.py", "x.rs", "a", "src"},
      {"src/x.rs", "src/a.rs", "src/\xC3\xBC.rs", "src/b.rs", "src/a", "src/a.r", "src/a.rs.bak"},
      {"src/a/x.rs", "src/a/b.rs", "src/a/a.rs"},
      {"src/a-b/x.rs", "src/a-b/b.rs"},
      {"src/a.b/x.rs"},
      {"src/ab/x.rs", "src/ab/b.rs"},
      {"src0/x.rs", "src0/a.rs"},
      {"src-1/x.rs"},
      {"bigger/item1.rs", "bigger/item10.rs"},
      {"big0/item1.rs"},
      {"big-x/item1.rs", "big-x/item2.rs"},
      {"big.x/item1.rs"},
      {"bi/item1.rs", "bi/item2.rs"},
      {"big/item1/deep.rs", "big/item1/item1.rs"},
  };
  std::vector<std::string> big;
  for (int i = 0; i < 210; ++i) big.push_back("big/item" + std::to_string(i) + ".rs");  // 200 and up are gone
  for (std::string extra : {"big/item1", "big/deep.rs", "big/item1.r", "big/", "big/item01.rs"}) big.push_back(extra);
  std::shuffle(big.begin(), big.end(), std::mt19937(7));
  out.push_back(big);
  return out;
}

struct Image {
  std::vector<std::string> keys = sample_keys();
  std::string bytes;
  std::optional<IndexView> view;
  Image() {
    std::vector<StoreEntry> entries;
    for (const std::string& k : keys) entries.push_back(StoreEntry{k, 1, 1});
    bytes = encode_index_store({}, entries, ImportGraph{});
    view = IndexView::open(bytes);
  }
  std::optional<std::size_t> at(std::string_view key) const {
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    if (it == keys.end() || *it != key) return std::nullopt;
    return static_cast<std::size_t>(it - keys.begin());
  }
};

void expect_found(FolderEntryFinder& finder, const Image& image, const std::vector<std::string>& order,
                  const std::string& how) {
  for (const std::string& key : order) EXPECT_EQ(finder.find(key), image.at(key)) << how << ": " << key;
}

TEST(FolderEntryFinder, FindsEveryKeyAndNoOtherInAnyWalkOrder) {
  const Image image;
  ASSERT_TRUE(image.view);
  const auto folders = folders_met();

  {  // Folder by folder, as one worker meets a tree.
    FolderEntryFinder finder(*image.view);
    std::vector<std::string> order;
    for (const auto& f : folders) order.insert(order.end(), f.begin(), f.end());
    expect_found(finder, image, order, "folder by folder");
  }
  {  // A folder's files broken up by its sub-folders' and neighbours' files, so
     // that each folder is left and entered again, before and after its names
     // are hashed.
    FolderEntryFinder finder(*image.view);
    std::vector<std::string> order;
    std::size_t longest = 0;
    for (const auto& f : folders) longest = std::max(longest, f.size());
    for (std::size_t i = 0; i < longest; ++i) {
      for (const auto& f : folders) {
        if (i < f.size()) order.push_back(f[i]);
      }
    }
    expect_found(finder, image, order, "round robin");
  }
  {  // A long stay in the large folder, a neighbour, then back.
    FolderEntryFinder finder(*image.view);
    const std::vector<std::string>& big = folders.back();
    std::vector<std::string> order(big.begin(), big.begin() + 100);
    order.insert(order.end(), {"bigger/item1.rs", "big/item1/deep.rs", "big0/item1.rs"});
    order.insert(order.end(), big.begin() + 100, big.end());
    order.insert(order.end(), big.begin(), big.begin() + 20);
    expect_found(finder, image, order, "stay and return");
  }
  // Every key of the image is met at its own place.
  std::set<std::size_t> met;
  FolderEntryFinder finder(*image.view);
  for (const auto& f : folders) {
    for (const std::string& key : f) {
      if (auto at = finder.find(key)) met.insert(*at);
    }
  }
  EXPECT_EQ(met.size(), image.keys.size());
}

TEST(FolderEntryFinder, EmptyImageFindsNothing) {
  const std::string bytes = encode_index_store({}, {}, ImportGraph{});
  const auto view = IndexView::open(bytes);
  ASSERT_TRUE(view);
  FolderEntryFinder finder(*view);
  for (const char* key : {"a.rs", "src/a.rs", "src/a.rs", "src/b.rs"}) EXPECT_FALSE(finder.find(key)) << key;
}

}  // namespace
}  // namespace orvek::intel
