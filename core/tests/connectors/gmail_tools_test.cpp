/*
 * Runs the Gmail search, read, draft, send, discard and replace functions against a loopback
 * server and compares both what they return and the requests they make. A server test first stores
 * a connection through GoogleFake, then queues a reply for the path it expects, and only then
 * calls the function. Drafts are checked by decoding the raw field of the recorded request, so the
 * assertions see header lines and not base64. The header, base64 and HTML helpers are also called
 * directly, with no server.
 */
#include "connectors/gmail_tools.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "connectors/mail_headers.hpp"
#include "google_fake.hpp"

namespace orvek {
namespace {

// Turns standard base64 into the unpadded URL form by swapping two characters and dropping the
// trailing "=". For example, the bytes ff fe encode to "//4=" and come out as "__4".
std::string b64url(const std::string& text) {
  std::string s = base64_encode(text);
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// A failed decode becomes a marker text, so a comparison fails with something readable instead of
// throwing on an empty optional.
std::string decode_raw(const std::string& raw) { return connectors::decode_base64url(raw).value_or("(not text)"); }

TEST(GmailSearch, ListsEachMessageFromItsMetadata) {
  test::GoogleFake fake;
  fake.connect();
  // The second entry has no id, so the only metadata reply queued is the one for m1.
  fake.reply("/gmail/v1/users/me/messages?q=from%3Aa%20b&maxResults=25",
             R"({"messages":[{"id":"m1"},{"threadId":"no id"}]})");
  // The lower-case "from" checks that header names match in any case, and the absent Subject leads
  // to "(no subject)".
  fake.reply("/gmail/v1/users/me/messages/m1?format=metadata&metadataHeaders=From&metadataHeaders=Subject&"
             "metadataHeaders=Date",
             R"({"snippet":"Hi &amp; bye","payload":{"headers":[{"name":"from","value":"A <a@x>"},
                 {"name":"Date","value":"Mon"}]}})");
  // The outer spaces are trimmed, the rest is percent-encoded and the requested 80 is lowered to
  // 25, which gives the first path above.
  auto listed = connectors::gmail_search_tool(test::kAccountKey, " from:a b ", 80);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The count covers both entries of the reply, while only the one with an id gets a block. The
  // snippet's entity is passed on undecoded.
  EXPECT_EQ(listed.value(),
            "2 message(s):\n\n(no subject)\n  from A <a@x> \u00b7 Mon\n  Hi &amp; bye\n  id: m1\n\n"
            "Use gmail_read with an id for the full message.");
  // At the other end of the range, a limit of 0 is raised to 1.
  fake.reply("/gmail/v1/users/me/messages?q=&maxResults=1", R"({})");
  EXPECT_EQ(connectors::gmail_search_tool(test::kAccountKey, "", 0).value(), "No mail matching \"\".");
}

TEST(GmailRead, PrefersPlainTextThenHtmlThenTheSnippet) {
  struct Case {
    std::string payload;
    std::string body;
  };
  // The second case has plain text that is not valid base64, so the HTML part is used. There the
  // style block goes despite its upper-case tag, and entities are decoded once only: "&amp;lt;"
  // ends as "&lt;", not "<". The third has no text part at all, which leaves the snippet.
  const Case cases[] = {
      {R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/plain","body":{"data":")" +
           b64url("plain words") + R"("}},{"mimeType":"text/html","body":{"data":")" + b64url("<b>html</b>") +
           R"("}}]})",
       "plain words"},
      {R"({"mimeType":"multipart/alternative","parts":[{"mimeType":"text/plain","body":{"data":"*bad*"}},
           {"mimeType":"text/html","body":{"data":")" +
           b64url("<p>Hello</p><p>World</p><STYLE>p{}</STYLE>&amp;lt;") + R"("}}]})",
       "Hello World &lt;"},
      {R"({"mimeType":"image/png"})", "the snippet"},
  };
  for (const auto& c : cases) {
    test::GoogleFake fake;
    fake.connect();
    // Cutting the payload's last character, its closing brace, lets the headers be added to the
    // same object, so a new case must also end in "}".
    fake.reply("/gmail/v1/users/me/messages/m%201?format=full",
               R"({"snippet":"the snippet","payload":)" + c.payload.substr(0, c.payload.size() - 1) +
                   R"(,"headers":[{"name":"Subject","value":"S"},{"name":"To","value":"me"}]}})");
    auto read = connectors::gmail_read_tool(test::kAccountKey, " m 1 ");
    ASSERT_TRUE(read.ok()) << read.error();
    // A missing sender shows as "?", but a missing date stays empty.
    EXPECT_EQ(read.value(), "From: ?\nTo: me\nDate: \nSubject: S\n\n" + c.body);
  }
  test::GoogleFake fake;
  fake.connect();
  EXPECT_EQ(connectors::gmail_read_tool(test::kAccountKey, "  ").error(),
            "gmail_read needs a message id \u2014 get one from gmail_search.");
}

