/*
 * Keeps a text as a list of shared chunks of lines and edits it by swapping chunks, not by
 * changing them. Assigning a text splits it at line feeds and cuts it into chunks; an edit ends up
 * in the `replace` that takes places, which rebuilds the touched chunks, recounts the totals and
 * takes a new revision. Lookups walk the list by the counts stored in each chunk and scan lines
 * only inside the chunk they land in. The arithmetic needs at least one line, which `split_lines`
 * gives even for an empty text.
 */
#include "app/text_buffer.hpp"

#include <algorithm>
#include <atomic>
#include <ostream>

namespace orvek::desktop {

namespace {

// Lines per chunk when a text is cut up; an edit splits a chunk that grows
// past twice this.
constexpr std::size_t kChunkLines = 512;

// One counter serves every buffer in the process, so equal revisions come from copying, not from
// two separate edits. The first value given out is 1; 0 is left to a buffer that has no text yet.
std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::size_t chars_in(std::string_view text) {
  std::size_t n = 0;
  // In UTF-8 the bytes 10xxxxxx continue a character, so counting the others counts characters:
  // "é" is two bytes and counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// The byte where character `column` of a line starts (its end when shorter).
std::size_t byte_of_column(std::string_view line, std::size_t column) {
  std::size_t i = 0;
  for (; i < line.size() && column > 0; --column) {
    // Takes the lead byte, then its continuation bytes, so a cut made here does not split a
    // character: column 1 of "éa" is byte 2.
    ++i;
    while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// Gives one line more than there are line feeds: "" becomes one empty line, "a\n" becomes "a" and
// "". A carriage return stays in its line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// The last line is counted with a line feed too, so that counts add up across chunks without a
// special case; `renumber` and `char_count` take the surplus one off the total.
void TextBuffer::Chunk::measure() {
  bytes = chars = 0;
  for (const std::string& l : lines) {
    bytes += l.size() + 1;
    chars += chars_in(l) + 1;
  }
}

TextBuffer::TextBuffer() : TextBuffer(std::string_view()) {}

TextBuffer::TextBuffer(std::string_view text) { *this = text; }

TextBuffer& TextBuffer::operator=(std::string_view text) {
  set_lines(split_lines(text));
  revision_ = next_revision();
  // The text was exchanged whole, so no single change leads here from the revision before.
  last_change_.reset();
  return *this;
}

std::vector<TextBuffer::Shared> TextBuffer::cut(std::vector<std::string>& lines, std::size_t per) {
  std::vector<Shared> chunks;
  // `per` must be above zero for the loop to advance. The strings are moved out, so the caller
  // must not read `lines` afterwards.
  for (std::size_t at = 0; at < lines.size(); at += per) {
    auto chunk = std::make_shared<Chunk>();
    const std::size_t end = std::min(lines.size(), at + per);
    chunk->lines.assign(std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(at)),
                        std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(end)));
    // Has to happen before the push: the list holds its chunks as const, and the lookups trust
    // these counts.
    chunk->measure();
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

void TextBuffer::set_lines(std::vector<std::string> lines) {
  chunks_ = cut(lines, kChunkLines);
  renumber();
}

void TextBuffer::renumber() {
  lines_ = 0;
  bytes_ = 0;
  for (const Shared& chunk : chunks_) {
    lines_ += chunk->lines.size();
    bytes_ += chunk->bytes;
  }
  bytes_ -= 1;  // the last line has no line feed
}

std::string TextBuffer::str() const {
  std::string out;
  out.reserve(bytes_);
  bool first = true;
  for (const Shared& chunk : chunks_) {
    for (const std::string& l : chunk->lines) {
      if (!first) out += '\n';
      out += l;
      first = false;
    }
  }
  return out;
}

std::size_t TextBuffer::char_count() const {
  std::size_t n = 0;
  for (const Shared& chunk : chunks_) n += chunk->chars;
  return n - 1;
}

TextBuffer::Found TextBuffer::find_line(std::size_t line) const {
  line = std::min(line, lines_ - 1);
  Found found;
  for (;; ++found.chunk) {
    const Chunk& chunk = *chunks_[found.chunk];
    // Stopping at the last chunk as well keeps the walk inside the list.
    if (line < found.first_line + chunk.lines.size() || found.chunk + 1 == chunks_.size()) return found;
    found.first_line += chunk.lines.size();
    found.first_char += chunk.chars;
  }
}

std::string_view TextBuffer::line(std::size_t index) const {
  if (index >= lines_) return {};
  const Found found = find_line(index);
  // The view points into the chunk's own string, so it must not be kept across an edit or an
  // assignment, which may release that chunk.
  return chunks_[found.chunk]->lines[index - found.first_line];
}

TextBuffer::Place TextBuffer::place_of(std::size_t offset) const {
  std::size_t chunk = 0, first_line = 0, first_char = 0;
  // A chunk's count includes its final line feed, so the offset just before that line feed still
  // belongs to the chunk and the next offset opens the following one.
  while (chunk + 1 < chunks_.size() && offset >= first_char + chunks_[chunk]->chars) {
    first_line += chunks_[chunk]->lines.size();
    first_char += chunks_[chunk]->chars;
    ++chunk;
  }
  const auto& lines = chunks_[chunk]->lines;
  std::size_t at = first_char;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t n = chars_in(lines[i]);
    if (offset <= at + n || i + 1 == lines.size()) return {first_line + i, std::min(offset - std::min(offset, at), n)};
    at += n + 1;
  }
  return {first_line, 0};
}

std::size_t TextBuffer::offset_of(Place place) const {
  if (place.line >= lines_) return char_count();
  const Found found = find_line(place.line);
  const auto& lines = chunks_[found.chunk]->lines;
  std::size_t at = found.first_char;
  for (std::size_t i = 0; i < place.line - found.first_line; ++i) at += chars_in(lines[i]) + 1;
  return at + std::min(place.column, chars_in(lines[place.line - found.first_line]));
}

std::string TextBuffer::slice(std::size_t from, std::size_t to) const {
  if (to <= from) return {};
  const Place a = place_of(from), b = place_of(to);
  std::string out;
  for (std::size_t l = a.line; l <= b.line; ++l) {
    const std::string_view text = line(l);
    const std::size_t start = l == a.line ? byte_of_column(text, a.column) : 0;
    const std::size_t end = l == b.line ? byte_of_column(text, b.column) : text.size();
    if (l != a.line) out += '\n';
    out.append(text.substr(start, end - std::min(end, start)));
  }
  return out;
}

void TextBuffer::replace(std::size_t from, std::size_t to, std::string_view text) {
  replace(place_of(from), place_of(std::max(from, to)), text);
}

void TextBuffer::replace(Place from, Place to, std::string_view text) {
  // Both ends as they really are: on a line, within it.
  auto clamp = [&](Place p) {
    if (p.line >= lines_) return Place{lines_ - 1, chars_in(line(lines_ - 1))};
    return Place{p.line, std::min(p.column, chars_in(line(p.line)))};
  };
  from = clamp(from);
  to = clamp(to);
  // Ends given in reverse order make this a plain insertion at `from`.
  if (to.line < from.line || (to.line == from.line && to.column < from.column)) to = from;

  const Found first = find_line(from.line);
  const Found last = find_line(to.line);
  // The lines of the chunks the edit touches, edited, then cut up again
  // into chunks of their own: a copy of this text keeps the old ones.
  std::vector<std::string> lines;
  for (std::size_t c = first.chunk; c <= last.chunk; ++c) {
    lines.insert(lines.end(), chunks_[c]->lines.begin(), chunks_[c]->lines.end());
  }
  // From here lines are counted from the start of the first touched chunk, as `lines` holds only
  // the touched ones.
  const std::size_t a = from.line - first.first_line, b = to.line - first.first_line;
  // What stays of the first and last touched lines, copied before they are erased. Replacing
  // "b\nc" in "ab\ncd" by "X\nY" keeps "a" and "d" and gives "aX" and "Yd"; with a one-line text,
  // head and tail join the same line.
  const std::string head = lines[a].substr(0, byte_of_column(lines[a], from.column));
  const std::string tail = lines[b].substr(byte_of_column(lines[b], to.column));
  std::vector<std::string> middle = split_lines(text);
  middle.front().insert(0, head);
  middle.back() += tail;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(a), lines.begin() + static_cast<std::ptrdiff_t>(b) + 1);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(a), std::make_move_iterator(middle.begin()),
               std::make_move_iterator(middle.end()));

  // One chunk unless it grew past twice the usual, then cut evenly.
  const std::size_t pieces = lines.size() <= 2 * kChunkLines ? 1 : (lines.size() + kChunkLines - 1) / kChunkLines;
  // Both divisions round up: 1024 lines stay one chunk, while 1025 make 3 pieces of at most 342
  // lines (342, 342, 341), which leaves each room to grow before the next cut.
  std::vector<Shared> made = cut(lines, (lines.size() + pieces - 1) / pieces);
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first.chunk),
                chunks_.begin() + static_cast<std::ptrdiff_t>(last.chunk) + 1);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(first.chunk), std::make_move_iterator(made.begin()),
                 std::make_move_iterator(made.end()));
  renumber();
  // Must come before the new revision is taken, since `before` names the text the change applies
  // to. The places stored are the limited ones, not those passed in.
  last_change_ = Change{revision_, from, to, std::string(text)};
  revision_ = next_revision();
}

