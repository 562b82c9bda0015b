#include "model_server.hpp"

#include <chrono>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/utf8.hpp"

namespace orvek::test {

namespace {

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

std::string whole_response(int status, std::string_view content_type, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

JsonValue arguments_value(const ScriptedToolCall& call) {
  auto parsed = json::parse_value(join(call.argument_fragments));
  return parsed.ok() ? parsed.value() : JsonValue::object();
}

std::string stop_reason_of(const ScriptedTurn& turn, bool anthropic) {
  if (!turn.stop_reason.empty()) return turn.stop_reason;
  if (turn.hit_output_limit) return anthropic ? "max_tokens" : "length";
  if (!turn.calls.empty()) return anthropic ? "tool_use" : "tool_calls";
  return anthropic ? "end_turn" : "stop";
}

JsonValue openai_usage(const ScriptedTurn& t) {
  return {{"prompt_tokens", t.input_tokens + t.cache_read_tokens},
          {"completion_tokens", t.output_tokens},
          {"total_tokens", t.input_tokens + t.cache_read_tokens + t.output_tokens},
          {"prompt_tokens_details", {{"cached_tokens", t.cache_read_tokens}}}};
}

std::string openai_whole(const ScriptedTurn& t, const std::string& model) {
  JsonValue message{{"role", "assistant"}};
  const std::string text = join(t.text);
  message["content"] = text.empty() && !t.calls.empty() ? JsonValue(nullptr) : JsonValue(text);
  if (!t.thinking.empty()) message["reasoning_content"] = join(t.thinking);
  if (!t.calls.empty()) {
    JsonValue calls = JsonValue::array();
    for (const auto& c : t.calls)
      calls.push_back({{"id", c.id}, {"type", "function"},
                       {"function", {{"name", c.name}, {"arguments", join(c.argument_fragments)}}}});
    message["tool_calls"] = std::move(calls);
  }
  JsonValue reply{{"id", "chatcmpl-loopback"},
                  {"object", "chat.completion"},
                  {"created", 0},
                  {"model", model},
                  {"choices", JsonValue::array({{{"index", 0}, {"message", message}, {"finish_reason", stop_reason_of(t, false)}}})},
                  {"usage", openai_usage(t)}};
  return reply.dump();
}

std::string anthropic_whole(const ScriptedTurn& t, const std::string& model) {
  JsonValue content = JsonValue::array();
  if (!t.thinking.empty()) content.push_back({{"type", "thinking"}, {"thinking", join(t.thinking)}, {"signature", "sig"}});
  if (!t.text.empty()) content.push_back({{"type", "text"}, {"text", join(t.text)}});
  for (const auto& c : t.calls)
    content.push_back({{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", arguments_value(c)}});
  JsonValue reply{{"id", "msg_loopback"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"model", model},
                  {"content", content},
                  {"stop_reason", stop_reason_of(t, true)},
                  {"stop_sequence", nullptr},
                  {"usage",
                   {{"input_tokens", t.input_tokens},
                    {"output_tokens", t.output_tokens},
                    {"cache_read_input_tokens", t.cache_read_tokens},
                    {"cache_creation_input_tokens", t.cache_write_tokens}}}};
  return reply.dump();
}

std::string sse_event(std::string_view name, const JsonValue& data) {
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

std::vector<std::string> anthropic_stream(const ScriptedTurn& t, const std::string& model) {
  std::vector<std::string> events;
  events.push_back(sse_event(
      "message_start",
      {{"type", "message_start"},
       {"message",
        {{"id", "msg_loopback"}, {"type", "message"}, {"role", "assistant"}, {"model", model},
         {"content", JsonValue::array()}, {"stop_reason", nullptr}, {"stop_sequence", nullptr},
         {"usage",
          {{"input_tokens", t.input_tokens}, {"cache_creation_input_tokens", t.cache_write_tokens},
           {"cache_read_input_tokens", t.cache_read_tokens}, {"output_tokens", 1}}}}}}));
  events.push_back(sse_event("ping", {{"type", "ping"}}));
  int index = 0;
  auto block = [&](const JsonValue& start, const char* delta_type, const char* key,
                   const std::vector<std::string>& fragments) {
    events.push_back(sse_event("content_block_start",
                               {{"type", "content_block_start"}, {"index", index}, {"content_block", start}}));
    for (const auto& f : fragments)
      events.push_back(sse_event("content_block_delta", {{"type", "content_block_delta"},
                                                         {"index", index},
                                                         {"delta", {{"type", delta_type}, {key, f}}}}));
    events.push_back(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}}));
    ++index;
  };
  if (!t.thinking.empty()) block({{"type", "thinking"}, {"thinking", ""}}, "thinking_delta", "thinking", t.thinking);
  if (!t.text.empty()) block({{"type", "text"}, {"text", ""}}, "text_delta", "text", t.text);
  if (t.stream_error) {
    events.push_back(sse_event("error", {{"type", "error"},
                                         {"error", {{"type", "overloaded_error"}, {"message", *t.stream_error}}}}));
    return events;
  }
  for (const auto& c : t.calls)
    block({{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", JsonValue::object()}}, "input_json_delta",
          "partial_json", c.argument_fragments);
  events.push_back(sse_event("message_delta", {{"type", "message_delta"},
                                               {"delta", {{"stop_reason", stop_reason_of(t, true)}, {"stop_sequence", nullptr}}},
                                               {"usage", {{"output_tokens", t.output_tokens}}}}));
  events.push_back(sse_event("message_stop", {{"type", "message_stop"}}));
  return events;
}

std::vector<std::string> openai_stream(const ScriptedTurn& t, const std::string& model, bool include_usage) {
  std::vector<std::string> events;
  auto chunk = [&](JsonValue delta, JsonValue finish) {
    JsonValue c{{"id", "chatcmpl-loopback"}, {"object", "chat.completion.chunk"}, {"created", 0}, {"model", model},
                {"choices", JsonValue::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}})}};
    if (include_usage) c["usage"] = nullptr;
    events.push_back("data: " + c.dump() + "\n\n");
  };
  chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
  for (const auto& f : t.thinking) chunk({{"reasoning_content", f}}, nullptr);
  for (const auto& f : t.text) chunk({{"content", f}}, nullptr);
  if (t.stream_error) {
    events.push_back("data: " + JsonValue{{"error", {{"message", *t.stream_error}, {"type", "server_error"}}}}.dump() + "\n\n");
    return events;
  }
  for (std::size_t i = 0; i < t.calls.size(); ++i) {
    const auto& c = t.calls[i];
    chunk({{"tool_calls", JsonValue::array({{{"index", i}, {"id", c.id}, {"type", "function"},
                                             {"function", {{"name", c.name}, {"arguments", ""}}}}})}},
          nullptr);
    for (const auto& f : c.argument_fragments)
      chunk({{"tool_calls", JsonValue::array({{{"index", i}, {"function", {{"arguments", f}}}}})}}, nullptr);
  }
  chunk(JsonValue::object(), stop_reason_of(t, false));
  if (include_usage) {
    JsonValue last{{"id", "chatcmpl-loopback"}, {"object", "chat.completion.chunk"}, {"created", 0},
                   {"model", model}, {"choices", JsonValue::array()}, {"usage", openai_usage(t)}};
    events.push_back("data: " + last.dump() + "\n\n");
  }
  events.push_back("data: [DONE]\n\n");
  return events;
}

}  // namespace

ScriptedTurn ScriptedTurn::say(std::string text) {
  ScriptedTurn t;
  t.text.push_back(std::move(text));
  return t;
}

ScriptedTurn ScriptedTurn::call(std::string id, std::string name, std::vector<std::string> argument_fragments) {
  ScriptedTurn t;
  t.calls.push_back({std::move(id), std::move(name), std::move(argument_fragments)});
  return t;
}

ScriptedTurn ScriptedTurn::http_error(int status, std::string body) {
  ScriptedTurn t;
  t.http_status = status;
  t.error_body = std::move(body);
  return t;
}

ScriptedTurn& ScriptedTurn::usage(std::uint64_t input, std::uint64_t output, std::uint64_t cache_read,
                                  std::uint64_t cache_write) {
  input_tokens = input;
  output_tokens = output;
  cache_read_tokens = cache_read;
  cache_write_tokens = cache_write;
  return *this;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  const std::string wanted = utf8::ascii_lower(name);
  for (const auto& [k, v] : headers)
    if (k == wanted) return v;
  return std::nullopt;
}

JsonValue RecordedRequest::json() const {
  auto parsed = json::parse_value(body);
  return parsed.ok() ? parsed.value() : JsonValue();
}

ModelServer::ModelServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ModelServer::~ModelServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string ModelServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string ModelServer::openai_base_url() const { return base_url() + "/v1"; }

void ModelServer::push(ScriptedTurn turn) {
  std::lock_guard lock(mutex_);
  turns_.push_back(std::move(turn));
}

std::size_t ModelServer::turns_left() const {
  std::lock_guard lock(mutex_);
  return turns_.size();
}

void ModelServer::push_reply(std::string path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  replies_.emplace_back(std::move(path), status, std::move(body));
}

void ModelServer::set_props(std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  props_ = std::move(body);
}

std::vector<RecordedRequest> ModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void ModelServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    ::close(fd);
  }
}

