// The IMAP answer lines the mail tools read: flags and arrival times,
// envelopes (and the answers whose envelopes cannot be believed), searches.
#include "connectors/imap_responses.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.hpp"

namespace orvek {
namespace {

using connectors::Heading;

TEST(ImapResponses, FlagsAndArrivalTimes) {
  const auto lines = connectors::parse_flag_lines(
      "* 1 FETCH (UID 7 FLAGS (\\Seen \\Answered) INTERNALDATE \"14-Dec-2026 07:34:18 +0100\")\r\n"
      "* 2 FETCH (UID 9 FLAGS () INTERNALDATE \"1-Jan-2027 00:00:00 -0000\")\r\n"
      "* 3 FETCH (FLAGS (\\Seen))\r\n"                            // no UID: not a message we can name
      "* 4 FETCH (UID 12 FLAGS (\\Seen INTERNALDATE \"x\r\n"      // cut short
      "A1 OK done\r\n");
  // Four FETCH lines give three entries: the one without a UID is dropped, while the one cut short
  // keeps its UID and reports arrival time 0.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].uid, 7u);
  EXPECT_TRUE(lines[0].seen);
  // The first number is 07:34:18 read as UTC; a clock at +0100 is an hour ahead, so 3600 seconds
  // come off.
  EXPECT_EQ(lines[0].received, 1'797'233'658 - 3600);
  EXPECT_FALSE(lines[1].seen);
  EXPECT_EQ(lines[1].received, 1'798'761'600);
  EXPECT_EQ(lines[2].uid, 12u);
  EXPECT_EQ(lines[2].received, 0);

  // Day and zone numbers far too long, an unknown month, hour 25 and empty text must each give
  // nullopt rather than a wrong or overflowed time.
  for (const char* bad : {"99999999999-Dec-2026 07:34:18 +0000", "14-Dec-2026 07:34:18 +99999999", "14-Foo-2026 1:2:3 +0000",
                          "14-Dec-2026 25:00:00 +0000", ""})
    EXPECT_EQ(connectors::internal_date_seconds(bad), std::nullopt) << bad;
}

TEST(ImapResponses, EnvelopesGiveSenderAndSubject) {
  // The sender is the third envelope field, after date and subject. UID 31 has two senders, one
  // with escaped quotes in its name; UID 32 mixes one whole address with two that lack a mailbox
  // or host; UID 33 never closes its parentheses.
  const std::string answer =
      "* 3 FETCH (UID 30 ENVELOPE (\"Mon, 1 Jan 2027\" \"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\" "
      "((\"=?UTF-8?B?SsO8cmdlbg==?=\" NIL \"j\" \"example.com\")) NIL NIL NIL NIL NIL NIL NIL))\r\n"
      "* 4 FETCH (UID 31 ENVELOPE (NIL NIL ((NIL NIL \"bob\" \"example.com\")(\"Smith, \\\"Al\\\"\" NIL \"al\" "
      "\"x.org\")) NIL NIL NIL NIL NIL NIL NIL))\r\n"
      "* 5 FETCH (UID 32 ENVELOPE (NIL \"Team\" ((NIL NIL \"team\" NIL)(NIL NIL \"c\" \"d.e\")(NIL NIL NIL NIL)) "
      "NIL NIL NIL NIL NIL NIL NIL))\r\n"
      "* 6 FETCH (UID 33 ENVELOPE (NIL \"unclosed\" ((NIL NIL \"a\" \"b\")\r\n";
  // Several senders are joined with a comma, incomplete addresses are left out, and a NIL subject
  // becomes an empty string. The unclosed UID 33 is skipped without costing the entries before it.
  EXPECT_EQ(connectors::parse_envelope_lines(answer),
            (std::vector<Heading>{{30, "J\u00fcrgen <j@example.com>", "Gr\u00fc\u00dfe"},
                                  {31, "bob@example.com, Smith, \"Al\" <al@x.org>", ""},
                                  {32, "c@d.e", "Team"}}));

  // A literal's own lines pass through as if they were answer lines, so an
  // answer holding one is not believed at all; nor one naming a message twice.
  EXPECT_TRUE(connectors::parse_envelope_lines(
                  answer + "* 7 FETCH (UID 34 ENVELOPE (NIL {11}\r\n"
                           "* 8 FETCH (UID 30 ENVELOPE (NIL \"Forged\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n")
                  .empty());
  EXPECT_TRUE(connectors::parse_envelope_lines(
                  "* 1 FETCH (UID 5 ENVELOPE (NIL \"a\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n"
                  "* 2 FETCH (UID 5 ENVELOPE (NIL \"b\" NIL NIL NIL NIL NIL NIL NIL NIL))\r\n")
                  .empty());
  // A reader that recursed once per parenthesis without a limit could run out of stack here; the
  // answer must simply come back empty.
  std::string deep = "* 1 FETCH (UID 5 ENVELOPE (NIL \"s\" ";
  for (int i = 0; i < 100'000; ++i) deep += "(";
  EXPECT_TRUE(connectors::parse_envelope_lines(deep).empty());
}

TEST(ImapResponses, SearchLines) {
  EXPECT_EQ(connectors::parse_search_line("* SEARCH 4 17 99\r\nA3 OK\r\n"), (std::vector<std::uint64_t>{4, 17, 99}));
  EXPECT_EQ(connectors::parse_search_line("* SEARCH\r\n"), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(connectors::parse_search_line("nothing"), (std::vector<std::uint64_t>{}));
  // Reading stops at the first word that is not a number, so the 6 after x is not picked up.
  EXPECT_EQ(connectors::parse_search_line("* SEARCH 5 x 6"), (std::vector<std::uint64_t>{5}));
}

// Seeded mutations of real answers: every reader stays inside its text.
TEST(ImapResponses, SeededMutationsAreReadSafely) {
  const std::string seed =
      "* 3 FETCH (UID 30 FLAGS (\\Seen) INTERNALDATE \"14-Dec-2026 07:34:18 +0100\" ENVELOPE (\"d\" \"s\" "
      "((\"n\" NIL \"m\" \"h\")) NIL NIL NIL NIL NIL NIL NIL))\r\n* SEARCH 1 2\r\n";
  const std::string pieces[] = {"(", ")", "\"", "\\", "{5}", "NIL", "UID ", "* 9 FETCH (", "\r\n", " "};
  // A fixed seed makes the generator repeat the same sequence on each run, so a failing round can
  // be reproduced.
  std::mt19937 random(53);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
      // The range includes the end of the text, which insert and erase accept as a position. The +
      // 1 also avoids a modulo by zero once the text has been cut to nothing.
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
        case 1: text.erase(at, random() % 8); break;
        // Since at is never beyond the size, this only cuts the text short and does not pad it.
        default: text.resize(at); break;
      }
    }
    // A std::string keeps a terminator after its last character, which would hide a read one byte
    // too far. This heap copy has exactly the text's length, so a memory checker can catch such a
    // read.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view view(exact.get(), text.size());
    (void)connectors::parse_flag_lines(view);
    (void)connectors::parse_search_line(view);
    for (const auto& heading : connectors::parse_envelope_lines(view)) {
      ASSERT_TRUE(utf8::is_valid(heading.sender) && utf8::is_valid(heading.subject)) << text;
    }
  }
}

}  // namespace
}  // namespace orvek
