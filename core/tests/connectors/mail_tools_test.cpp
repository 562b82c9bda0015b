/*
 * Runs the mail tools against the IMAP and SMTP servers that MailServers starts, plus one test of
 * header decoding that needs no server. A test first asserts ready(), then takes the account
 * settings and hands them to the tools. Inbox messages are written straight into the Maildir on
 * disk and read back over IMAP; drafts and sent mail go the other way, through the tool and then
 * checked in the files the servers wrote.
 */
#include "connectors/mail_tools.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "connectors/mime_message.hpp"
#include "mail_servers.hpp"

namespace orvek {
namespace {

using connectors::InboxEntry;

// Builds a raw message with CRLF line ends. Extra headers must each bring their own CRLF, because
// the blank line that ends the header block is added directly after them; the body is appended
// unchanged.
std::string message(const std::string& from, const std::string& subject, const std::string& body,
                    const std::string& extra_headers = "") {
  return "From: " + from + "\r\nTo: alice@example.com\r\nSubject: " + subject + "\r\n" + extra_headers + "\r\n" + body;
}

// Formats a time in the zone of the test process, so the expected strings hold wherever the tests
// run.
std::string local(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

TEST(MailTools, ListAndReadTheInboxNewestFirstWithoutMarkingAnythingRead) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  const auto account = servers.account();
  EXPECT_EQ(connectors::list_mail_tool(account, 15).value(), std::vector<InboxEntry>{});
  EXPECT_EQ(connectors::inbox_listing({}), "The inbox is empty.");

  // The arrival times disagree with the order of the file names: 2.new comes last and 3.mid
  // between the other two. A listing sorted by name or by order of delivery would therefore fail.
  const std::time_t t0 = 1'800'000'000;
  // The tab in this subject must come out as a plain space, which keeps a listing entry on one
  // line.
  ASSERT_TRUE(servers.deliver("1.old", message("Bob <bob@example.com>", "Old\tnews", "first"), true, t0));
  ASSERT_TRUE(servers.deliver(
      "2.new",
      message("=?UTF-8?B?SsO8cmdlbg==?= <j@example.com>", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= again",
              "Gr=C3=BC=C3=9Fe, line one=\r\nstill one\r\n",
              "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n"),
      false, t0 + 120));
  ASSERT_TRUE(servers.deliver("3.mid",
                              message("Carol <c@example.com>", "Html only",
                                      "<p>Hello</p><p>World</p><script>x()</script>", "Content-Type: text/html\r\n"),
                              false, t0 + 60));

  auto listed = connectors::list_mail_tool(account, 15);
  ASSERT_TRUE(listed.ok()) << listed.error();
  // An entry holds its position counted from 1, whether it is unread, the local arrival time, the
  // sender and the subject, the last two already decoded.
  const std::vector<InboxEntry> want = {
      {1, true, local(t0 + 120), "J\u00fcrgen <j@example.com>", "Gr\u00fc\u00dfe again"},
      {2, true, local(t0 + 60), "Carol <c@example.com>", "Html only"},
      {3, false, local(t0), "Bob <bob@example.com>", "Old news"},
  };
  EXPECT_EQ(listed.value(), want);
  EXPECT_TRUE(connectors::inbox_listing(want).starts_with("3 message(s), newest first:\n1. [UNREAD] " +
                                                          local(t0 + 120) + "  \u2014  J\u00fcrgen"));
  // Listing looked at headers only: the unread stay unread.
  EXPECT_EQ(connectors::list_mail_tool(account, 0).value(), std::vector<InboxEntry>{want[0]});

  // Position 0 is treated like 1 and gives the newest message. In the body, the "=" at the end of
  // a line is a quoted-printable soft break, so "one" and "still" are joined with nothing between
  // them.
  EXPECT_EQ(connectors::read_mail_tool(account, 0).value(),
            "From: J\u00fcrgen <j@example.com>\nTo: alice@example.com\nDate: " + local(t0 + 120) +
                "\nSubject: Gr\u00fc\u00dfe again\n\nGr\u00fc\u00dfe, line onestill one\r\n");
  // Without a plain text part the HTML is reduced to its words, and the script's content is
  // dropped with its tags.
  EXPECT_TRUE(connectors::read_mail_tool(account, 2).value().ends_with("\n\nHello World"));
  EXPECT_EQ(connectors::read_mail_tool(account, 4).error(), "there is no message at that position in the inbox");
}

// A real Inbox of thousands: every transfer stays small, and the order is by
// arrival time even for a message the mailbox holds before older ones (one
// that arrived last but was placed first). Its subject is raw UTF-8, which
// the server describes in a form that has to be fetched by itself.
TEST(MailTools, AnInboxOfThousandsIsListedNewestFirst) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  const auto account = servers.account();
  const std::time_t t0 = 1'800'000'000;
  constexpr int kCount = 3000;
  // The last numbered message arrives at t0 + 1,800,000 seconds, so this one is the newest by 30
  // seconds.
  const std::time_t latest = t0 + kCount * 600 + 30;
  ASSERT_TRUE(servers.deliver("00000.first", message("Early <e@example.com>", "Placed first, arrived last \u2014 Gr\u00fc\u00dfe", "x"),
                              false, latest));
  // The server numbers it now, before the rest arrives.
  ASSERT_EQ(connectors::list_mail_tool(account, 5).value().size(), 1u);
  std::vector<test::MailServers::Delivery> mails;
  for (int i = 1; i <= kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.m", i);
    // Every seventh message is delivered as seen, so the listing has to carry both states. Arrival
    // times are ten minutes apart, which gives each message its own minute in the listing.
    mails.push_back({name, message("Sender <s@example.com>", "Number " + std::to_string(i), "body " + std::to_string(i)),
                     i % 7 == 0, t0 + i * 600});
  }
  ASSERT_TRUE(servers.deliver_all(mails));

