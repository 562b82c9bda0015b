/*
 * Pins down the JSON form of a conversation in both directions. On the writing side, write_session
 * and write_message must give exact bytes, compared with literal strings and with Python's
 * json.dumps of a session stated separately. On the reading side, read_session is run on the
 * writer's own output and then on tables of documents it must accept or refuse; its result is
 * checked with ok() before the value or the error is used. The tests work on strings in memory,
 * and only the Python comparison needs an outside program.
 */
#include "session/conversation_json.hpp"

#include <gtest/gtest.h>

#include "support/python.hpp"
#include "support/run_tool.hpp"

using namespace orvek;
using namespace orvek::session;
using namespace orvek::protocol;
using namespace std::string_literals;

namespace {

// Texts that exercise every escaping rule: control characters (named and
// numbered), quote, backslash, solidus, DEL, non-ASCII letters, an emoji, an
// embedded NUL and the Unicode line separator.
const std::vector<std::string> kTrickyTexts = {
    ""s,
    "hello"s,
    "line\nbreak\ttab\x01" "end"s,
    "quote\" back\\ slash / </script>"s,
    "\xC3\xA9 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89"s,
    "\x7f" "del \b\f\r"s,
    "\x1f\0nul"s,
    "\xE2\x80\xA8 sep"s,
};

// Must stay in step with kPythonSession, which states the same session with the same indexes into
// the texts. The input keys are set out of order here (nested, cwd, command, args, and z before a)
// but stand sorted in the Python text, so the outputs agree only if keys come out sorted at both
// levels.
AgentSession tricky_session() {
  const auto& t = kTrickyTexts;
  AgentSession s;
  for (const auto& text : t) s.messages.emplace_back(UserText{text});
  // The image data is just the text hello: the field travels as a plain string and is not checked
  // as base64.
  s.messages.emplace_back(UserWithImages{t[0], {{"image/png", t[1]}}});
  JsonValue input = JsonValue::object();
  input["nested"] = JsonValue{{"z", 1}, {"a", t[7]}};
  input["cwd"] = t[5];
  input["command"] = t[4];
  // Number forms that are easy to print differently: Python writes 1e-7 as 1e-07 and 1e16 as
  // 1e+16, and keeps the .0 of 100.0. The long integer is above the largest signed 64-bit value,
  // 9223372036854775807, so it needs the unsigned suffix.
  input["args"] = JsonValue::array({t[6], 1, -2, 1.5, 1e-7, 1e16, 0.1, 100.0, 12345678901234567890ull, true, nullptr});
  s.messages.emplace_back(AssistantTurn{t[2], {{t[3], "run_command", input}}});
  s.messages.emplace_back(ToolResults{{{t[3], "run_command", t[2]}}});
  for (const auto& text : t) s.transcript.push_back({"user", text});
  s.created_files = t;
  return s;
}

// The same session stated independently in Python, dumped the way the
// conversation files must look.
const char* kPythonSession = R"PY(
import json, sys
t = [bytes.fromhex(line).decode("utf-8") for line in sys.stdin.read().split(",")]
messages = [{"User": x} for x in t]
messages.append({"UserWithImages": {"text": t[0], "images": [{"media_type": "image/png", "data_base64": t[1]}]}})
messages.append({"Assistant": {"text": t[2], "calls": [{"id": t[3], "name": "run_command", "input": {
    "args": [t[6], 1, -2, 1.5, 1e-7, 1e16, 0.1, 100.0, 12345678901234567890, True, None],
    "command": t[4], "cwd": t[5], "nested": {"a": t[7], "z": 1}}}]}})
messages.append({"ToolResults": [{"id": t[3], "name": "run_command", "content": t[2]}]})
session = {"messages": messages, "transcript": [{"role": "user", "content": x} for x in t], "created_files": t}
sys.stdout.write(json.dumps(session, separators=(",", ":"), ensure_ascii=False))
)PY";

}  // namespace

TEST(ConversationWriter, MatchesPythonCompactDumps) {
  std::string hex;
  // Hex carries NUL, line breaks and non-ASCII bytes through standard input unchanged, and a comma
  // is no hex digit, so it can separate the texts. The first text is empty, so the stream starts
  // with a comma and Python's split gives an empty first item.
  for (std::size_t i = 0; i < kTrickyTexts.size(); ++i) hex += (i ? "," : "") + test::to_hex(kTrickyTexts[i]);
  const auto expected = test::run_reference(test::python3(), {"-c", kPythonSession}, hex);
  // The skip leaves the test here, so the dereference below only happens when there is a reference
  // output.
  if (!expected) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(write_session(tricky_session()), *expected);
}

