// Rewriting a text by instruction: the request sent and the reply cleaned.
#include "agent/text_revision.hpp"

#include <gtest/gtest.h>

#include "support/model_server.hpp"

namespace orvek::agent {
namespace {

using test::ScriptedTurn;

// Cleaning trims white space and takes off the wrapping: the <<< >>> markers, a code fence or a
// pair of quotes. In the one-line fence "Hi" must stay, as it is text and not a language tag; a
// lone quote stays because it cannot be both ends of a pair.
TEST(TextRevision, CleaningTable) {
  const struct {
    std::string reply;
    std::string want;
  } cases[] = {
      {"  Plain text.\n", "Plain text."},
      {"<<<\nHi Sam,\nsee you.\n>>>", "Hi Sam,\nsee you."},
      {"```text\nHi Sam\n```", "Hi Sam"},
      {"```Hi Sam```", "Hi Sam"},
      {"\"A quoted sentence.\"", "A quoted sentence."},
      {"\u201CTypographic quotes.\u201D", "Typographic quotes."},
      {"\"One\" and \"two\"", "\"One\" and \"two\""},  // another quote inside: unchanged
      {"<<<>>>", ""},
      {"\"", "\""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_revision_reply(c.reply), c.want) << c.reply;
}

TEST(TextRevision, OneWholeRequestAndItsEndings) {
  test::ModelServer server;
  const provider::ProviderEndpoint endpoint{server.base_url(), "k", config::ProviderKind::Anthropic};
  server.push(ScriptedTurn::say("<<<\nDear Sam, thanks.\n>>>"));
  const auto revised = revise_text(endpoint, "test-model", "  make it polite \n", "sam thx");
  ASSERT_TRUE(revised.ok()) << revised.error();
  EXPECT_EQ(revised.value(), "Dear Sam, thanks.");
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  const JsonValue body = requests.back().json();
  EXPECT_FALSE(body.value("stream", false));
  // dump() writes a line break as a backslash and an n, hence the doubled backslashes, and
  // searching the dump works whether content is a string or a list of blocks. The instruction
  // arrives trimmed.
  EXPECT_EQ(body["messages"][0]["content"].dump().find("Instruction: make it polite\\n\\nText to revise:\\n<<<\\nsam thx\\n>>>") !=
                std::string::npos,
            true)
      << body.dump();
  EXPECT_NE(body.dump().find("You revise text for the person you are working with."), std::string::npos);
  EXPECT_TRUE(!body.contains("tools") || body["tools"].empty());

  // A reply that hit the output limit is refused as a whole; the partial text is not handed back.
  ScriptedTurn cut = ScriptedTurn::say("Dear Sam, th");
  cut.hit_output_limit = true;
  server.push(cut);
  auto cut_off = revise_text(endpoint, "test-model", "polite", "x");
  ASSERT_FALSE(cut_off.ok());
  EXPECT_EQ(cut_off.error(), "the revision was cut off before it finished — try a shorter instruction");

  // Not empty as sent, but only a space is left between the markers, and cleaning turns that into
  // nothing.
  server.push(ScriptedTurn::say("  <<< >>> "));
  auto empty = revise_text(endpoint, "test-model", "polite", "x");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the model returned nothing to use");

  server.push(ScriptedTurn::http_error(401, R"({"error":{"type":"authentication_error","message":"bad key"}})"));
  auto refused = revise_text(endpoint, "test-model", "polite", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("bad key"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace orvek::agent