  auto listed = connectors::list_mail_tool(account, 100);
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed.value().size(), 100u);
  EXPECT_EQ(listed.value()[0], (InboxEntry{1, true, local(latest), "Early <e@example.com>", "Placed first, arrived last \u2014 Gr\u00fc\u00dfe"}));
  for (std::size_t n = 1; n < 100; ++n) {
    // Index 0 is the message placed first, so index 1 is number 3000 and index 99 is number 2902.
    const int i = kCount + 1 - static_cast<int>(n);
    EXPECT_EQ(listed.value()[n], (InboxEntry{n + 1, i % 7 != 0, local(t0 + i * 600), "Sender <s@example.com>",
                                             "Number " + std::to_string(i)}))
        << n;
  }
  auto first = connectors::read_mail_tool(account, 1);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value().ends_with("Subject: Placed first, arrived last \u2014 Gr\u00fc\u00dfe\n\nx")) << first.value();
  // Position p holds number 3002 - p, so 150 gives 2852, a message beyond the hundred listed
  // above.
  EXPECT_TRUE(connectors::read_mail_tool(account, 150).value().ends_with("\n\nbody 2852"));
  // The inbox holds 3001 messages, so position 3002 is the first one past the end.
  EXPECT_EQ(connectors::read_mail_tool(account, kCount + 2).error(), "there is no message at that position in the inbox");
  // Listing kept the unread unread.
  EXPECT_TRUE(connectors::list_mail_tool(account, 3).value()[2].unread);
}

