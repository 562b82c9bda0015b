#pragma once
// The editor's text as lines kept in chunks of a few hundred, so that an
// edit costs what its lines cost whatever the length of the file: typing
// touches one chunk, finding a line walks the chunks. A copy shares the
// chunks, and an edit replaces only those it touches, so telling whether
// the text still equals the saved one skips every chunk both still share
// and compares the bytes of the others.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvek::desktop {

class TextBuffer {
 public:
  // A line (from 0) and a column in characters (Unicode scalar values).
  struct Place {
    std::size_t line = 0;
    std::size_t column = 0;
    bool operator==(const Place&) const = default;
  };
  // The latest `replace`: the text of revision `before` had the characters
  // from `from` to `to` replaced by `text`. A view that shows revision
  // `before` follows with this change alone.
  struct Change {
    std::uint64_t before = 0;
    Place from, to;
    std::string text;
  };

  TextBuffer();
  // Explicit, so that a call taking either a text or a buffer is never in
  // doubt; assigning a text is plain.
  explicit TextBuffer(std::string_view text);
  TextBuffer& operator=(std::string_view text);
  TextBuffer& operator=(const std::string& text) { return *this = std::string_view(text); }
  TextBuffer& operator=(const char* text) { return *this = std::string_view(text); }
  void clear() { *this = std::string_view(); }

  // The whole text, lines joined by line feeds.
  std::string str() const;
  std::size_t size() const { return bytes_; }
  bool empty() const { return bytes_ == 0; }
  // Line feeds plus one.
  std::size_t line_count() const { return lines_; }
  std::size_t char_count() const;
  // Line `index` without its line feed; empty past the last line.
  std::string_view line(std::size_t index) const;
  // Every line in order, without its line feed, in what the text costs
  // (where `line` finds each line anew).
  template <class F>
  void each_line(F&& f) const {
    for (const Shared& chunk : chunks_) {
      for (const std::string& l : chunk->lines) f(std::string_view(l));
    }
  }

  // Where character `offset` is (the end of the text for a larger one).
  Place place_of(std::size_t offset) const;
  // The character offset of a place; a column past its line's end counts
  // as the end of the line, a line past the last as the end of the text.
  std::size_t offset_of(Place place) const;
  // The characters from `from` to `to`.
  std::string slice(std::size_t from, std::size_t to) const;

  // Replaces the characters from `from` to `to` (limited to the text) by
  // `text`, which may hold line feeds.
  void replace(std::size_t from, std::size_t to, std::string_view text);
  void replace(Place from, Place to, std::string_view text);
  TextBuffer& operator+=(std::string_view text);

  // Changes with every edit: two buffers of one revision hold one text.
  std::uint64_t revision() const { return revision_; }
  const std::optional<Change>& last_change() const { return last_change_; }

  friend bool operator==(const TextBuffer& a, const TextBuffer& b);
  friend bool operator==(const TextBuffer& a, std::string_view b);
  friend bool operator==(const TextBuffer& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const TextBuffer& a, const char* b) { return a == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const TextBuffer& text);

 private:
  struct Chunk {
    std::vector<std::string> lines;
    std::size_t bytes = 0;  // each line with a line feed after it
    std::size_t chars = 0;  // the same in characters
    void measure();
  };
  using Shared = std::shared_ptr<const Chunk>;
  // The chunk holding line `line`, and the lines and characters before it.
  struct Found {
    std::size_t chunk = 0, first_line = 0, first_char = 0;
  };
  Found find_line(std::size_t line) const;
  // The lines, moved into chunks of `per` (the last may hold fewer).
  static std::vector<Shared> cut(std::vector<std::string>& lines, std::size_t per);
  void set_lines(std::vector<std::string> lines);
  void renumber();

  std::vector<Shared> chunks_;
  std::size_t lines_ = 1, bytes_ = 0;
  std::uint64_t revision_ = 0;
  std::optional<Change> last_change_;
  // The revisions of this text and another found equal byte for byte.
  mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> equal_memo_;
};

}  // namespace orvek::desktop
