// A run that saves a Gmail draft ends in the draft review, in the real
// console program on a pseudo-terminal: the model is the loopback server,
// which also stands in for Gmail.
#include <gtest/gtest.h>

#include <ctime>

#include "base/fs.hpp"
#include "config/settings.hpp"
#include "connectors/gmail_tools.hpp"
#include "connectors/google_connection.hpp"
#include "program_pty.hpp"
#include "support/model_server.hpp"

namespace orvek::console {
namespace {

using test::ProgramPty;
using test::ScriptedTurn;

// Path under which the loopback server plays Gmail's drafts. The tests build "/send" and "/d1"
// from it, so the queued replies and the checked requests use the same text.
constexpr const char* kDrafts = "/gmail/v1/users/me/drafts";

// A project whose runs may use Gmail: a managed account beside the loopback
// model, and a stored Google connection with a fresh token.
struct GmailProject : test::ConsoleProject {
  // Writes both files and queues the opening replies, so the object must exist before a ProgramPty
  // is started on it. Model turns are used up in the order they are pushed, so a turn a test adds
  // later comes after the three queued here.
  GmailProject() {
    config::Settings settings;
    settings.providers["local"] = {config::ProviderKind::Anthropic, server.base_url(), "", "test-model"};
    // The loopback model answers the run; the managed account is stored but not active.
    settings.active_provider = "local";
    settings.providers["orvek"] = {config::ProviderKind::OpenAi, config::kManagedBaseUrl, "orvek_live_abcdefghijklmnopqrstuvwxyz0123",
                                   ""};
    EXPECT_TRUE(config::write_settings_file(dir.path() / "cfg" / "orvek-ziru" / "settings.toml", settings).ok());
    // The expiry lies 3600 seconds after the present time, so the stored access token still counts
    // as valid and goes out as it stands, without a refresh first.
    connectors::Connection c{"refresh", "google-token", static_cast<std::uint64_t>(::time(nullptr)) + 3600,
                             "me@example.com", "2026-01-02 03:04:05Z"};
    EXPECT_TRUE(fs::write_file_atomic(dir.path() / "cfg" / "orvek-ziru" / "connections.json",
                                      connectors::render_connections({c}), 0600)
                    .ok());
    // The run drafts a mail, then says it is done.
    server.push(ScriptedTurn::call(
        "t1", "gmail_draft",
        {R"({"to":"sam@example.com","subject":"Contract","body":"Hi Sam,\n\nThe signed copy follows by Thursday."})"}));
    server.push(ScriptedTurn::say("The draft is in your Gmail."));
    server.push(ScriptedTurn::say("Checked: the draft waits for you."));  // the run's own review
    // The id in this reply is the one the program has to carry on: later saves go to "/d1", and
    // sending names "d1" in its body.
    server.push_reply(kDrafts, 200, R"({"id":"d1","message":{"id":"m0"}})");
  }

  // Points the Gmail calls at the server that also plays the model, so both kinds of request end
  // up in one log.
  std::map<std::string, std::string> env() const {
    auto e = ConsoleProject::env();
    e["ORVEK_GOOGLE_API_BASE"] = server.base_url();
    return e;
  }

  // Picks the Gmail calls out of that log in their order of arrival. Model calls are left out, so
  // requests[0] is the creation of the draft and the review's own calls start at index 1.
  std::vector<test::RecordedRequest> gmail_requests() const {
    std::vector<test::RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.path.starts_with("/gmail/")) out.push_back(r);
    return out;
  }

