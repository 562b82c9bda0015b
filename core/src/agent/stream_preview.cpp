#include "agent/stream_preview.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace orvek::agent {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


}  // namespace

bool read_partial_string(PartialStringCursor& cursor, std::string_view arguments, std::string_view key) {
  if (!cursor.started) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    std::size_t pos = arguments.find(quoted);
    if (pos == std::string_view::npos) return false;
    pos += quoted.size();
    auto skip_space = [&] {
      while (pos < arguments.size() && is_json_space(arguments[pos])) ++pos;
    };
    skip_space();
    if (pos >= arguments.size() || arguments[pos] != ':') return false;
    ++pos;
    skip_space();
    if (pos >= arguments.size() || arguments[pos] != '"') return false;
    cursor.started = true;
    cursor.pos = pos + 1;
  }

  PartialString& out = cursor.value;
  std::size_t pos = cursor.pos;
  while (pos < arguments.size() && !out.closed) {
    const char c = arguments[pos];
    if (c == '"') {
      out.closed = true;
      ++pos;
      break;
    }
    if (c != '\\') {
      // Copy a run of plain bytes at once.
      const std::size_t end = arguments.find_first_of("\"\\", pos);
      const std::size_t stop = end == std::string_view::npos ? arguments.size() : end;
      out.value.append(arguments.substr(pos, stop - pos));
      pos = stop;
      continue;
    }
    // A cut escape adds nothing yet: it is read whole once the rest arrives.
    if (pos + 1 >= arguments.size()) break;
    const char e = arguments[pos + 1];
    if (e == 'u' && pos + 6 > arguments.size()) break;
    pos += 2;
    switch (e) {
      case 'b': out.value.push_back('\b'); break;
      case 'f': out.value.push_back('\f'); break;
      case 'n': out.value.push_back('\n'); break;
      case 'r': out.value.push_back('\r'); break;
      case 't': out.value.push_back('\t'); break;
      case 'u': {
        const auto cp = json::hex4(arguments, pos);
        pos += 4;
        // A surrogate half is no character of its own: a pair adds nothing.
        if (cp && (*cp < 0xD800 || *cp > 0xDFFF)) utf8::append(out.value, static_cast<char32_t>(*cp));
        break;
      }
      default: out.value.push_back(e);  // \" \\ \/ and any other character stand for themselves
    }
  }
  cursor.pos = pos;
  return true;
}

std::optional<PartialString> partial_json_string(std::string_view arguments, std::string_view key) {
  PartialStringCursor cursor;
  if (!read_partial_string(cursor, arguments, key)) return std::nullopt;
  return std::move(cursor.value);
}

namespace {

// `preview_tail` of the whole text, computed on all of `text` given.
std::string preview_tail_of(std::string_view text, std::size_t* shown_chars) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_blank = false;
  std::size_t chars = 0;
  // Where each shown character starts in `collapsed`, so the tail is found
  // without decoding the collapsed text a second time.
  std::vector<std::uint32_t> starts;
  starts.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    bool blank;
    if (byte < 0x80) {
      blank = (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
    } else {
      blank = utf8::is_white_space(utf8::decode_at(text, pos, &len));
    }
    if (blank) {
      pending_blank = !collapsed.empty();
    } else {
      if (pending_blank) {
        starts.push_back(static_cast<std::uint32_t>(collapsed.size()));
        collapsed.push_back(' ');
        ++chars;
        pending_blank = false;
      }
      starts.push_back(static_cast<std::uint32_t>(collapsed.size()));
      collapsed.append(text.substr(pos, len));
      ++chars;
    }
    pos += len;
  }
  *shown_chars = chars;
  if (chars <= kPreviewTailChars) return collapsed;
  std::string_view tail = std::string_view(collapsed).substr(starts[chars - kPreviewTailChars]);
  if (const std::size_t blank = tail.find(' '); blank != std::string_view::npos) tail.remove_prefix(blank + 1);
  return "\u2026" + std::string(tail);
}

}  // namespace

std::string preview_tail(std::string_view text) {
  // Called again and again while a reply streams in: it looks only at the
  // end of the text, widening the window only when blanks have eaten it, so
  // its cost does not grow with the reply.
  // Most text is one byte a character with single blanks, so the shown
  // characters usually fit in the first window; blanks and wider characters
  // make it grow.
  for (std::size_t window = kPreviewTailChars + 32;; window *= 2) {
    if (window >= text.size()) {
      std::size_t chars = 0;
      return preview_tail_of(text, &chars);
    }
    const std::size_t start = utf8::ceil_boundary(text, text.size() - window);
    std::size_t chars = 0;
    std::string tail = preview_tail_of(text.substr(start), &chars);
    // With more characters than are shown, the cut at the window's start
    // cannot reach what is shown.
    if (chars > kPreviewTailChars) return tail;
  }
}