TEST(GmailDraft, SavesTheMessageInGmailsRawForm) {
  test::GoogleFake fake;
  fake.connect();
  fake.reply("/gmail/v1/users/me/drafts", R"({"id":"d1","message":{"id":"x"}})");
  auto draft = connectors::gmail_draft_tool(test::kAccountKey, "  bob@example.com ", "Gr\u00fc\u00dfe", "a\nb\r\nc");
  ASSERT_TRUE(draft.ok()) << draft.error();
  // The id is the draft's own d1, not the x of the message inside it. The record keeps the trimmed
  // recipient and the body with its line endings as given; only the raw form changes them.
  EXPECT_EQ(draft.value(), (protocol::GmailDraftRecord{"d1", "bob@example.com", "Gr\u00fc\u00dfe", "a\nb\r\nc"}));
  const auto request = fake.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  const std::string raw = request.json()["message"]["raw"].get<std::string>();
  EXPECT_EQ(raw.find_first_of("+/="), std::string::npos);
  // The subject is not ASCII, so its UTF-8 bytes travel as a base64 encoded word. In the body a
  // lone "\n" becomes "\r\n", and an existing "\r\n" is not doubled.
  EXPECT_EQ(decode_raw(raw),
            "To: bob@example.com\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
            "a\r\nb\r\nc");
  EXPECT_EQ(connectors::gmail_draft_tool(test::kAccountKey, "   ", "s", "b").error(), "gmail_draft needs a recipient.");
  // Still one request, so the blank recipient was refused before anything was sent.
  EXPECT_EQ(fake.requests().size(), 1u);
}

// A recipient or subject written to smuggle in a header of its own: the
// recipient is refused before anything reaches Gmail, the subject stays on
// its line, and a replaced draft is checked the same way.
TEST(GmailDraft, NoHeaderCanBeInjected) {
  test::GoogleFake fake;
  fake.connect();
  const std::string hostile_to = "alice@example.com\r\nBcc: mallory@example.net";
  const std::string line_error = "the recipient must be on one line \u2014 separate addresses with commas";
  EXPECT_EQ(connectors::gmail_draft_tool(test::kAccountKey, hostile_to, "Hi", "b").error(), line_error);
  EXPECT_EQ(connectors::gmail_draft_tool(test::kAccountKey, "alice@example.com\nBcc: m@x", "Hi", "b").error(),
            line_error);
  EXPECT_EQ(connectors::update_gmail_draft(test::kAccountKey, {"d1", hostile_to, "Hi", "b"}).error(), line_error);
  // The explicit length of 5 keeps the NUL and the "b" after it; built from the literal alone, the
  // string would end at "a@x".
  EXPECT_EQ(connectors::gmail_draft_tool(test::kAccountKey, std::string("a@x\0b", 5), "Hi", "b").error(),
            "the recipient contains a control character");
  EXPECT_TRUE(fake.requests().empty());

  fake.reply("/gmail/v1/users/me/drafts", R"({"id":"d2"})");
  // CR and LF are each replaced by one space, hence the two spaces in the expected subject below.
  ASSERT_TRUE(connectors::gmail_draft_tool(test::kAccountKey, "alice@example.com", "Hello\r\nX-Injected: yes", "b").ok());
  fake.reply("/gmail/v1/users/me/drafts/d2", R"({"id":"d2"})");
  // The non-ASCII subject takes the encoded-word path, so the line break is tested there as well
  // as in plain text.
  ASSERT_TRUE(
      connectors::update_gmail_draft(test::kAccountKey, {"d2", "alice@example.com", "Gr\u00fc\u00df\nBcc: m@x", "b"}).ok());
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(decode_raw(requests[0].json()["message"]["raw"].get<std::string>()),
            "To: alice@example.com\r\nSubject: Hello  X-Injected: yes\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nb");
  const std::string replaced = decode_raw(requests[1].json()["message"]["raw"].get<std::string>());
  EXPECT_EQ(replaced.find("\nBcc"), std::string::npos) << replaced;
  EXPECT_TRUE(replaced.starts_with("To: alice@example.com\r\nSubject: =?UTF-8?B?")) << replaced;
}

