#include "provider/sse_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace orvek;
using namespace orvek::provider;

namespace {

struct Seen {
  std::vector<std::string> texts;
};

// Feeds the stream in pieces of `step` bytes, so that lines are cut anywhere.
struct Feed {
  StreamAccumulator acc;
  Seen seen;
  StreamObserver observer = [this](const StreamDelta& d) {
    if (d.kind == StreamDelta::Kind::Text) seen.texts.emplace_back(d.text);
  };
  SseReader reader{ProviderKind::OpenAi, acc, observer};
  Feed(std::string_view stream, std::size_t step) {
    for (std::size_t i = 0; i < stream.size(); i += step) reader.feed(stream.substr(i, step));
    reader.finish();
  }
};

std::string content_chunk(std::string_view text) {
  return R"({"choices":[{"delta":{"content":")" + std::string(text) + R"("},"finish_reason":null}]})";
}

}  // namespace

TEST(SseReader, DataLineFormsAndSplitsGiveTheSameText) {
  // Blank after "data:" or not, blanks around the payload and before "data:",
  // CRLF endings, a last line without its end, "[DONE]" in the middle.
  const std::string stream = "data:" + content_chunk("a") + "\n" +            //
                             "   data:   " + content_chunk("b") + "   \r\n" +  //
                             ": keep-alive comment\n\n" +                       //
                             "data: [DONE]\n" +                                 //
                             "data: " + content_chunk("c");
  for (std::size_t step : {1u, 2u, 7u, 8192u}) {
    Feed run(stream, step);
    EXPECT_EQ(run.acc.text, "abc") << step;
    EXPECT_EQ(run.seen.texts, (std::vector<std::string>{"a", "b", "c"})) << step;
    EXPECT_TRUE(run.reader.saw_data());
    EXPECT_FALSE(run.reader.failure());
    EXPECT_EQ(run.reader.non_event_text(), ": keep-alive comment\n");
  }
}

TEST(SseReader, WhatIsNotAnEvent) {
  struct Case {
    const char* stream;
    bool saw_line, saw_data;
    const char* non_event;
    const char* text;
  } cases[] = {
      {"", false, false, "", ""},
      {"\n", true, false, "", ""},
      {"data:\n", true, true, "", ""},                    // empty payload: still a stream
      {"DATA: {}\n", true, false, "DATA: {}\n", ""},      // the word is lower case
      {"data : {}\n", true, false, "data : {}\n", ""},    // the colon right after the word
      {"data: {not json\n", true, true, "", ""},          // skipped
      {"{\"error\":{\"message\":\"quota\"}}", true, false, "{\"error\":{\"message\":\"quota\"}}\n", ""},
      {"event: x\r\n  \t \n", true, false, "event: x\n", ""},
  };
  for (const Case& c : cases) {
    Feed run(c.stream, 3);
    EXPECT_EQ(run.reader.saw_line(), c.saw_line) << c.stream;
    EXPECT_EQ(run.reader.saw_data(), c.saw_data) << c.stream;
    EXPECT_EQ(run.reader.non_event_text(), c.non_event) << c.stream;
    EXPECT_EQ(run.acc.text, c.text) << c.stream;
  }
}

TEST(SseReader, ErrorEventsLastOneWinsAndGoNoFurther) {
  const std::string stream = "data: {\"error\":{\"message\":\"first\"}}\n"
                             "data: " + content_chunk("ok") + "\n" +
                             "data: {\"error\":{\"message\":\"second\"},\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n";
  Feed run(stream, 5);
  EXPECT_EQ(run.reader.error_event(), "second");
  EXPECT_EQ(run.acc.text, "ok");
}

TEST(SseReader, NonEventTextStopsGrowingPastItsLimit) {
  std::string stream;
  const std::string line(1000, 'x');
  for (int i = 0; i < 10; ++i) stream += line + "\n";
  Feed run(stream, 4096);
  // Five whole lines: the fifth starts at 4,004 bytes (below the limit), the sixth at 5,005.
  EXPECT_EQ(run.reader.non_event_text().size(), 5u * 1001u);
}

TEST(SseReader, InvalidUtf8StopsTheReading) {
  Feed run("data: " + content_chunk("a") + "\nbad \xff line\ndata: " + content_chunk("b") + "\n", 4);
  ASSERT_TRUE(run.reader.failure());
  EXPECT_EQ(run.acc.text, "a");
}