namespace {

// Keeps only the end of the text that its preview can show: the tail of a
// text's last bytes is the whole text's as soon as those bytes hold more
// characters than are shown (preview_tail reads windows the same way), so
// the text held stays bounded however long the reply grows.
// Whether `text` holds more than `count` characters that are not blanks,
// looking no further than it takes to find them.
bool has_more_letters_than(std::string_view text, std::size_t count) {
  std::size_t found = 0;
  for (std::size_t pos = 0; pos < text.size() && found <= count;) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    const bool blank = byte < 0x80 ? (byte >= 0x09 && byte <= 0x0D) || byte == 0x20
                                   : utf8::is_white_space(utf8::decode_at(text, pos, &len));
    found += blank ? 0 : 1;
    pos += len;
  }
  return found > count;
}

void keep_text_end(PreviewState& state) {
  if (state.text.size() < 2 * kPreviewTextKeepBytes || state.text_seen < state.text_cut_at) return;
  const std::size_t cut = utf8::ceil_boundary(state.text, state.text.size() - kPreviewTextKeepBytes);
  // Letters alone past what is shown are enough; the blanks between them
  // only add to it.
  if (has_more_letters_than(std::string_view(state.text).substr(cut), kPreviewTailChars)) {
    state.text.erase(0, cut);
    state.text_cut_at = 0;
  } else {
    // Mostly blanks: everything is kept, and looked at again only after as
    // many bytes again, so the looking costs a constant per byte.
    state.text_cut_at = state.text_seen + kPreviewTextKeepBytes;
  }
}

}  // namespace

void stream_preview_sink(PreviewState& state, const PreviewEvents& events, const provider::StreamDelta& delta) {
  using Kind = provider::StreamDelta::Kind;
  if (delta.kind == Kind::Text || delta.kind == Kind::Thinking) {
    state.text.append(delta.text);
    state.text_seen += delta.text.size();
    keep_text_end(state);
    if (state.text_seen >= state.streamed_len + kStreamingStepBytes) {
      state.streamed_len = state.text_seen;
      if (events.streaming) events.streaming(preview_tail(state.text));
    }
    return;
  }
  std::string_view key;
  if (delta.name == "write_file") key = "contents";
  else if (delta.name == "edit_file") key = "new";
  else return;
  // The arguments come whole each time. Past a few kilobytes they are looked
  // at again only after growing by an eighth; the contents are decoded once,
  // resuming where the last look stopped, for as long as the arguments are
  // the same call's growing text, and only what was decoded since the last
  // preview is handed over.
  const std::string_view arguments = delta.arguments;
  const std::size_t size_now = arguments.size();
  const std::string_view head = arguments.substr(0, kCallMarkBytes);
  const std::size_t mark_at = state.arguments_read - state.call_end.size();
  const bool same_call = size_now >= state.arguments_read && delta.name == state.call_name &&
                         head.substr(0, state.call_head.size()) == state.call_head &&
                         arguments.substr(mark_at, state.call_end.size()) == state.call_end;
  if (!same_call) {
    state.arguments_read = 0;
    state.contents = {};
    state.contents_sent = 0;
    state.call_path.reset();
    state.call_name.assign(delta.name);
    state.call_head.clear();
  }
  if (size_now > kFilePreviewSmallBytes && size_now < state.arguments_read + state.arguments_read / 8) return;
  state.arguments_read = size_now;
  if (state.call_head.size() < head.size()) state.call_head.assign(head);
  const std::size_t end_bytes = std::min(size_now, kCallMarkBytes);
  state.call_end.assign(arguments.substr(size_now - end_bytes));
  if (!read_partial_string(state.contents, arguments, key)) return;
  if (!state.call_path) {
    // Found once per call: its first quoted occurrence cannot move as the
    // arguments grow.
    auto path = partial_json_string(arguments, "path");
    if (!path || !path->closed || path->value.empty()) return;
    state.call_path = std::move(path->value);
  }
  const std::string& path = *state.call_path;
  std::string& unsent = state.contents.value.value;
  auto it = state.previewed_lengths.try_emplace(path, 0).first;
  const std::size_t size = state.contents_sent + unsent.size();
  if (size >= it->second + kFilePreviewStepBytes || size < it->second) {
    it->second = size;
    if (events.file_preview) events.file_preview(path, unsent, state.contents_sent);
    state.contents_sent = size;
    // The buffer is kept for what comes next, so no fresh block is taken
    // for every preview.
    unsent.clear();
  }
}

provider::StreamObserver stream_preview_observer(PreviewState& state, const PreviewEvents& events) {
  return [&state, &events](const provider::StreamDelta& delta) { stream_preview_sink(state, events, delta); };
}

}  // namespace orvek::agent
