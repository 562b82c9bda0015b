#include "agent/stream_preview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace orvek;
using namespace orvek::agent;
using provider::StreamDelta;

namespace {

// Records every preview: "S:tail" or "F:path:contents".
struct Recorder {
  std::vector<std::string> seen;
  PreviewEvents events{[this](const std::string& tail) { seen.push_back("S:" + tail); },
                       [this](const std::string& path, const std::string& contents) {
                         seen.push_back("F:" + path + ":" + contents);
                       }};
  PreviewState state;
  void text(std::string_view t, StreamDelta::Kind kind = StreamDelta::Kind::Text) {
    stream_preview_sink(state, events, StreamDelta{kind, t, {}, {}});
  }
  void call(std::string_view name, std::string_view args) {
    stream_preview_sink(state, events, StreamDelta{StreamDelta::Kind::ToolCall, {}, name, args});
  }
};

// A write_file call streamed one byte of argument text at a time.
std::vector<std::string> stream_call(std::string_view name, std::string_view args) {
  Recorder r;
  for (std::size_t n = 1; n <= args.size(); ++n) r.call(name, args.substr(0, n));
  return r.seen;
}

}  // namespace

TEST(StreamPreview, StreamingEveryFortyEightBytes) {
  Recorder r;
  r.text(std::string(47, 'a'));
  EXPECT_TRUE(r.seen.empty());
  r.text("b", StreamDelta::Kind::Thinking);  // thinking counts too
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0], "S:" + std::string(47, 'a') + "b");
  r.text(std::string(47, 'c'));  // 95 bytes
  EXPECT_EQ(r.seen.size(), 1u);
  r.text("d");  // 96
  EXPECT_EQ(r.seen.size(), 2u);
  r.text(std::string(200, 'e'));  // one big piece: one event
  EXPECT_EQ(r.seen.size(), 3u);
}

TEST(StreamPreview, Tail) {
  const std::string long_word(141, 'x');
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + "  \n\t";
  words += "z";
  // Characters, not bytes: 141 two-byte letters keep their last 140.
  std::string umlauts;
  for (int i = 0; i < 141; ++i) umlauts += "\u00e4";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  one\n\n two\u00a0three \u3000", "one two three"},  // Unicode white space collapses
      {std::string(140, 'y'), std::string(140, 'y')},
      {long_word, "\u2026" + std::string(140, 'x')},
      // Collapsed: "word0 word1 … word29 z" (201 chars); the last 140 start
      // inside "word10", which goes up to and with its blank.
      {words, "\u2026word11 word12 word13 word14 word15 word16 word17 word18 word19 word20 word21 word22 "
              "word23 word24 word25 word26 word27 word28 word29 z"},
      {umlauts, "\u2026" + umlauts.substr(2)},
      // Long texts: only the end counts, even when blanks fill the last kilobytes.
      {std::string(100000, 'q') + " the end", "\u2026the end"},
      {"head" + std::string(20000, ' ') + "tail", "head tail"},
      {std::string(50000, 'q') + " " + words + std::string(10000, '\n'),
       "\u2026word11 word12 word13 word14 word15 word16 word17 word18 word19 word20 word21 word22 "
       "word23 word24 word25 word26 word27 word28 word29 z"},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_tail(c.in), c.out) << c.in;
}

TEST(StreamPreview, PartialJsonString) {
  struct Case {
    const char* args;
    const char* key;
    std::optional<PartialString> out;
  } cases[] = {
      {R"({"path": "a.txt"})", "path", PartialString{"a.txt", true}},
      {R"({"path" :  "a.t)", "path", PartialString{"a.t", false}},
      {R"({"path")", "path", std::nullopt},
      {R"({"path": )", "path", std::nullopt},
      {R"({"path": 5})", "path", std::nullopt},
      {R"({"path": null})", "path", std::nullopt},
      {R"({"other": "x"})", "path", std::nullopt},
      {R"({"c": "l1\nl2\t\"q\" \\ \/ \x")", "c", PartialString{"l1\nl2\t\"q\" \\ / x", true}},
      {R"({"c": "ab\)", "c", PartialString{"ab", false}},         // cut inside an escape
      {R"({"c": "ab\u00)", "c", PartialString{"ab", false}},      // cut inside \u
      {R"({"c": "\u00e9\u4e2d!")", "c", PartialString{"\u00e9\u4e2d!", true}},
      {R"({"c": "\ud83d\ude00|\uZZZZ|")", "c", PartialString{"||", true}},  // surrogates and non-hex add nothing
      // The first quoted occurrence wins, even when it is another key's value.
      {R"({"mode": "path", "path": "real"})", "path", std::nullopt},
      {R"({"contents": "say \"path\"", "path": "real"})", "path", PartialString{"real", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(partial_json_string(c.args, c.key), c.out) << c.args;
}

