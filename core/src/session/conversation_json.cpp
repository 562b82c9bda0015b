/*
 * Converts conversation records to JSON and back, with the two directions mirroring each other.
 * Writing builds from the leaves up: images, tool calls and results go into messages, messages
 * into a session, and the result is printed compactly. Reading descends the same way from the
 * parsed text, and each level passes the first error straight up through the two macros, so a
 * caller gets a whole record or an error. A member name changed on one side must change on the
 * other, or stored conversations stop loading.
 */
#include "session/conversation_json.hpp"

#include <array>
#include <set>
#include <utility>

namespace orvek::session {
namespace {

// The tags message_to_json writes. A name added here also needs its own branch in read_variant,
// whose last case takes whatever the earlier ones did not match.
constexpr std::array<std::string_view, 4> kVariants = {"User", "UserWithImages", "Assistant", "ToolResults"};

// Passes anything that is not an object, so that Record::open can judge it: a record may also come
// as a positional array, which has no keys to repeat.
Status check_unique_keys(const Json& object) {
  if (!object.is_object()) return {};
  // Record objects are small; a hand-made one with many unknown members must
  // not make this quadratic.
  std::set<std::string_view> seen;
  // An insert that adds nothing means the key was met before: {"id":"a","id":"b"} fails at the
  // second `id`.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!seen.insert(it.key()).second) return make_error("duplicate field `" + it.key() + "`");
  return {};
}

// Opens every record in this file except the one-key message wrapper. Repeated keys are checked
// first, so that error is reported before any that Record::open would find.
Result<json::Record> open_record(const Json& value, std::string expected,
                                 std::initializer_list<std::string_view> fields) {
  if (auto st = check_unique_keys(value); !st) return std::move(st).take_error();
  return json::Record::open(value, std::move(expected), fields);
}

// Reads an array item by item with `read_one`, keeping the order. The first bad item fails the
// whole list and the items read before it are dropped; an empty array gives an empty list.
template <class T, class F>
Result<std::vector<T>> read_list(const Json& value, F read_one) {
  if (!value.is_array()) return json::invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    auto r = read_one(item);
    if (!r) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

// Assigns the value of a Result, or returns its error from the caller.
#define ORVEK_TRY_ASSIGN(target, expr)                      \
  do {                                                      \
    auto orvek_r_ = (expr);                                 \
    if (!orvek_r_) return std::move(orvek_r_).take_error(); \
    target = std::move(orvek_r_).value();                   \
  } while (0)
// Declares `name` with the value of a Result, or returns its error.
#define ORVEK_TRY_LET(name, expr)                                 \
  auto name##_result_ = (expr);                                   \
  if (!name##_result_) return std::move(name##_result_).take_error(); \
  auto name = std::move(name##_result_).value()

// Reads the body found under a message's tag. `name` must be one of kVariants: it is not checked
// again here, and any name other than the first three is read as ToolResults.
Result<protocol::AgentMessage> read_variant(std::string_view name, const Json& v) {
  if (name == "User") {
    // The body of User is the bare string, with no record around it.
    if (!v.is_string()) return json::invalid_type(v, "a string");
    return protocol::AgentMessage(protocol::UserText{v.get<std::string>()});
  }
  if (name == "UserWithImages") {
    protocol::UserWithImages m;
    ORVEK_TRY_LET(rec, open_record(v, "struct variant AgentMessage::UserWithImages", {"text", "images"}));
    ORVEK_TRY_ASSIGN(m.text, rec.string("text"));
    ORVEK_TRY_LET(images, rec.require("images"));
    ORVEK_TRY_ASSIGN(m.images, read_list<protocol::ImageAttachment>(*images, image_from_json));
    return protocol::AgentMessage(std::move(m));
  }
  if (name == "Assistant") {
    protocol::AssistantTurn m;
    ORVEK_TRY_LET(rec, open_record(v, "struct variant AgentMessage::Assistant", {"text", "calls"}));
    ORVEK_TRY_ASSIGN(m.text, rec.string("text"));
    ORVEK_TRY_LET(calls, rec.require("calls"));
    ORVEK_TRY_ASSIGN(m.calls, read_list<protocol::ToolCall>(*calls, tool_call_from_json));
    return protocol::AgentMessage(std::move(m));
  }
  // The body is the array of results itself, not a record with a `results` member.
  protocol::ToolResults m;
  ORVEK_TRY_ASSIGN(m.results, read_list<protocol::ToolResult>(v, tool_result_from_json));
  return protocol::AgentMessage(std::move(m));
}

}  // namespace

// ---- writing ----

Json tool_call_to_json(const protocol::ToolCall& call) {
  Json j = Json::object();
  j["id"] = call.id;
  j["name"] = call.name;
  // JsonValue iterates its members in key order, so the copy keeps that order.
  j["input"] = json::to_ordered(call.input);
  return j;
}

Json tool_result_to_json(const protocol::ToolResult& result) {
  Json j = Json::object();
  j["id"] = result.id;
  j["name"] = result.name;
  j["content"] = result.content;
  return j;
}

Json image_to_json(const protocol::ImageAttachment& image) {
  Json j = Json::object();
  j["media_type"] = image.media_type;
  j["data_base64"] = image.data_base64;
  return j;
}

Json chat_message_to_json(const protocol::ChatMessage& message) {
  Json j = Json::object();
  j["role"] = message.role;
  j["content"] = message.content;
  return j;
}

// Wraps the message in an object whose single key tells its kind, which is how message_from_json
// picks the reader: a user text "hi" becomes {"User":"hi"}, and one tool result becomes
// {"ToolResults":[{...}]}.
Json message_to_json(const protocol::AgentMessage& message) {
  Json j = Json::object();
  std::visit(
      [&j](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, protocol::UserText>) {
          j["User"] = m.text;
        } else if constexpr (std::is_same_v<T, protocol::UserWithImages>) {
          Json body = Json::object();
          body["text"] = m.text;
          // Set before the loop so that a message without images still gets "images":[]; the
          // reader requires the member. The same holds for `calls` below.
          body["images"] = Json::array();
          for (const auto& img : m.images) body["images"].push_back(image_to_json(img));
          j["UserWithImages"] = std::move(body);
        } else if constexpr (std::is_same_v<T, protocol::AssistantTurn>) {
          Json body = Json::object();
          body["text"] = m.text;
          body["calls"] = Json::array();
          for (const auto& call : m.calls) body["calls"].push_back(tool_call_to_json(call));
          j["Assistant"] = std::move(body);
        } else {
          // Takes every remaining alternative of the variant, so a new message kind needs its own
          // branch above.
          Json list = Json::array();
          for (const auto& r : m.results) list.push_back(tool_result_to_json(r));
          j["ToolResults"] = std::move(list);
        }
      },
      message);
  return j;
}

// All three lists are written even when empty, so an empty session still has its three members.
Json session_to_json(const protocol::AgentSession& session) {
  Json j = Json::object();
  j["messages"] = Json::array();
  for (const auto& m : session.messages) j["messages"].push_back(message_to_json(m));
  j["transcript"] = Json::array();
  for (const auto& m : session.transcript) j["transcript"].push_back(chat_message_to_json(m));
  j["created_files"] = Json::array();
  for (const auto& f : session.created_files) j["created_files"].push_back(f);
  return j;
}

std::string write_message(const protocol::AgentMessage& message) { return json::compact(message_to_json(message)); }
std::string write_session(const protocol::AgentSession& session) { return json::compact(session_to_json(session)); }

// ---- reading ----

Result<protocol::ToolCall> tool_call_from_json(const Json& value) {
  protocol::ToolCall call;
  ORVEK_TRY_LET(rec, open_record(value, "struct ToolCall", {"id", "name", "input"}));
  ORVEK_TRY_ASSIGN(call.id, rec.string("id"));
  ORVEK_TRY_ASSIGN(call.name, rec.string("name"));
  // The input has to be present but may be any JSON value; its shape is not checked here.
  ORVEK_TRY_LET(input, rec.require("input"));
  call.input = json::to_value(*input);  // a repeated key inside: the last one wins
  return call;
}

Result<protocol::ToolResult> tool_result_from_json(const Json& value) {
  protocol::ToolResult result;
  ORVEK_TRY_LET(rec, open_record(value, "struct ToolResult", {"id", "name", "content"}));
  ORVEK_TRY_ASSIGN(result.id, rec.string("id"));
  ORVEK_TRY_ASSIGN(result.name, rec.string("name"));
  ORVEK_TRY_ASSIGN(result.content, rec.string("content"));
  return result;
}

Result<protocol::ImageAttachment> image_from_json(const Json& value) {
  protocol::ImageAttachment image;
  ORVEK_TRY_LET(rec, open_record(value, "struct ImageAttachment", {"media_type", "data_base64"}));
  ORVEK_TRY_ASSIGN(image.media_type, rec.string("media_type"));
  ORVEK_TRY_ASSIGN(image.data_base64, rec.string("data_base64"));
  return image;
}

Result<protocol::ChatMessage> chat_message_from_json(const Json& value) {
  protocol::ChatMessage message;
  ORVEK_TRY_LET(rec, open_record(value, "struct ChatMessage", {"role", "content"}));
  ORVEK_TRY_ASSIGN(message.role, rec.string("role"));
  ORVEK_TRY_ASSIGN(message.content, rec.string("content"));
  return message;
}

Result<protocol::AgentMessage> message_from_json(const Json& value) {
  if (!value.is_object()) return json::invalid_type(value, "enum AgentMessage");
  // Repeated keys are caught here too, without check_unique_keys: {"User":"a","User":"b"} counts
  // as 2 entries. An empty object fails as 0 entries, so begin() below always has a member to
  // point at.
  if (value.size() != 1)
    return make_error("invalid value: map with " + std::to_string(value.size()) +
                      " entries, expected map with a single key");
  const auto it = value.begin();
  for (const auto name : kVariants)
    if (it.key() == name) return read_variant(name, it.value());
  return make_error("unknown variant `" + it.key() +
                    "`, expected one of `User`, `UserWithImages`, `Assistant`, `ToolResults`");
}

Result<protocol::AgentSession> session_from_json(const Json& value) {
  protocol::AgentSession session;
  ORVEK_TRY_LET(rec, open_record(value, "struct AgentSession", {"messages", "transcript", "created_files"}));
  // Unlike the members of the other records, these three may be missing, which leaves the list
  // empty. ORVEK_TRY_ASSIGN can be the body of an `if` without braces because it is a single
  // statement; ORVEK_TRY_LET expands to several and cannot.
  if (const Json* v = rec.find("messages"))
    ORVEK_TRY_ASSIGN(session.messages, read_list<protocol::AgentMessage>(*v, message_from_json));
  if (const Json* v = rec.find("transcript"))
    ORVEK_TRY_ASSIGN(session.transcript, read_list<protocol::ChatMessage>(*v, chat_message_from_json));
  if (const Json* v = rec.find("created_files")) ORVEK_TRY_ASSIGN(session.created_files, json::as_string_list(*v));
  return session;
}

Result<protocol::AgentSession> read_session(std::string_view text) {
  // Repeated keys must survive parsing, or check_unique_keys would have nothing to find.
  auto parsed = json::parse_keeping_duplicates(text);
  if (!parsed) return std::move(parsed).take_error();
  return session_from_json(parsed.value());
}

}  // namespace orvek::session

#undef ORVEK_TRY_ASSIGN
#undef ORVEK_TRY_LET
