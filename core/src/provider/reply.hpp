#pragma once
// What one model turn yields: a finished reply with its token counts, or the
// failure to show the user.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/conversation.hpp"
#include "protocol/token_usage.hpp"

namespace orvek::provider {

struct ModelReply {
  std::string text;  // never holds thinking
  std::vector<protocol::ToolCall> tool_calls;
  std::string stop_reason;  // as the provider sent it; "length" / "max_tokens" mean the output limit
  std::vector<std::size_t> malformed_calls;  // positions whose arguments did not parse (input is {})
  protocol::TokenUsage usage;
  bool operator==(const ModelReply&) const = default;
};

struct ProviderError {
  enum class Kind { Message, Io };
  Kind kind = Kind::Message;
  int os_error = 0;  // Io: the errno behind the failure, 0 when there is none
  std::string text;  // what the user is shown

  static ProviderError message(std::string text) { return {Kind::Message, 0, std::move(text)}; }
  static ProviderError io(std::string text, int os_error = 0) { return {Kind::Io, os_error, std::move(text)}; }
  bool operator==(const ProviderError&) const = default;
};

// A reply or a failure.
class TurnResult {
 public:
  TurnResult(ModelReply reply) : v_(std::move(reply)) {}
  TurnResult(ProviderError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  ModelReply& reply() { return std::get<0>(v_); }
  const ModelReply& reply() const { return std::get<0>(v_); }
  ProviderError& error() { return std::get<1>(v_); }
  const ProviderError& error() const { return std::get<1>(v_); }

 private:
  std::variant<ModelReply, ProviderError> v_;
};

}  // namespace orvek::provider
