#include "agent/stream_preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace orvek;
using namespace orvek::agent;
using provider::StreamDelta;

namespace {

// Records every preview: "S:tail" or "F:path:contents", the contents as a
// front end shows them, each preview going on from where it says; and the
// bytes of file contents handed over.
struct Recorder {
  std::vector<std::string> seen;
  std::map<std::string, std::string> shown;
  std::size_t handed = 0;
  PreviewEvents events{[this](const std::string& tail) { seen.push_back("S:" + tail); },
                       [this](const std::string& path, std::string_view contents, std::size_t offset) {
                         std::string& text = shown[path];
                         EXPECT_LE(offset, text.size()) << path;
                         text.resize(std::min(offset, text.size()));
                         text.append(contents);
                         handed += contents.size();
                         seen.push_back("F:" + path + ":" + text);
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

TEST(StreamPreview, ALongFileIsHandedOverOnceWhateverItsPieces) {
  // However the arguments arrive, each previewed byte of the contents is
  // handed to the front end once, and what it shows is the file so far.
  std::string body, decoded;
  for (int i = 0; body.size() < 300000; ++i) {
    body += "line " + std::to_string(i) + " \\u00e9\\t\\\"q\\\"\\n";
    decoded += "line " + std::to_string(i) + " \u00e9\t\"q\"\n";
  }
  struct Case {
    const char* name;
    std::string args;
    std::size_t piece;
  } cases[] = {
      {"path first, small pieces", R"({"path": "big.txt", "contents": ")" + body + "\"}", 7},
      {"path first, large pieces", R"({"path": "big.txt", "contents": ")" + body + "\"}", 4093},
      {"path first, pieces of an odd size", R"({"path": "big.txt", "contents": ")" + body + "\"}", 511},
  };
  for (const Case& c : cases) {
    Recorder r;
    for (std::size_t n = c.piece; n < c.args.size() + c.piece; n += c.piece)
      r.call("write_file", std::string_view(c.args).substr(0, std::min(n, c.args.size())));
    ASSERT_GT(r.seen.size(), 2u) << c.name;
    const std::string& shown = r.shown["big.txt"];
    EXPECT_EQ(r.seen.back(), "F:big.txt:" + shown) << c.name;
    EXPECT_EQ(shown, decoded.substr(0, shown.size())) << c.name;
    // The last look may come before the end: at most an eighth is left unshown.
    EXPECT_GE(shown.size() * 9, decoded.size() * 8) << c.name;
    EXPECT_EQ(r.handed, shown.size()) << c.name;
  }
}

TEST(StreamPreview, ALongReplyKeepsOnlyItsEndWhileEveryTailIsTheWholeTexts) {
  std::string words, wide, blanks_between, mostly_blank;
  for (int i = 0; words.size() < 300000; ++i) words += "word" + std::to_string(i) + (i % 9 ? " " : "\n");
  for (int i = 0; wide.size() < 300000; ++i) wide += i % 7 ? "\u4e2d\u6587" : "\u3000";
  blanks_between = words.substr(0, 100000) + std::string(150000, ' ') + words.substr(0, 100000);
  mostly_blank = "start" + std::string(140000, '\n') + "end";
  struct Case {
    const char* name;
    std::string text;
    std::size_t piece;
    std::size_t most_kept;  // the longest text the state may hold; 0: no bound
  } cases[] = {
      {"words", words, 1000, 2 * kPreviewTextKeepBytes + 1000},
      {"wide characters and wide blanks, cut anywhere", wide, 997, 2 * kPreviewTextKeepBytes + 997},
      {"a long run of blanks between words", blanks_between, 2000, 0},
      {"nothing but blanks between two words", mostly_blank, 4000, 0},
  };
  for (const Case& c : cases) {
    Recorder r;
    std::size_t most = 0;
    for (std::size_t at = 0; at < c.text.size(); at += c.piece) {
      const std::size_t previews = r.seen.size();
      r.text(std::string_view(c.text).substr(at, c.piece));
      most = std::max(most, r.state.text.size());
      if (r.seen.size() == previews) continue;
      const std::string_view so_far = std::string_view(c.text).substr(0, std::min(at + c.piece, c.text.size()));
      ASSERT_EQ(r.seen.back(), "S:" + preview_tail(so_far)) << c.name << " at " << at;
    }
    EXPECT_GE(r.seen.size(), c.text.size() / c.piece) << c.name;
    if (c.most_kept != 0) {
      EXPECT_LE(most, c.most_kept) << c.name;
    }
  }
}
