/*
 * Rewrites a text with one model request and strips what the model wrapped around its answer.
 * `revise_text` sends the message built by `revision_request`, turns a provider error or a cut-off
 * reply into an error, and passes the rest through `clean_revision_reply`, whose result must not
 * be empty.
 */
#include "agent/text_revision.hpp"

#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "config/model_catalog.hpp"
#include "provider/model_turn.hpp"

namespace orvek::agent {

namespace {

// The text between `open` and `close` when it is wrapped in them and the
// inside holds no further `open`.
std::optional<std::string_view> unquote(std::string_view text, std::string_view open, std::string_view close) {
  // Keeps one mark from serving as both ends: a lone quotation mark is 1 byte, short of the 2
  // needed.
  if (text.size() < open.size() + close.size()) return std::nullopt;
  if (!text.starts_with(open) || !text.ends_with(close)) return std::nullopt;
  const std::string_view inner = text.substr(open.size(), text.size() - open.size() - close.size());
  // In `"a" and "b"` the outer marks are no pair; the inside holds another opening mark, so the
  // text keeps its quotes.
  if (inner.find(open) != std::string_view::npos) return std::nullopt;
  return inner;
}

}  // namespace

std::string revision_request(std::string_view instruction, std::string_view text) {
  return "Instruction: " + std::string(utf8::trim(instruction)) + "\n\nText to revise:\n<<<\n" + std::string(text) +
         "\n>>>";
}

std::string clean_revision_reply(std::string_view reply) {
  std::string_view text = utf8::trim(reply);
  if (text.size() >= 6 && text.starts_with("<<<") && text.ends_with(">>>")) {
    text = utf8::trim(text.substr(3, text.size() - 6));
  }
  if (text.size() >= 6 && text.starts_with("```") && text.ends_with("```")) {
    std::string_view inner = text.substr(3, text.size() - 6);
    // Drops the rest of the opening fence line, such as a language name. A fence on a single line
    // has no newline, so all of its inside is kept.
    if (const auto nl = inner.find('\n'); nl != std::string_view::npos) inner.remove_prefix(nl + 1);
    text = utf8::trim(inner);
  }
  if (auto inner = unquote(text, "\"", "\"")) text = utf8::trim(*inner);
  if (auto inner = unquote(text, "\u201C", "\u201D")) text = utf8::trim(*inner);
  return std::string(text);
}

Result<std::string> revise_text(const provider::ProviderEndpoint& endpoint, const std::string& model,
                                std::string_view instruction, std::string_view text) {
  std::vector<protocol::AgentMessage> messages;
  messages.emplace_back(protocol::UserText{revision_request(instruction, text)});
  const provider::TurnResult turn =
      provider::send_model_turn(endpoint, model, config::max_output_tokens(endpoint.base_url, model),
                                std::string(kRevisionSystemText), messages, {});
  if (!turn.ok()) return make_error(turn.error().text);
  const provider::ModelReply& reply = turn.reply();
  // Checked before cleaning, because a partial revision would otherwise look like a finished one.
  if (reply.stop_reason == "max_tokens" || reply.stop_reason == "length")
    return make_error("the revision was cut off before it finished — try a shorter instruction");
  std::string cleaned = clean_revision_reply(reply.text);
  if (cleaned.empty()) return make_error("the model returned nothing to use");
  return cleaned;
}

}  // namespace orvek::agent