TextBuffer& TextBuffer::operator+=(std::string_view text) {
  const Place end{lines_ - 1, chars_in(line(lines_ - 1))};
  replace(end, end, text);
  return *this;
}

bool operator==(const TextBuffer& a, const TextBuffer& b) {
  if (a.revision_ == b.revision_) return true;
  if (a.bytes_ != b.bytes_ || a.lines_ != b.lines_) return false;
  // An edit takes a new revision, so an outdated pair simply stops matching and needs no clearing.
  if (a.equal_memo_ == std::pair(a.revision_, b.revision_)) return true;
  // Line by line through both chunk lists; a chunk both hold from a common
  // copy is skipped whole, so only what was edited since is compared.
  std::size_t ac = 0, al = 0, bc = 0, bl = 0;
  while (ac < a.chunks_.size() && bc < b.chunks_.size()) {
    // Chunks can be skipped only when both sides stand at the start of one. After an edit that
    // shifted the chunk borders, the lines are compared singly until the borders meet again.
    if (al == 0 && bl == 0 && a.chunks_[ac] == b.chunks_[bc]) {
      ++ac;
      ++bc;
      continue;
    }
    if (a.chunks_[ac]->lines[al] != b.chunks_[bc]->lines[bl]) return false;
    if (++al == a.chunks_[ac]->lines.size()) {
      ++ac;
      al = 0;
    }
    if (++bl == b.chunks_[bc]->lines.size()) {
      ++bc;
      bl = 0;
    }
  }
  a.equal_memo_ = std::pair(a.revision_, b.revision_);
  return true;
}

bool operator==(const TextBuffer& a, std::string_view b) {
  if (a.bytes_ != b.size()) return false;
  std::size_t at = 0;
  bool first = true;
  for (const auto& chunk : a.chunks_) {
    for (const std::string& l : chunk->lines) {
      if (!first) {
        // The sizes are equal and all before `at` matched, so `at` is still inside `b` here.
        if (b[at] != '\n') return false;
        ++at;
      }
      if (b.substr(at, l.size()) != l) return false;
      at += l.size();
      first = false;
    }
  }
  return true;
}

std::ostream& operator<<(std::ostream& out, const TextBuffer& text) { return out << text.str(); }

}  // namespace orvek::desktop