  // Starts the program and runs the request up to the review's first choice.
  void start_review(ProgramPty& program) {
    // The steps sit in a function returning void because the ASSERT macros leave it with a plain
    // return.
    ASSERT_TRUE(program.send_at_prompt("write Sam about the contract"));
    ASSERT_TRUE(program.expect("draft ready"));
    ASSERT_TRUE(program.expect("To  sam@example.com"));
    ASSERT_TRUE(program.expect("Re  Contract"));
    ASSERT_TRUE(program.expect("The signed copy follows by Thursday."));
    ASSERT_TRUE(program.expect("[↵] keep"));
    // Waiting for the choice prompt keeps the test from typing before the review asks for an
    // answer.
    ASSERT_TRUE(program.expect("  › "));
  }
};

// Turns a save request back into the mail it carries: the JSON field message.raw is base64url
// text. If it can't be decoded the result is empty, and a search for a header in it fails.
std::string raw_message(const test::RecordedRequest& request) {
  return connectors::decode_base64url(request.json()["message"]["raw"].get<std::string>()).value_or("");
}

// Goes through the confirmation twice, first refused and then given. The refusal has to lead back
// to the card with the draft untouched.
TEST(DraftReviewProgram, SendsOnlyAfterTheConfirmation) {
  GmailProject s;
  s.server.push_reply(std::string(kDrafts) + "/send", 200, R"({"id":"m1","threadId":"t"})");
  ProgramPty program(s.project, s.env());
  s.start_review(program);
  program.type("s\r");
  ASSERT_TRUE(program.expect("send to sam@example.com? [y/N] › "));
  program.type("n\r");
  ASSERT_TRUE(program.expect("not sent — still in your drafts"));
  ASSERT_TRUE(program.expect("[↵] keep"));
  ASSERT_TRUE(program.expect("  › "));
  // The full words "send" and "yes" are typed this time, where "s" and "n" were used before, so
  // both spellings are covered.
  program.type("send\r");
  ASSERT_TRUE(program.expect("? [y/N] › "));
  program.type("yes\r");
  ASSERT_TRUE(program.expect("✔ sent to sam@example.com"));
  EXPECT_EQ(program.leave(), 0);

  const auto requests = s.gmail_requests();
  // One creation and one send. Had the refused confirmation sent anything, there would be a third
  // request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kDrafts);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, std::string(kDrafts) + "/send");
  // Only the id is sent, not the text: Gmail sends the version it has stored, which is why an edit
  // must be saved before sending.
  EXPECT_EQ(requests[1].body, R"({"id":"d1"})");
  EXPECT_EQ(requests[1].header("authorization").value_or(""), "Bearer google-token");
}

TEST(DraftReviewProgram, EditReviseWithTheModelThenDiscard) {
  GmailProject s;
  // Three replies wait on the same path and are used in turn: for the save after the edit, the
  // save after the revision, and the deletion, whose reply has an empty body.
  s.server.push_reply(std::string(kDrafts) + "/d1", 200, R"({"id":"d1"})");
  s.server.push(ScriptedTurn::say("Hi Sam,\n\nWarm thanks. The signed copy follows by Thursday."));
  s.server.push_reply(std::string(kDrafts) + "/d1", 200, R"({"id":"d1"})");
  s.server.push_reply(std::string(kDrafts) + "/d1", 200, "");
  ProgramPty program(s.project, s.env());
  s.start_review(program);

  program.type("e\r");
  ASSERT_TRUE(program.expect("  To  › "));
  // Enter alone keeps the pre-filled recipient.
  program.type("\r");
  ASSERT_TRUE(program.expect("  Re  › "));
  // The field starts as "Contract" with the cursor at its end, so typing " (signed)" gives
  // "Contract (signed)".
  program.type(" (signed)\r");
  ASSERT_TRUE(program.expect("Thursday."));
  program.type("\r");
  ASSERT_TRUE(program.expect("✔ saved to your Gmail draft"));
  ASSERT_TRUE(program.expect("Re  Contract (signed)"));
  ASSERT_TRUE(program.expect("  › "));

  program.type("r\r");
  ASSERT_TRUE(program.expect("What should change? › "));
  program.type("make it warmer\r");
  ASSERT_TRUE(program.expect("revising…"));
  ASSERT_TRUE(program.expect("✔ saved to your Gmail draft"));
  ASSERT_TRUE(program.expect("Warm thanks."));
  ASSERT_TRUE(program.expect("  › "));

  program.type("d\r");
  ASSERT_TRUE(program.expect("discarded"));
  EXPECT_EQ(program.leave(), 0);

  const auto requests = s.gmail_requests();
  // The creation, two saves by PUT and one DELETE, in that order.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].path, std::string(kDrafts) + "/d1");
  EXPECT_EQ(requests[1].json()["id"], "d1");
  EXPECT_NE(raw_message(requests[1]).find("Subject: Contract (signed)\r\n"), std::string::npos);
  EXPECT_EQ(requests[2].method, "PUT");
  // The first empty line ends the mail's headers. The body's own line breaks have become CRLF as
  // well, so "\n\n" after the greeting is looked for as "\r\n\r\n".
  EXPECT_NE(raw_message(requests[2]).find("\r\n\r\nHi Sam,\r\n\r\nWarm thanks."), std::string::npos)
      << raw_message(requests[2]);
  EXPECT_EQ(requests[3].method, "DELETE");
  EXPECT_EQ(requests[3].path, std::string(kDrafts) + "/d1");

  // The revision asked the run's model with the instruction and the body.
  std::string revision;
  for (const auto& r : s.server.requests())
    if (r.path == "/v1/messages" && r.body.find("make it warmer") != std::string::npos) revision = r.body;
  // With no matching request the string stays empty and this fails too, so it also proves that the
  // model was asked.
  EXPECT_NE(revision.find("The signed copy follows by Thursday."), std::string::npos);
}

TEST(DraftReviewProgram, AFailedSaveIsSaidAndRetriedWhenKept) {
  GmailProject s;
  // The first save meets the 500, the retry the 200.
  s.server.push_reply(std::string(kDrafts) + "/d1", 500, R"({"error":{"code":500,"message":"Backend Error"}})");
  s.server.push_reply(std::string(kDrafts) + "/d1", 200, R"({"id":"d1"})");
  ProgramPty program(s.project, s.env());
  s.start_review(program);
  program.type("e\r");
  ASSERT_TRUE(program.expect("  To  › "));
  // \x15 is Ctrl-U, which clears the pre-filled address; without it the new one would be added to
  // the end of the old.
  program.type("\x15pat@example.com\r");
  ASSERT_TRUE(program.expect("  Re  › "));
  program.type("\r");
  ASSERT_TRUE(program.expect("Thursday."));
  program.type("\r");
  ASSERT_TRUE(program.expect("could not save to Gmail: Backend Error"));
  ASSERT_TRUE(program.expect("To  pat@example.com"));
  ASSERT_TRUE(program.expect("not yet saved to Gmail — [s] will try again before sending"));
  ASSERT_TRUE(program.expect("  › "));
  // Enter means keep, and keeping first tries the outstanding save again.
  program.type("\r");
  ASSERT_TRUE(program.expect("✔ saved to your Gmail draft"));
  ASSERT_TRUE(program.expect("kept in your Gmail drafts"));
  EXPECT_EQ(program.leave(), 0);

  const auto requests = s.gmail_requests();
  ASSERT_EQ(requests.size(), 3u);
  // The retry carries the same edited mail as the failed attempt, not the draft as it was before.
  EXPECT_EQ(raw_message(requests[1]), raw_message(requests[2]));
  EXPECT_NE(raw_message(requests[2]).find("To: pat@example.com\r\n"), std::string::npos);
}

TEST(DraftReviewProgram, TheDeveloperDemoNeedsItsVariable) {
  test::ConsoleProject s;
  auto env = s.env();
  env["ORVEK_DEV_DRAFT"] = "1";
  ProgramPty program(s.project, env, {"__draft-demo"});
  ASSERT_TRUE(program.expect("Re  Contract — signed copy"));
  ASSERT_TRUE(program.expect("  › "));
  program.type("e\r");
  ASSERT_TRUE(program.expect("  To  › "));
  program.type("\r");
  ASSERT_TRUE(program.expect("  Re  › "));
  program.type("\r");
  ASSERT_TRUE(program.expect("Thursday."));
  // Escape followed by Enter is Alt+Enter, which adds a line to the body; the second Enter
  // finishes the field.
  program.type("\x1b\rP.S. thanks\r");
  // The demo prints line breaks as a backslash and an n, so the whole body stays on one line of
  // the screen.
  ASSERT_TRUE(program.expect("    [demo] would save to Gmail: \"Contract — signed copy\" / \"Hi Sam,\\n\\n"));
  ASSERT_TRUE(program.expect("Thursday.\\nP.S. thanks\""));
  ASSERT_TRUE(program.expect("  › "));
  program.type("s\r");
  ASSERT_TRUE(program.expect("? [y/N] › "));
  program.type("y\r");
  ASSERT_TRUE(program.expect("    [demo] would send to sam.lee@example.com"));
  // Nothing is typed to leave: the program ends by itself once the review is over.
  EXPECT_EQ(program.wait_exit(), 0);
}

}  // namespace
}  // namespace orvek::console