TEST(MailHeaderLines, RecipientsSplitOutsideQuotesAndBrackets) {
  using connectors::split_recipients;
  // Commas and semicolons both separate, the empty piece between two semicolons is dropped, and a
  // comma inside quotes or angle brackets does not split.
  EXPECT_EQ(split_recipients(" a@x ,b@y;; \"Smith, Bob\" <bob@z>, <c,d@w> "),
            (std::vector<std::string>{"a@x", "b@y", "\"Smith, Bob\" <bob@z>", "<c,d@w>"}));
  EXPECT_EQ(connectors::recipient_address("\"Smith, Bob\" <bob@z>"), "bob@z");
  EXPECT_EQ(connectors::recipient_address(" plain@x "), "plain@x");
  // An empty optional means the list is acceptable; the tab at the end is not reported as a
  // control character.
  EXPECT_EQ(connectors::recipient_problem("A <a@x>, b@y\t"), std::nullopt);
  // The encoder flattens line breaks by itself, so the header lines hold even for a caller that
  // did not run recipient_problem first.
  EXPECT_EQ(decode_raw(connectors::encode_gmail_message("a@x\nBcc: m@y", "s\rX: y", "")),
            "To: a@x Bcc: m@y\r\nSubject: s X: y\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n");
}

TEST(GmailDraftActions, SendDiscardAndReplaceTheDraft) {
  test::GoogleFake fake;
  fake.connect();
  fake.reply("/gmail/v1/users/me/drafts/send", R"({"id":"msg-9"})");
  EXPECT_EQ(connectors::send_gmail_draft(test::kAccountKey, " d1 ").value(), "sent (message msg-9)");
  EXPECT_EQ(fake.requests().back().body, R"({"id":"d1"})");
  // With no message id in the reply, the draft's id is shown instead.
  fake.reply("/gmail/v1/users/me/drafts/send", R"({})");
  EXPECT_EQ(connectors::send_gmail_draft(test::kAccountKey, "d1").value(), "sent (message d1)");

  // An empty reply body still counts as a successful discard. Replies are queued by path without a
  // method, which is why the method is checked separately.
  fake.reply("/gmail/v1/users/me/drafts/d%201", "");
  EXPECT_TRUE(connectors::discard_gmail_draft(test::kAccountKey, " d 1 ").ok());
  EXPECT_EQ(fake.requests().back().method, "DELETE");
  fake.reply("/gmail/v1/users/me/drafts/d1", R"({"error":{"message":"Requested entity was not found."}})", 404);
  EXPECT_EQ(connectors::discard_gmail_draft(test::kAccountKey, "d1").error(), "Requested entity was not found.");

  fake.reply("/gmail/v1/users/me/drafts/d1", R"({"id":"d1"})");
  auto updated = connectors::update_gmail_draft(test::kAccountKey, {"d1", " carol@x ", "Re", "new\nbody"});
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ(updated.value().to, "carol@x");
  const auto put = fake.requests().back();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.json()["id"], "d1");
  EXPECT_EQ(decode_raw(put.json()["message"]["raw"].get<std::string>()),
            "To: carol@x\r\nSubject: Re\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nnew\r\nbody");

  EXPECT_EQ(connectors::send_gmail_draft(test::kAccountKey, " ").error(), "no draft to send");
  EXPECT_EQ(connectors::discard_gmail_draft(test::kAccountKey, "").error(), "no draft to discard");
  EXPECT_EQ(connectors::update_gmail_draft(test::kAccountKey, {"d1", " ", "s", "b"}).error(),
            "a draft needs a recipient");
  // Saving an empty set removes the grant. This comes last because the calls above need the
  // connection.
  ASSERT_TRUE(connectors::save_google_connection({}).ok());
  EXPECT_EQ(connectors::send_gmail_draft(test::kAccountKey, "d1").error(), connectors::kNotConnectedMessage);
}

TEST(GmailText, Base64AndHtml) {
  // Line breaks and spaces inside the data are skipped, and padding is accepted though Gmail's
  // form leaves it out.
  EXPECT_EQ(connectors::decode_base64url("SGVs\nbG8g d29y bGQ="), "Hello world");
  EXPECT_EQ(connectors::decode_base64url("SGVs*"), std::nullopt);
  // The base64 itself is valid here; the decoded bytes are refused because they are not UTF-8.
  EXPECT_EQ(connectors::decode_base64url(b64url("\xff\xfe")), std::nullopt);
  // Four line breaks shrink to two and a double space to one, so paragraphs survive but wide gaps
  // do not.
  EXPECT_EQ(connectors::html_to_text("<SCRIPT>a()</SCRIPT>x\n\n\n\ny  z &amp;amp;"), "x\n\ny z &amp;");
}

}  // namespace
}  // namespace orvek