TEST(ConversationWriter, ExactBytesOfSmallConversations) {
  EXPECT_EQ(write_session({}), R"({"messages":[],"transcript":[],"created_files":[]})");
  // The two braces take 2 bytes, the messages member with its comma 14, transcript with its comma
  // 16 and created_files 18, which makes 50.
  EXPECT_EQ(write_session({}).size(), 50u);

  AgentSession hello;
  hello.messages = {UserText{"hello"}, AssistantTurn{"Hi there", {}}};
  hello.transcript = {{"user", "hello"}, {"assistant", "Hi there"}};
  const std::string written = write_session(hello);
  EXPECT_EQ(written,
            R"({"messages":[{"User":"hello"},{"Assistant":{"text":"Hi there","calls":[]}}],)"
            R"("transcript":[{"role":"user","content":"hello"},{"role":"assistant","content":"Hi there"}],)"
            R"("created_files":[]})");
  EXPECT_EQ(written.size(), 186u);

  // A message is written as an object with one member, whose key names the variant. The c3 row
  // shows that byte order is not alphabetical order: B (0x42) comes before a (0x61) and b (0x62),
  // and the nested object is sorted too.
  const struct {
    AgentMessage message;
    const char* json;
  } cases[] = {
      {UserText{""}, R"({"User":""})"},
      {AssistantTurn{"", {{"c1", "read_file", JsonValue{{"path", "src/main.rs"}}}}},
       R"({"Assistant":{"text":"","calls":[{"id":"c1","name":"read_file","input":{"path":"src/main.rs"}}]}})"},
      // The model sent command first; the stored form lists keys in byte order.
      {AssistantTurn{"", {{"c2", "run_command", JsonValue::parse(R"({"command":"ls","cwd":"."})")}}},
       R"({"Assistant":{"text":"","calls":[{"id":"c2","name":"run_command","input":{"command":"ls","cwd":"."}}]}})"},
      {AssistantTurn{"", {{"c3", "x", JsonValue::parse(R"({"b":1,"B":2,"a":{"y":1,"x":2}})")}}},
       R"({"Assistant":{"text":"","calls":[{"id":"c3","name":"x","input":{"B":2,"a":{"x":2,"y":1},"b":1}}]}})"},
      {AssistantTurn{"", {{"c4", "x", nullptr}}},
       R"({"Assistant":{"text":"","calls":[{"id":"c4","name":"x","input":null}]}})"},
      {UserWithImages{"look", {}}, R"({"UserWithImages":{"text":"look","images":[]}})"},
      {ToolResults{}, R"({"ToolResults":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_message(c.message), c.json);
}

// Shows that nothing is lost between writer and reader. A mistake both sides shared would cancel
// out here, which is why the tests above compare with fixed bytes.
TEST(ConversationReader, RoundTripsEverything) {
  const AgentSession s = tricky_session();
  auto back = read_session(write_session(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
}

// Unknown members are dropped and absent top-level members become empty. Role and image data are
// free text, so robot and !! pass. A repeated key is allowed only inside a call's input, where the
// last one wins: p given as a and then b yields b.
TEST(ConversationReader, AcceptsLenientForms) {
  // In the positional rows an array replaces an object and its items fill the fields in order: a
  // call is id, name, input, and a session is messages, transcript, created_files. A session array
  // may stop early; with two items created_files stays empty, and with none all three do.
  const struct {
    const char* name;
    const char* text;
    AgentSession expected;
  } cases[] = {
      {"members in any order with whitespace",
       " {\n \"created_files\" : [ \"a.txt\" ] ,\t\"transcript\":[{\"content\":\"hi\",\"role\":\"user\"}],"
       "\"messages\":[{\"Assistant\":{\"calls\":[],\"text\":\"t\"}}]}\r\n",
       {{AssistantTurn{"t", {}}}, {{"user", "hi"}}, {"a.txt"}}},
      {"unknown members dropped at every level",
       R"({"version":3,"messages":[{"Assistant":{"text":"","calls":[{"id":"1","name":"n","input":{},"type":"tool_use"}],"extra":[1,2]}},)"
       R"({"ToolResults":[{"id":"1","name":"n","content":"ok","is_error":false}]},)"
       R"({"UserWithImages":{"text":"x","images":[{"media_type":"m","data_base64":"!!","w":1}],"more":null}}],)"
       R"("transcript":[{"role":"robot","content":"c","ts":5}]})",
       {{AssistantTurn{"", {{"1", "n", JsonValue::object()}}}, ToolResults{{{"1", "n", "ok"}}},
         UserWithImages{"x", {{"m", "!!"}}}},
        {{"robot", "c"}},
        {}}},
      {"only messages", R"({"messages":[{"User":"q"}]})", {{UserText{"q"}}, {}, {}}},
      {"only transcript", R"({"transcript":[{"role":"user","content":"q"}]})", {{}, {{"user", "q"}}, {}}},
      {"positional forms everywhere",
       R"([[{"Assistant":["", [["c1","read_file",{"path":"p"}]]]},{"ToolResults":[["c1","read_file","body"]]},)"
       R"({"UserWithImages":["see",[["image/gif","R0lG"]]]}],[["assistant","x"]]])",
       {{AssistantTurn{"", {{"c1", "read_file", JsonValue{{"path", "p"}}}}}, ToolResults{{{"c1", "read_file", "body"}}},
         UserWithImages{"see", {{"image/gif", "R0lG"}}}},
        {{"assistant", "x"}},
        {}}},
      {"empty positional session", "[]", {}},
      {"repeated key inside input: last wins",
       R"({"messages":[{"Assistant":{"text":"","calls":[{"id":"1","name":"n","input":{"p":"a","p":"b","q":{"r":1,"r":2}}}]}}]})",
       {{AssistantTurn{"", {{"1", "n", JsonValue{{"p", "b"}, {"q", {{"r", 2}}}}}}}}, {}, {}}},
      {"any JSON value as input",
       R"({"messages":[{"Assistant":{"text":"","calls":[{"id":"1","name":"n","input":[1,"two",null]}]}}]})",
       {{AssistantTurn{"", {{"1", "n", JsonValue::array({1, "two", nullptr})}}}}, {}, {}}},
  };
  for (const auto& c : cases) {
    auto got = read_session(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

// Marks where leniency ends. An unknown key may appear once but not twice, a top-level member may
// be absent but not null, and a session array may be short but a positional call may not. One bad
// entry refuses the whole document, even after good messages.
TEST(ConversationReader, RejectsFaultyDocuments) {
  // In the ill-formed UTF-8 row, 0xC3 opens a two-byte sequence and needs a follower from 0x80 to
  // 0xBF, but the next byte is an opening parenthesis, 0x28.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"variant key in lower case", R"({"messages":[{"user":"hi"}]})"},
      {"empty variant key", R"({"messages":[{"":"hi"}]})"},
      {"message with two members", R"({"messages":[{"User":"a","Assistant":{"text":"","calls":[]}}]})"},
      {"message with the same variant twice", R"({"messages":[{"User":"a","User":"b"}]})"},
      {"message with no member", R"({"messages":[{}]})"},
      {"bare string in place of a message", R"({"messages":["hi"]})"},
      {"Assistant without calls", R"({"messages":[{"Assistant":{"text":"x"}}]})"},
      {"UserWithImages without images", R"({"messages":[{"UserWithImages":{"text":"x"}}]})"},
      {"ToolCall without input", R"({"messages":[{"Assistant":{"text":"","calls":[{"id":"1","name":"n"}]}}]})"},
      {"ToolResult without content", R"({"messages":[{"ToolResults":[{"id":"1","name":"n"}]}]})"},
      {"image without data", R"({"messages":[{"UserWithImages":{"text":"","images":[{"media_type":"m"}]}}]})"},
      {"repeated key in a ToolCall",
       R"({"messages":[{"Assistant":{"text":"","calls":[{"id":"1","id":"2","name":"n","input":{}}]}}]})"},
      {"repeated unknown key in a ChatMessage", R"({"transcript":[{"role":"user","content":"c","x":1,"x":2}]})"},
      {"repeated top-level key", R"({"messages":[],"messages":[]})"},
      {"messages set to null", R"({"messages":null})"},
      {"transcript set to an object", R"({"transcript":{}})"},
      {"number as a text", R"({"transcript":[{"role":1,"content":"c"}]})"},
      {"null as a text", R"({"messages":[{"User":null}]})"},
      {"number as a created file", R"({"created_files":[1]})"},
      {"positional ToolCall missing input", R"({"messages":[{"Assistant":{"text":"","calls":[["1","n"]]}}]})"},
      {"positional ChatMessage too long", R"({"transcript":[["user","c","extra"]]})"},
      {"session array of four", R"([[],[],[],[]])"},
      {"string at top level", R"("session")"},
      {"trailing text", R"({"messages":[]} x)"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"ill-formed UTF-8 in a text", "{\"created_files\":[\"\xC3(\"]}"},
      {"bad syntax", R"({"messages":[)"},
      {"error after good messages", R"({"messages":[{"User":"a"},{"User":"b"},{"Bogus":1}],"transcript":[{"role":"user","content":"a"}]})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_session(c.text).ok()) << c.name;
}

// The texts are compared in full, so rewording an error in the reader or adding a position to it
// means changing this table as well.
TEST(ConversationReader, ErrorTextsNameTheFault) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"messages":[{"user":"hi"}]})",
       "unknown variant `user`, expected one of `User`, `UserWithImages`, `Assistant`, `ToolResults`"},
      {R"({"messages":[{"Assistant":{"text":"x"}}]})", "missing field `calls`"},
      {R"({"messages":null})", "invalid type: null, expected a sequence"},
      {R"({"transcript":[{"role":"user","role":"assistant","content":""}]})", "duplicate field `role`"},
  };
  for (const auto& c : cases) {
    auto r = read_session(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ConversationReader, NestingIsBounded) {
  // The text stops right after the input key, because input takes any JSON value and so is where a
  // document can nest without a fixed shape. The loop then opens 5000 arrays and closes none; the
  // reader has to return an error, since running out of stack would end the test program.
  std::string deep = R"({"messages":[{"Assistant":{"text":"","calls":[{"id":"1","name":"n","input":)";
  for (int i = 0; i < 5000; ++i) deep += '[';
  EXPECT_FALSE(read_session(deep).ok());
}
