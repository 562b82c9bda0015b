// The mail parser over messages as anyone may send them: cut short, nested
// without end, boundaries in odd places, and a seeded stream of mutations of
// real messages that must never read outside the message.
#include "connectors/mime_message.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/utf8.hpp"
#include "connectors/mail_tools.hpp"
#include "mail_servers.hpp"

namespace orvek {
namespace {

using connectors::mime_body_text;
using connectors::multipart_bodies;
using connectors::parse_mime_part;

std::optional<std::string> text_of(std::string_view raw) { return mime_body_text(parse_mime_part(raw)); }

std::string multipart(const std::string& body, const std::string& type = "multipart/mixed") {
  return "Content-Type: " + type + "; boundary=\"b\"\r\n\r\n" + body;
}

TEST(MimeMessage, MultipartBodiesAreFoundBetweenBoundaryLines) {
  struct Case {
    const char* body;
    std::vector<std::string_view> parts;
  };
  const Case cases[] = {
      {"preamble\r\n--b\r\nA: 1\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\nepilogue", {"A: 1\r\n\r\none", "\r\ntwo"}},
      {"--b\n--b\n", {""}},                 // two boundary lines and nothing between them
      {"--b\n--b", {""}},                   // the second one without a line end
      {"--b", {}},
      {"--b--\n--b\nlate", {}},             // closed before anything opened
      {"--b\nopen to the end", {"open to the end"}},
      {"--b \t\nx\n--bb\ny\n--b--", {"x\n--bb\ny"}},  // "--bb" is another boundary
      {"\n\n--b\r\n\r\n--b\r\n", {""}},
      {"", {}},
      {"--", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(multipart_bodies(c.body, "b"), c.parts) << c.body;
  EXPECT_TRUE(multipart_bodies("--\n--\n", "").empty());
}

TEST(MimeMessage, ReadableTextOfHostileStructures) {
  // What a sender can write that once read past the end of the message.
  EXPECT_EQ(text_of(multipart("--b\n--b\n")), "");  // one empty part: plain text by default
  EXPECT_EQ(text_of(multipart("--b\r\n--b\r\n")), "");
  EXPECT_EQ(text_of(multipart("--b\n\n")), "");  // one empty plain-text part
  EXPECT_EQ(text_of("Content-Type: multipart/mixed; boundary=\"b"), std::nullopt);
  EXPECT_EQ(text_of("Content-Type: multipart/mixed; boundary="), std::nullopt);
  EXPECT_EQ(text_of("Content-Type: multipart/mixed; boundary=\"\"\r\n\r\n--\r\nx"), std::nullopt);
  EXPECT_EQ(text_of("Content-Type: text/plain; charset=\r\n\r\nbody"), "body");
  EXPECT_EQ(text_of("Content-Transfer-Encoding: quoted-printable\r\n\r\nend=\r"), "end");
  EXPECT_EQ(text_of("Content-Transfer-Encoding: quoted-printable\r\n\r\nend=4"), "end=4");
  EXPECT_EQ(text_of("Content-Transfer-Encoding: base64\r\n\r\nQ"), "");
  EXPECT_EQ(text_of(" folded first\r\n\r\nbody"), "body");
  EXPECT_EQ(text_of(""), "");

  // Plain text wins over HTML wherever it is; attachments are not the text.
  const std::string mixed = multipart(
      "--b\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
      "--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--a--\r\n"
      "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=x.txt\r\n\r\nattached\r\n"
      "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "caf=E9\r\n--b--\r\n");
  EXPECT_EQ(text_of(mixed), "caf\u00e9");
  EXPECT_EQ(text_of(multipart("--b\r\nContent-Type: text/html\r\n\r\n<b>only</b> html\r\n--b--")), "only html");

  // Nesting far deeper than any real message ends without reading on.
  const auto nested = [](int levels) {
    std::string head, tail;
    for (int i = 0; i < levels; ++i) {
      const std::string b = "b" + std::to_string(i);
      head += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n";
      tail = "\r\n--" + b + "--" + tail;
    }
    return head + "\r\ndeep" + tail;
  };
  EXPECT_EQ(text_of(nested(10)), "deep");
  EXPECT_EQ(text_of(nested(5000)), std::nullopt);
}

// Mutations of real messages, always the same ones, so a failure repeats.
TEST(MimeMessage, SeededMutationsNeverReadOutsideTheMessage) {
  const std::vector<std::string> seeds = {
      multipart("--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                "R3LDvMOfZQ==\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>Hi &amp; bye</p>\r\n--b--\r\n",
                "multipart/alternative"),
      multipart("--b\r\nContent-Type: multipart/related; boundary=\"c\"\r\n\r\n--c\r\nContent-Type: text/plain\r\n"
                "Content-Transfer-Encoding: quoted-printable\r\n\r\nline=\r\nnext =C3=A9\r\n--c--\r\n--b--\r\n"),
      "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= =?iso-8859-1?B?Y2Fm6Q==?=\r\nFrom: a\r\n\tb\r\n\r\nplain",
      multipart("--b\n--b\n"),
  };
  const std::string pieces[] = {"--b", "--b--", "\r\n", "\n", "\r\n\r\n", "=?", "?=", "=", "\"", ";",
                                "boundary=", "Content-Type: multipart/mixed; boundary=b\r\n", "=?UTF-8?B?"};
  std::mt19937 random(20260514);
  const auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t(random() % n); };
  std::size_t checked = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    for (int edits = 1 + static_cast<int>(pick(4)); edits > 0; --edits) {
      const std::size_t at = pick(text.size() + 1);
      switch (pick(5)) {
        case 0: text.insert(at, pieces[pick(std::size(pieces))]); break;
        case 1: text.erase(at, pick(16)); break;
        case 2: if (at < text.size()) text[at] = static_cast<char>(random()); break;
        case 3: text.resize(at); break;
        default: text.insert(at, text.substr(pick(text.size() + 1), pick(40))); break;
      }
    }
    // A copy sized exactly, so any read past its end is caught.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view raw(exact.get(), text.size());
    const connectors::MimePart message = parse_mime_part(raw);
    if (const auto body = mime_body_text(message)) {
      ASSERT_TRUE(utf8::is_valid(*body)) << text;
    }
    ASSERT_TRUE(utf8::is_valid(connectors::decode_header_words(raw))) << text;
    for (const auto& [name, value] : message.headers) ASSERT_TRUE(utf8::is_valid(connectors::decode_header_words(value)));
    for (const std::string_view part : multipart_bodies(message.body, "b")) {
      ASSERT_GE(part.data(), raw.data());
      ASSERT_LE(part.data() + part.size(), raw.data() + raw.size());
    }
    ++checked;
  }
  EXPECT_EQ(checked, 20000u);
}

// The message that crashed read_mail, through the real server.
TEST(MimeMessage, ReadMailOfATwoLineMultipartBody) {
  test::MailServers servers;
  ASSERT_TRUE(servers.ready());
  ASSERT_TRUE(servers.deliver("1.m",
                              "From: x@example.com\r\nSubject: Two lines\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\n--b\n",
                              false, 1'800'000'000));
  auto read = connectors::read_mail_tool(servers.account(), 1);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read.value().ends_with("Subject: Two lines\n\n")) << read.value();
}

}  // namespace
}  // namespace orvek
