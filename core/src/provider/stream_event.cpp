/*
 * Fills a StreamEvent by two routes that must give equal fields: lookups by path in a parsed
 * JsonValue, or one pass of Scanner over the raw text. Scanner is a recursive descent reader whose
 * methods share one forward-moving cursor. Known objects route their keys to text_field or
 * count_field, while skip_value checks and drops the rest. Malformed or unusual text ends the scan
 * with false. A field added to one route has to be added to the other.
 */
#include "provider/stream_event.hpp"

#include <array>

#include "base/json_escape.hpp"
#include "base/utf8.hpp"
#include "provider/json_path.hpp"

namespace orvek::provider {

// Expects a fresh event: tool calls are appended and has_tool_calls is only ever set to true, so a
// reused one would keep its old calls.
void stream_event_from_json(const JsonValue& event, StreamEvent& out) {
  auto text = [&](std::string_view path) -> std::optional<std::string_view> {
    if (const std::string* s = string_at(event, path)) return std::string_view(*s);
    return std::nullopt;
  };
  out.is_object = event.is_object();
  out.error_message = text("/error/message");

  out.reasoning_content = text("/choices/0/delta/reasoning_content");
  out.content = text("/choices/0/delta/content");
  out.finish_reason = text("/choices/0/finish_reason");
  if (const JsonValue* calls = find_path(event, "/choices/0/delta/tool_calls"); calls && calls->is_array()) {
    out.has_tool_calls = true;
    for (const JsonValue& element : *calls) {
      // An element that is not an object is still pushed, with is_object false, because the
      // accumulator reacts to each element.
      StreamToolCallFragment f;
      f.is_object = element.is_object();
      if (f.is_object) {
        if (auto it = element.find("index"); it != element.end()) f.index = count_of(*it);
        if (const std::string* s = string_at(element, "/id")) f.id = *s;
        if (const std::string* s = string_at(element, "/function/name")) f.name = *s;
        if (const std::string* s = string_at(element, "/function/arguments")) f.arguments = *s;
      }
      out.tool_calls.push_back(f);
    }
  }

  out.has_usage = event.is_object() && event.contains("usage");
  out.usage_prompt_tokens = count_at(event, "/usage/prompt_tokens");
  out.usage_completion_tokens = count_at(event, "/usage/completion_tokens");
  out.usage_details_cached_tokens = count_at(event, "/usage/prompt_tokens_details/cached_tokens");
  out.usage_cached_tokens = count_at(event, "/usage/cached_tokens");
  out.usage_cache_hit_tokens = count_at(event, "/usage/prompt_cache_hit_tokens");
  out.usage_output_tokens = count_at(event, "/usage/output_tokens");

  out.type = text("/type");
  if (event.is_object()) {
    if (auto it = event.find("index"); it != event.end()) out.index = count_of(*it);
  }
  out.delta_type = text("/delta/type");
  out.delta_text = text("/delta/text");
  out.delta_thinking = text("/delta/thinking");
  out.delta_partial_json = text("/delta/partial_json");
  out.delta_stop_reason = text("/delta/stop_reason");
  out.block_type = text("/content_block/type");
  out.block_id = text("/content_block/id");
  out.block_name = text("/content_block/name");
  out.message_input_tokens = count_at(event, "/message/usage/input_tokens");
  out.message_cache_read_tokens = count_at(event, "/message/usage/cache_read_input_tokens");
  out.message_cache_creation_tokens = count_at(event, "/message/usage/cache_creation_input_tokens");
}

namespace {

// Bounds the recursion, and so the stack, on deeply nested text. The top value has depth 0, so a
// container at depth 257 is refused.
constexpr int kMaxDepth = 256;

// Reads one JSON text with the grammar of the full parser, keeping only the
// fields of StreamEvent. Every "false" means "let the full parser judge".
class Scanner {
 public:
  Scanner(std::string_view text, StreamEvent& out) : p_(text.data()), end_(text.data() + text.size()), ev_(out) {}

  // Only white space may surround the value: for {} x the cursor stops short of the end and the
  // result is false. A top value that is not an object is checked too, but sets no field.
  bool run() {
    ws();
    if (p_ < end_ && *p_ == '{') {
      ev_.is_object = true;
      if (!top_object()) return false;
    } else if (!skip_value(0)) {
      return false;
    }
    ws();
    return p_ == end_;
  }

 private:
  using Text = std::optional<std::string_view>;
  using Count = std::optional<std::uint64_t>;

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Skips white space first, so p_ is at the returned character afterwards. The end of the text
  // gives '\0', which starts no JSON token, so callers need no separate end test.
  char peek() {
    ws();
    return p_ < end_ ? *p_ : '\0';
  }