void ModelServer::handle(int fd) {
  // Read the head, answering "Expect: 100-continue" so curl sends large bodies at once.
  // A client on a busy machine can take seconds between its bytes, so the wait
  // for each is long; it ends early when the server is stopped.
  std::string data;
  auto read_more = [&]() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    while (!stop_ && (ready = ::poll(&p, 1, 50)) == 0 && std::chrono::steady_clock::now() < deadline) {
    }
    if (ready <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
    if (!read_more()) return;
  RecordedRequest request;
  std::string_view head(data.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
  request.method = std::string(request_line.substr(0, sp1));
  request.path = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t content_length = 0;
  bool expect_continue = false;
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = utf8::ascii_lower(line.substr(0, colon));
    std::string value(utf8::trim(line.substr(colon + 1)));
    if (name == "content-length") {
      content_length = 0;
      for (char c : value) {
        if (c < '0' || c > '9' || content_length > (1u << 30)) break;
        content_length = content_length * 10 + static_cast<std::size_t>(c - '0');
      }
    }
    if (name == "expect" && utf8::equals_ignore_ascii_case(value, "100-continue")) expect_continue = true;
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  if (expect_continue && data.size() == head_end + 4) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  while (data.size() < head_end + 4 + content_length)
    if (!read_more()) break;
  request.body = data.substr(head_end + 4, content_length);
  const JsonValue body = request.json();

  std::optional<ScriptedTurn> turn;
  std::optional<std::string> props;
  std::optional<std::pair<int, std::string>> reply;
  {
    std::lock_guard lock(mutex_);
    log_.push_back(request);
    props = props_;
    for (auto it = replies_.begin(); it != replies_.end(); ++it)
      if (std::get<0>(*it) == request.path) {
        reply.emplace(std::get<1>(*it), std::move(std::get<2>(*it)));
        replies_.erase(it);
        break;
      }
    const bool is_model = request.path.ends_with("/v1/messages") || request.path.ends_with("/chat/completions");
    if (is_model && !turns_.empty()) {
      turn = std::move(turns_.front());
      turns_.pop_front();
    }
  }
  if (reply) {
    send_all(fd, whole_response(reply->first, "application/json", reply->second));
    return;
  }
  if (request.path == "/props") {
    send_all(fd, props ? whole_response(200, "application/json", *props)
                       : whole_response(404, "application/json", R"({"error":{"message":"not found"}})"));
    return;
  }
  const bool anthropic = request.path.ends_with("/v1/messages");
  if (!anthropic && !request.path.ends_with("/chat/completions")) {
    send_all(fd, whole_response(404, "application/json", R"({"error":{"message":"unknown path"}})"));
    return;
  }
  if (!turn) {
    send_all(fd, whole_response(500, "application/json", R"({"error":{"message":"no scripted turn left"}})"));
    return;
  }
  if (turn->close_without_reply) return;
  if (turn->http_status != 200) {
    send_all(fd, whole_response(turn->http_status, "application/json", turn->error_body));
    return;
  }
  const std::string model = body.is_object() && body.contains("model") && body["model"].is_string()
                                ? body["model"].get<std::string>()
                                : "loopback";
  const bool stream = body.is_object() && body.value("stream", false) == true;
  if (turn->raw_body) {
    send_all(fd, whole_response(200, stream ? "text/event-stream" : "application/json", *turn->raw_body));
    return;
  }
  if (!stream) {
    send_all(fd, whole_response(200, "application/json", anthropic ? anthropic_whole(*turn, model) : openai_whole(*turn, model)));
    return;
  }
  bool include_usage = false;
  if (const auto it = body.find("stream_options"); it != body.end() && it->is_object())
    include_usage = it->value("include_usage", false) == true;
  if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"))
    return;
  const std::vector<std::string> events =
      anthropic ? anthropic_stream(*turn, model) : openai_stream(*turn, model, include_usage);
  const std::size_t count = std::min(events.size(), turn->events_before_end.value_or(events.size()));
  for (std::size_t i = 0; i < count; ++i)
    if (!send_all(fd, events[i])) return;
  if (!turn->stall) return;
  auto next_keep_alive = std::chrono::steady_clock::now();
  while (!stop_) {
    if (turn->keep_alive_every && std::chrono::steady_clock::now() >= next_keep_alive) {
      if (!send_all(fd, ": keep-alive\n\n")) return;
      next_keep_alive = std::chrono::steady_clock::now() + *turn->keep_alive_every;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return;  // the client hung up
  }
}

std::vector<std::string> sse_data_lines(std::string_view stream) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < stream.size()) {
    std::size_t end = stream.find('\n', pos);
    if (end == std::string_view::npos) end = stream.size();
    std::string_view line = stream.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (!line.starts_with("data:")) continue;
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line == "[DONE]") continue;
    out.emplace_back(line);
  }
  return out;
}

}  // namespace orvek::test