TEST(StreamPreview, ResumedReadingMatchesReadingEachPrefixWhole) {
  // However the text is cut while it arrives, reading on from the last stop
  // gives what reading the whole prefix afresh gives.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {R"({"path": "p", "contents": "a\nb\tc\"q\" \\ \/ \u00e9\u4e2d \ud83d\ude00|\uZZZZ| end"} )", "contents"},
      {R"({"contents"  :   "x\u0041\\\"y"})", "contents"},
      {R"({"path": "contents", "contents": "late"})", "contents"},  // the first occurrence is a value
      {R"({"new": ""})", "new"},
  };
  for (const auto& [text, key] : texts) {
    PartialStringCursor cursor;
    for (std::size_t n = 0; n <= text.size(); ++n) {
      const std::string_view prefix = std::string_view(text).substr(0, n);
      const auto whole = partial_json_string(prefix, key);
      const bool found = read_partial_string(cursor, prefix, key);
      ASSERT_EQ(found, whole.has_value()) << text << " cut at " << n;
      if (found) {
        ASSERT_EQ(cursor.value, *whole) << text << " cut at " << n;
      }
    }
  }
}

TEST(StreamPreview, LongCallsPreviewTheirOwnContents) {
  // Past the small size the arguments are looked at less often, but every
  // look shows the call's contents so far; a second call whose opening is the
  // same as the first's starts afresh instead of going on from the first.
  Recorder r;
  const std::string path = "reports/" + std::string(70, 'r') + ".txt";  // longer than the remembered head
  const std::string open = R"({"path": ")" + path + R"(", "contents": ")";
  std::string body, decoded;
  for (int i = 0; i < 2000; ++i) {
    body += "line " + std::to_string(i) + "\\n";
    decoded += "line " + std::to_string(i) + "\n";
  }
  for (std::size_t n = 0; n <= body.size(); n += 7) r.call("write_file", open + body.substr(0, n));
  ASSERT_GT(r.seen.size(), 10u);
  const std::string prefix = "F:" + path + ":";
  for (const std::string& seen : r.seen) {
    ASSERT_EQ(seen.rfind(prefix, 0), 0u);
    const std::string shown = seen.substr(prefix.size());
    ASSERT_EQ(shown, decoded.substr(0, shown.size()));
  }
  const std::size_t before = r.seen.size();
  r.call("write_file", open + "second " + body + "\"}");
  ASSERT_EQ(r.seen.size(), before + 1);
  EXPECT_EQ(r.seen.back(), prefix + "second " + decoded);
}

TEST(StreamPreview, WriteFileThresholdsOnAScriptedStream) {
  // Path first: previews at 24 bytes of contents and every 24 after.
  const std::string contents(60, 'z');
  auto seen = stream_call("write_file", R"({"path": "src/a.txt", "contents": ")" + contents + "\"}");
  EXPECT_EQ(seen, (std::vector<std::string>{"F:src/a.txt:" + contents.substr(0, 24),
                                            "F:src/a.txt:" + contents.substr(0, 48)}));

  // Contents first: nothing until the path's closing quote, then all so far.
  seen = stream_call("write_file", R"({"contents": "line one\nline two\nline three\n", "path": "b.md"})");
  EXPECT_EQ(seen, std::vector<std::string>{"F:b.md:line one\nline two\nline three\n"});

  // 23 bytes never preview; an empty path never does.
  EXPECT_TRUE(stream_call("write_file", R"({"path": "c", "contents": ")" + std::string(23, 'q') + "\"}").empty());
  EXPECT_TRUE(stream_call("write_file", R"({"path": "", "contents": ")" + std::string(50, 'q') + "\"}").empty());

  // edit_file previews "new", other tools nothing.
  seen = stream_call("edit_file", R"({"path": "d", "old": ")" + std::string(30, 'o') + R"(", "new": ")" +
                                      std::string(24, 'n') + "\"}");
  EXPECT_EQ(seen, std::vector<std::string>{"F:d:" + std::string(24, 'n')});
  EXPECT_TRUE(stream_call("write_doc", R"({"path": "e", "contents": ")" + std::string(50, 'q') + "\"}").empty());
}

TEST(StreamPreview, SecondCallForTheSamePathStartsOver) {
  Recorder r;
  const std::string first = R"({"path": "p", "contents": ")" + std::string(30, 'a') + "\"}";
  r.call("write_file", first);
  ASSERT_EQ(r.seen.size(), 1u);
  r.call("write_file", R"({"path": "p", "contents": "b)");  // shorter than the last preview
  EXPECT_EQ(r.seen.back(), "F:p:b");
  r.call("write_file", R"({"path": "other", "contents": ")" + std::string(24, 'c'));  // its own count
  EXPECT_EQ(r.seen.back(), "F:other:" + std::string(24, 'c'));
  EXPECT_EQ(r.seen.size(), 3u);
}

TEST(StreamPreview, ObserverFeedsTheSink) {
  Recorder r;
  const provider::StreamObserver observer = stream_preview_observer(r.state, r.events);
  observer(StreamDelta{StreamDelta::Kind::Text, std::string(48, 'h'), {}, {}});
  EXPECT_EQ(r.seen, std::vector<std::string>{"S:" + std::string(48, 'h')});
  // Missing callbacks are allowed.
  PreviewState state;
  PreviewEvents none;
  stream_preview_sink(state, none, StreamDelta{StreamDelta::Kind::Text, std::string(100, 'h'), {}, {}});
  EXPECT_EQ(state.streamed_len, 100u);
}