  // An object whose listed keys are read by `read(i)` and the rest skipped.
  // A listed key seen twice hands the text back: the full parser keeps the
  // later value, whatever its type, and that is easier to leave to it.
  template <std::size_t N, class Read>
  bool object(int depth, const std::array<std::string_view, N>& keys, Read&& read) {
    if (depth > kMaxDepth || peek() != '{') return false;
    ++p_;
    if (peek() == '}') {
      ++p_;
      return true;
    }
    // One bit for each listed key, so N must not exceed 32.
    std::uint32_t seen = 0;
    std::string key_buffer;
    for (;;) {
      // This also refuses a trailing comma, since another key has to open after it.
      if (peek() != '"') return false;
      std::string_view key;
      // Keys are compared after decoding, so one written with escapes matches the same listed key
      // as in a parsed tree.
      if (!string(&key, &key_buffer)) return false;
      if (peek() != ':') return false;
      ++p_;
      std::size_t i = 0;
      while (i < N && keys[i] != key) ++i;
      // An unlisted key may repeat, as no field is read from it.
      if (i == N) {
        if (!skip_value(depth + 1)) return false;
      } else {
        if (seen & (1u << i)) return false;
        seen |= 1u << i;
        // The callback must consume the whole value, so that a comma or closing brace comes next.
        if (!read(i)) return false;
      }
      const char c = peek();
      if (c != ',' && c != '}') return false;
      ++p_;
      if (c == '}') return true;
    }
  }

  // Calls `each(first)` at every element (which must consume it).
  template <class Each>
  bool array(int depth, Each&& each) {
    if (depth > kMaxDepth || peek() != '[') return false;
    ++p_;
    if (peek() == ']') {
      ++p_;
      return true;
    }
    // The flag is true for element 0 alone, which is how choices picks out "/choices/0".
    for (bool first = true;; first = false) {
      if (!each(first)) return false;
      const char c = peek();
      if (c != ',' && c != ']') return false;
      ++p_;
      if (c == ']') return true;
    }
  }

  // A string field: set when the value is a string, skipped otherwise.
  bool text_field(Text& field, int depth) {
    if (peek() != '"') return skip_value(depth);
    std::string_view view;
    std::string decoded;
    if (!string(&view, &decoded)) return false;
    // The view refers to the local buffer only when the string had escapes. The buffer then moves
    // into storage and the view is taken again from there, because a short string can keep its
    // characters inside the std::string object and moving it changes their address.
    if (view.data() == decoded.data() && !decoded.empty()) {
      ev_.storage.push_front(std::move(decoded));
      view = ev_.storage.front();
    }
    field = view;
    return true;
  }

  // A count field: set when the value is a non-negative integer.
  bool count_field(Count& field, int depth) {
    const char c = peek();
    // A number that is no count, such as 1.5 or -3, is consumed and leaves the field unset without
    // failing the scan.
    if (c == '-' || (c >= '0' && c <= '9')) return number(&field);
    return skip_value(depth);
  }

  // The order of kKeys fixes the case numbers, here and in the readers below, so a key inserted in
  // the middle shifts every case after it.
  bool top_object() {
    static constexpr std::array<std::string_view, 8> kKeys = {"error", "choices", "usage",         "type",
                                                              "index", "delta",   "content_block", "message"};
    return object(0, kKeys, [&](std::size_t i) {
      switch (i) {
        case 0: return error(1);
        case 1: return choices(1);
        // Set before the value is read, so a null usage counts as present, as it does with
        // contains in the other route.
        case 2: ev_.has_usage = true; return usage(1);
        case 3: return text_field(ev_.type, 1);
        case 4: return count_field(ev_.index, 1);
        case 5: return anthropic_delta(1);
        case 6: return content_block(1);
        default: return message(1);
      }
    });
  }

  // A value of another type is skipped, not refused, here and in most readers below: a lookup of
  // the path would find nothing in it either.
  bool error(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 1> kKeys = {"message"};
    return object(depth, kKeys, [&](std::size_t) { return text_field(ev_.error_message, depth + 1); });
  }

  bool choices(int depth) {
    const char c = peek();
    // An object here could still be reached by "/choices/0" through a key "0".
    if (c == '{') return false;
    if (c != '[') return skip_value(depth);
    // Later choices are checked for syntax and dropped.
    return array(depth, [&](bool first) { return first ? choice(depth + 1) : skip_value(depth + 1); });
  }

  bool choice(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 2> kKeys = {"delta", "finish_reason"};
    return object(depth, kKeys, [&](std::size_t i) {
      return i == 0 ? openai_delta(depth + 1) : text_field(ev_.finish_reason, depth + 1);
    });
  }