TEST(MailTools, ALongMessageIsCutOnACharacterBoundary) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  // Each character takes two bytes, so a cut at an arbitrary byte could leave half of one behind.
  std::string body;
  while (body.size() < 13'000) body += "\u00e9";
  ASSERT_TRUE(servers.deliver("1.long", message("Bob <b@example.com>", "Long", body), true, 1'800'000'000));
  const std::string read = connectors::read_mail_tool(servers.account(), 1).value();
  EXPECT_TRUE(read.ends_with("\n\u2026 [message truncated]"));
  // The limit counts bytes and includes the header lines shown above the body; only the marker
  // comes on top.
  EXPECT_LE(read.size() - std::string("\n\u2026 [message truncated]").size(), 12'000u);
  EXPECT_TRUE(utf8::is_valid(read));
}

TEST(MailTools, ADraftLandsInDraftsFlaggedAsADraft) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  // The blanks around the recipient do not stop the draft, and the reply repeats the recipient as
  // it was given. The body mixes bare line feeds with CRLF to show that both end up as ordinary
  // line ends.
  auto saved = connectors::draft_mail_tool(servers.account(), " bob@example.com ", "It's done",
                                           "Hi Bob,\nall set.\r\nAlice");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), "Draft saved to Drafts, addressed to  bob@example.com .");
  std::vector<std::string> drafts;
  // Messages of a Maildir folder lie in cur or new; the filter leaves out whatever else the server
  // keeps there.
  for (const auto& f : servers.files_in("mail/alice/Maildir/.Drafts"))
    if (f.find("/cur/") != std::string::npos || f.find("/new/") != std::string::npos) drafts.push_back(f);
  ASSERT_EQ(drafts.size(), 1u);
  // Maildir keeps the flags in the file name: D is \Draft.
  const std::string flags = drafts[0].substr(drafts[0].rfind(":2,") + 3);
  EXPECT_NE(flags.find('D'), std::string::npos) << drafts[0];
  const std::string text = fs::read_file(drafts[0]).value();
  // The server keeps its Maildir files with plain line feeds.
  EXPECT_NE(text.find("Subject: It's done\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nHi Bob,\nall set.\nAlice"), std::string::npos) << text;
  // A recipient made only of blanks counts as missing.
  EXPECT_EQ(connectors::draft_mail_tool(servers.account(), "  ", "s", "b").error(), "a recipient is required");
}

TEST(MailTools, SendingHandsTheMessageToTheServerWithItsHeaders) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  auto sent = connectors::send_mail_tool(servers.account(), "Bob <bob@example.com>; carol@example.com",
                                         "Gr\u00fc\u00dfe\r\nBcc: eve@example.com", "Line 1\nLine 2");
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(sent.value(), "Sent to Bob <bob@example.com>; carol@example.com.");
  // The sink stores the message in its own process, so the file may appear slightly after the tool
  // has returned.
  ASSERT_TRUE(test::eventually([&] { return servers.sent().size() == 1; }));
  const std::string got = servers.sent()[0];
  EXPECT_NE(got.find("From: Alice <alice@example.com>\n"), std::string::npos) << got;
  // The sink adds this header from the SMTP envelope. It shows that the semicolon list was split
  // into two recipients and reduced to bare addresses.
  EXPECT_NE(got.find("X-RcptTo: bob@example.com, carol@example.com"), std::string::npos) << got;
  EXPECT_NE(got.find("Subject: =?UTF-8?B?"), std::string::npos) << got;
  // A line break in the subject cannot add a header of its own.
  EXPECT_EQ(got.find("\nBcc:"), std::string::npos) << got;
  EXPECT_NE(got.find("Line 1\nLine 2"), std::string::npos) << got;
}

TEST(MailTools, FailuresSayWhatToDo) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  EXPECT_EQ(connectors::list_mail_tool(servers.account("wrong"), 15).error(),
            "the mail server refused the login \u2014 check username and password in the [mail] settings");
  // No account at all is reported with the same setup message by reading and by sending, and that
  // message names the settings section to fill in.
  for (auto result : {connectors::read_mail_tool(std::nullopt, 1).error(),
                      connectors::send_mail_tool(std::nullopt, "a@b", "s", "b").error()}) {
    EXPECT_EQ(result, connectors::mail_not_set_up_message());
    EXPECT_NE(result.find("[mail]"), std::string::npos);
  }
  auto remote = servers.account();
  remote.imap_url = "imap://mail.invalid";  // never in the clear off this machine
  EXPECT_FALSE(connectors::list_mail_tool(remote, 1).ok());
}

TEST(MailHeaders, EncodedWordsAreDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"=?UTF-8?B?R3LDvMOfZQ==?=", "Gr\u00fc\u00dfe"},
      {"=?iso-8859-1?Q?caf=E9_au_lait?=", "caf\u00e9 au lait"},
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
      {"plain  text", "plain  text"},
      {"=?UTF-8?X?bad?=", "=?UTF-8?X?bad?="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(connectors::decode_header_words(in), out) << in;
}

}  // namespace
}  // namespace orvek
