#include "agent/stream_preview.hpp"

#include "base/utf8.hpp"

namespace orvek::agent {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::optional<unsigned> hex_value(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<PartialString> partial_json_string(std::string_view arguments, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t pos = arguments.find(quoted);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += quoted.size();
  auto skip_space = [&] {
    while (pos < arguments.size() && is_json_space(arguments[pos])) ++pos;
  };
  skip_space();
  if (pos >= arguments.size() || arguments[pos] != ':') return std::nullopt;
  ++pos;
  skip_space();
  if (pos >= arguments.size() || arguments[pos] != '"') return std::nullopt;
  ++pos;

  PartialString out;
  while (pos < arguments.size()) {
    const char c = arguments[pos];
    if (c == '"') {
      out.closed = true;
      return out;
    }
    if (c != '\\') {
      // Copy a run of plain bytes at once.
      const std::size_t end = arguments.find_first_of("\"\\", pos);
      const std::size_t stop = end == std::string_view::npos ? arguments.size() : end;
      out.value.append(arguments.substr(pos, stop - pos));
      pos = stop;
      continue;
    }
    if (pos + 1 >= arguments.size()) break;  // a cut escape adds nothing
    const char e = arguments[pos + 1];
    pos += 2;
    switch (e) {
      case 'b': out.value.push_back('\b'); break;
      case 'f': out.value.push_back('\f'); break;
      case 'n': out.value.push_back('\n'); break;
      case 'r': out.value.push_back('\r'); break;
      case 't': out.value.push_back('\t'); break;
      case 'u': {
        if (pos + 4 > arguments.size()) return out;
        const auto cp = hex_value(arguments.substr(pos, 4));
        pos += 4;
        // A surrogate half is no character of its own: a pair adds nothing.
        if (cp && (*cp < 0xD800 || *cp > 0xDFFF)) utf8::append(out.value, static_cast<char32_t>(*cp));
        break;
      }
      default: out.value.push_back(e);  // \" \\ \/ and any other character stand for themselves
    }
  }
  return out;
}

namespace {

// `preview_tail` of the whole text, computed on all of `text` given.
std::string preview_tail_of(std::string_view text, std::size_t* shown_chars) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool pending_blank = false;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 1;
    const char32_t cp = utf8::decode_at(text, pos, &len);
    if (utf8::is_white_space(cp)) {
      pending_blank = !collapsed.empty();
    } else {
      if (pending_blank) {
        collapsed.push_back(' ');
        ++chars;
        pending_blank = false;
      }
      collapsed.append(text.substr(pos, len));
      ++chars;
    }
    pos += len;
  }
  *shown_chars = chars;
  if (chars <= kPreviewTailChars) return collapsed;
  std::size_t start = 0;
  for (std::size_t skip = chars - kPreviewTailChars; skip > 0; --skip) {
    std::size_t len = 1;
    utf8::decode_at(collapsed, start, &len);
    start += len;
  }
  std::string_view tail = std::string_view(collapsed).substr(start);
  if (const std::size_t blank = tail.find(' '); blank != std::string_view::npos) tail.remove_prefix(blank + 1);
  return "\u2026" + std::string(tail);
}

}  // namespace

std::string preview_tail(std::string_view text) {
  // Called again and again while a reply streams in: it looks only at the
  // end of the text, widening the window only when blanks have eaten it, so
  // its cost does not grow with the reply.
  // Four bytes a character at most: the shown characters fit in the first window.
  for (std::size_t window = 4 * kPreviewTailChars + 16;; window *= 2) {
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

void stream_preview_sink(PreviewState& state, const PreviewEvents& events, const provider::StreamDelta& delta) {
  using Kind = provider::StreamDelta::Kind;
  if (delta.kind == Kind::Text || delta.kind == Kind::Thinking) {
    state.text.append(delta.text);
    if (state.text.size() >= state.streamed_len + kStreamingStepBytes) {
      state.streamed_len = state.text.size();
      if (events.streaming) events.streaming(preview_tail(state.text));
    }
    return;
  }
  std::string_view key;
  if (delta.name == "write_file") key = "contents";
  else if (delta.name == "edit_file") key = "new";
  else return;
  // The arguments come whole each time. Past a few kilobytes they are read
  // again only after growing by an eighth, so a long file costs a constant
  // factor of its size rather than its size squared, here and in the front
  // end that shows each preview.
  const std::size_t size_now = delta.arguments.size();
  if (size_now < state.arguments_read) state.arguments_read = 0;  // another call
  if (size_now > kFilePreviewSmallBytes && size_now < state.arguments_read + state.arguments_read / 8) return;
  state.arguments_read = size_now;
  const auto contents = partial_json_string(delta.arguments, key);
  if (!contents) return;
  const auto path = partial_json_string(delta.arguments, "path");
  if (!path || !path->closed || path->value.empty()) return;
  auto it = state.previewed_lengths.try_emplace(path->value, 0).first;
  const std::size_t size = contents->value.size();
  if (size >= it->second + kFilePreviewStepBytes || size < it->second) {
    it->second = size;
    if (events.file_preview) events.file_preview(path->value, contents->value);
  }
}

provider::StreamObserver stream_preview_observer(PreviewState& state, const PreviewEvents& events) {
  return [&state, &events](const provider::StreamDelta& delta) { stream_preview_sink(state, events, delta); };
}

}  // namespace orvek::agent