  bool openai_delta(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 3> kKeys = {"reasoning_content", "content", "tool_calls"};
    return object(depth, kKeys, [&](std::size_t i) {
      switch (i) {
        case 0: return text_field(ev_.reasoning_content, depth + 1);
        case 1: return text_field(ev_.content, depth + 1);
        default: return tool_calls(depth + 1);
      }
    });
  }

  bool tool_calls(int depth) {
    if (peek() != '[') return skip_value(depth);
    // An empty array sets this as well and then brings no fragments.
    ev_.has_tool_calls = true;
    return array(depth, [&](bool) {
      StreamToolCallFragment f;
      if (peek() != '{') {
        // Keeps the number of fragments equal to that of the other route.
        ev_.tool_calls.push_back(f);
        return skip_value(depth + 1);
      }
      f.is_object = true;
      static constexpr std::array<std::string_view, 3> kKeys = {"index", "id", "function"};
      const bool ok = object(depth + 1, kKeys, [&](std::size_t i) {
        switch (i) {
          case 0: return count_field(f.index, depth + 2);
          case 1: return text_field(f.id, depth + 2);
          default: return function(f, depth + 2);
        }
      });
      // The fragment's views point into the text or ev_.storage, not into f, so the copy outlives
      // it.
      ev_.tool_calls.push_back(f);
      return ok;
    });
  }

  // Fills the fragment being built and not ev_, since one event can carry several calls.
  bool function(StreamToolCallFragment& f, int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 2> kKeys = {"name", "arguments"};
    return object(depth, kKeys, [&](std::size_t i) { return text_field(i == 0 ? f.name : f.arguments, depth + 1); });
  }

  // Takes the keys of both providers, as the scanner is not told which one sent the event;
  // usage_from_stream_event chooses among the fields later.
  bool usage(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 6> kKeys = {"prompt_tokens", "completion_tokens",
                                                              "prompt_tokens_details", "cached_tokens",
                                                              "prompt_cache_hit_tokens", "output_tokens"};
    return object(depth, kKeys, [&](std::size_t i) {
      switch (i) {
        case 0: return count_field(ev_.usage_prompt_tokens, depth + 1);
        case 1: return count_field(ev_.usage_completion_tokens, depth + 1);
        case 2: {
          // The nested object is one level below usage, hence depth + 1 for it and depth + 2 for
          // its count.
          if (peek() != '{') return skip_value(depth + 1);
          static constexpr std::array<std::string_view, 1> kDetails = {"cached_tokens"};
          return object(depth + 1, kDetails,
                        [&](std::size_t) { return count_field(ev_.usage_details_cached_tokens, depth + 2); });
        }
        case 3: return count_field(ev_.usage_cached_tokens, depth + 1);
        case 4: return count_field(ev_.usage_cache_hit_tokens, depth + 1);
        default: return count_field(ev_.usage_output_tokens, depth + 1);
      }
    });
  }

  // Reads the top-level delta of Anthropic events; the OpenAI one lies inside a choice. All its
  // fields are collected whatever the type says, because the type may come after the text in the
  // object. apply_anthropic then uses the field that fits.
  bool anthropic_delta(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 5> kKeys = {"type", "text", "thinking", "partial_json",
                                                              "stop_reason"};
    return object(depth, kKeys, [&](std::size_t i) {
      switch (i) {
        case 0: return text_field(ev_.delta_type, depth + 1);
        case 1: return text_field(ev_.delta_text, depth + 1);
        case 2: return text_field(ev_.delta_thinking, depth + 1);
        case 3: return text_field(ev_.delta_partial_json, depth + 1);
        default: return text_field(ev_.delta_stop_reason, depth + 1);
      }
    });
  }

  // Id and name are taken for any block type; apply_anthropic keeps them for tool_use only.
  bool content_block(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 3> kKeys = {"type", "id", "name"};
    return object(depth, kKeys, [&](std::size_t i) {
      switch (i) {
        case 0: return text_field(ev_.block_type, depth + 1);
        case 1: return text_field(ev_.block_id, depth + 1);
        default: return text_field(ev_.block_name, depth + 1);
      }
    });
  }

  // The counts in here get fields of their own, so they do not mix with those of a top-level usage
  // in the same event.
  bool message(int depth) {
    if (peek() != '{') return skip_value(depth);
    static constexpr std::array<std::string_view, 1> kKeys = {"usage"};
    return object(depth, kKeys, [&](std::size_t) {
      if (peek() != '{') return skip_value(depth + 1);
      static constexpr std::array<std::string_view, 3> kUsage = {"input_tokens", "cache_read_input_tokens",
                                                                 "cache_creation_input_tokens"};
      return object(depth + 1, kUsage, [&](std::size_t i) {
        switch (i) {
          case 0: return count_field(ev_.message_input_tokens, depth + 2);
          case 1: return count_field(ev_.message_cache_read_tokens, depth + 2);
          default: return count_field(ev_.message_cache_creation_tokens, depth + 2);
        }
      });
    });
  }

  // Any value, checked and dropped.
  bool skip_value(int depth) {
    if (depth > kMaxDepth) return false;
    const char c = peek();
    if (c == '"') return string(nullptr, nullptr);
    if (c == '{') {
      static constexpr std::array<std::string_view, 0> kNone = {};
      // With no listed keys every key takes the skipping branch, so this callback is never
      // reached.
      return object(depth, kNone, [](std::size_t) { return false; });
    }
    if (c == '[') return array(depth, [&](bool) { return skip_value(depth + 1); });
    if (c == '-' || (c >= '0' && c <= '9')) {
      Count ignored;
      return number(&ignored);
    }
    // Any other character, or the end of the text, fails all three words.
    return literal("true") || literal("false") || literal("null");
  }

  bool literal(std::string_view word) {
    // The length is tested first to keep the comparison within the text. What follows the word is
    // left to the caller: truex passes here and fails there on the x.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // A string at p_ (an opening quote). With `view`, it receives the value: a
  // view of the text when there are no escapes, else of `decoded`.
  bool string(std::string_view* view, std::string* decoded) {
    const char* start = ++p_;
    for (;;) {
      if (p_ >= end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      // The first backslash hands over to the copying reader, so a string without escapes is never
      // copied.
      if (c == '\\') return escaped_string(start, view, decoded);
      // JSON wants control characters escaped. Bytes from 0x80 up pass unchecked, which is why the
      // text must be valid UTF-8 beforehand.
      if (c < 0x20) return false;
      ++p_;
    }
    if (view) *view = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool escaped_string(const char* start, std::string_view* view, std::string* decoded) {
    std::string local;
    // A skipped string is decoded as well, into a local, so that a bad escape in it still fails
    // the scan.
    std::string& out = decoded ? *decoded : local;
    // Starts with the plain part already passed, while p_ is still at the first backslash.
    out.assign(start, p_);
    for (;;) {
      if (p_ >= end_) return false;
      const char c = *p_++;
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // p_ is just past the backslash here and has to end up past the whole escape, or the loop
      // would take its letters for text.
      if (!json::decode_escape(p_, end_, out)) return false;
    }
    // An empty decoded text needs no storage; point the view at something stable.
    if (view) *view = out.empty() ? std::string_view() : std::string_view(out);
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // A number by the JSON grammar. `count` is set for what the full parser
  // stores as an integer that is not negative ("-0" included); a number the
  // parser would store as a double is only accepted when it is clearly finite.
  bool number(Count* count) {
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    const char* int_start = p_;
    if (p_ >= end_ || !digit(*p_)) return false;
    // Nothing may follow a leading zero in the integer part. Of 012 only the 0 is consumed, and
    // the caller then fails on the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    const std::size_t int_digits = static_cast<std::size_t>(p_ - int_start);
    bool is_float = false;
    if (p_ < end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ >= end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      // Whether an exponent overflows is the full parser's call.
      return false;
    }
    // Up to 300 digits before the point, a double cannot overflow.
    if (int_digits > 300) return false;
    // A value such as 3.0 is no integer to the parser, so the count stays unset.
    if (is_float) return true;
    if (negative) {
      // Only "-0" is an integer that counts; anything else negative does not.
      if (int_digits == 1 && *int_start == '0') *count = 0;
      return true;
    }
    std::uint64_t v = 0;
    for (const char* d = int_start; d < p_; ++d) {
      const auto n = static_cast<std::uint64_t>(*d - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read, a next digit 5 gives
      // exactly UINT64_MAX and passes; a 6 lowers the bound to 1844674407370955160, so the number
      // is accepted but not counted.
      if (v > (UINT64_MAX - n) / 10) return true;  // stored as a double: not a count
      v = v * 10 + n;
    }
    *count = v;
    return true;
  }

  // The next unread character. It must not pass end_, so the bound is tested before a read.
  const char* p_;
  const char* end_;
  StreamEvent& ev_;
};

}  // namespace

// The event must start out empty, since the scanner sets fields but clears none, and the text must
// outlive it.
bool scan_stream_event(std::string_view text, StreamEvent& out) { return Scanner(text, out).run(); }

}  // namespace orvek::provider
