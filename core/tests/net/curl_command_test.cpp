/*
 * Checks how a net::Request becomes a curl command line and how curl's report is read back from
 * standard error, without running curl. Secrets and the body must stay out of the arguments:
 * secret headers go through a config on descriptor 3 and the body through standard input. The
 * write-out format asked for in the arguments is the one net::split_write_out later takes apart,
 * so the two have to change together. The last test walks the source tree to keep this the one
 * place that names curl as a program.
 */
#include "net/curl_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orvek;
using Args = std::vector<std::string>;

// Sets nearly every option in the first request and few in the second, so the full argument lists
// show both what each field adds and what is left out when it is unset.
TEST(CurlCommand, ArgumentsInOrderWithSecretsOnThePipe) {
  net::Request r;
  r.url = "https://api.example/v1/x?a[]=1";
  r.method = "PATCH";
  r.headers = {{"content-type", "application/json"},
               {"Authorization", "Bearer sekret-token"},
               {"x-trace", "1"},
               {"cookie", "s=\"sekret\"\n"}};
  r.user_agent = "UA";
  r.body = "{\"secret\":\"body\"}";
  r.follow_redirects = true;
  r.connect_timeout = std::chrono::seconds(5);
  r.max_time = std::chrono::seconds(60);
  r.stall_limit = std::chrono::seconds(180);
  r.max_body_bytes = 1000;
  auto spawn = net::curl_command(r, net::Delivery::Streamed);
  ASSERT_TRUE(spawn.ok()) << spawn.error();
  EXPECT_EQ(spawn->program, "curl");
  // The whole list is compared in order. There are two secret headers but a single -K, standing
  // where the first of them was, and the address comes last.
  EXPECT_EQ(spawn->args,
            (Args{"-sS", "-N", "--connect-timeout", "5", "--max-time", "60", "--speed-limit", "1", "--speed-time", "180",
                  "-X", "PATCH", "-L", "--proto-redir", "=http,https", "-A", "UA", "--max-filesize", "1000",
                  "--globoff", "-w", "%{stderr}\x1e%{http_code}\x1e", "-H", "content-type: application/json", "-K",
                  "/dev/fd/3", "-H", "x-trace: 1", "--data-binary", "@-", "https://api.example/v1/x?a[]=1"}));
  // The secrets are spelled "sekret" and the body contains "body", words that occur nowhere in the
  // expected arguments, so any hit is a leak.
  for (const auto& a : spawn->args) {
    EXPECT_EQ(a.find("sekret"), std::string::npos) << a;
    EXPECT_EQ(a.find("body"), std::string::npos) << a;
  }
  // Each header must stay on one config line. The cookie's quotes are therefore escaped and its
  // line break is written as a backslash and an n; a raw one would end the line early.
  EXPECT_EQ(spawn->fd3_data, std::optional<std::string>("header = \"Authorization: Bearer sekret-token\"\n"
                                                        "header = \"cookie: s=\\\"sekret\\\"\\n\"\n"));
  EXPECT_EQ(spawn->stdin_mode, platform::Input::Pipe);

  // The least request: a GET with nothing to send and no secret.
  net::Request get;
  get.url = "http://h/p";
  // Zero means no cap, so --max-filesize is absent from the arguments below.
  get.max_body_bytes = 0;
  get.want_headers = true;
  get.output_file = "/tmp/out file";
  auto plain = net::curl_command(get, net::Delivery::Whole);
  ASSERT_TRUE(plain.ok());
  // The space in the file name needs no quoting, as each argument is passed on its own and not
  // through a shell. Asking for headers adds a second field to the write-out, set off by 0x1f.
  EXPECT_EQ(plain->args, (Args{"-sS", "-o", "/tmp/out file", "--globoff", "-w",
                               "%{stderr}\x1e%{http_code}\x1f%{header_json}\x1e", "http://h/p"}));
  EXPECT_FALSE(plain->fd3_data.has_value());
  EXPECT_EQ(plain->stdin_mode, platform::Input::Null);
}

TEST(CurlCommand, OnlyWebUrls) {
  // The check is on the exact start of the address: upper-case HTTP and a leading space are
  // refused too, and "-o/tmp/x" would otherwise be read by curl as an option.
  for (const char* url : {"ftp://h/x", "file:///etc/passwd", "-o/tmp/x", "HTTP://h", "", " http://h"}) {
    net::Request bad;
    bad.url = url;
    auto refused = net::curl_command(bad, net::Delivery::Whole);
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error(), "only http(s) URLs are allowed");
  }
}

TEST(CurlCommand, SecretHeaderNames) {
  // Names are compared without regard to case, but as a whole: x-api-keys in the second list is
  // one letter longer than a secret name and does not count.
  for (const char* name : {"authorization", "Authorization", "X-API-KEY", "api-key", "proxy-authorization", "Cookie"})
    EXPECT_TRUE(net::is_secret_header(name)) << name;
  for (const char* name : {"content-type", "anthropic-version", "x-api-keys", "origin", ""})
    EXPECT_FALSE(net::is_secret_header(name)) << name;
}

TEST(CurlCommand, WriteOutIsTakenOutOfStandardError) {
  // The literals are split after \x1e on purpose. A hex escape takes in all the hex digits that
  // follow, so "\x1e200" would be read as one oversized character.
  struct Case {
    std::string err;
    int status;
    net::Headers headers;
    std::string rest;
  } cases[] = {
      {"\x1e" "200\x1e", 200, {}, ""},
      {"\x1e" "000\x1e" "curl: (7) Failed to connect\n", 0, {}, "curl: (7) Failed to connect\n"},
      {"curl: (56) reset\n\x1e" "502\x1e", 502, {}, "curl: (56) reset\n"},
      {"\x1e" "404\x1f{\"content-type\":[\"text/html\"],\n\"set-cookie\":[\"a=1\",\"b=2\"]\n}\x1e",
       404,
       {{"content-type", "text/html"}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}},
       ""},
      {"\x1e" "200\x1f{not json\x1e", 200, {}, ""},
      {"\x1e" "2x0\x1e", 0, {}, ""},
      {"\x1e" "-5\x1e", 0, {}, ""},
      // A curl that printed no write-out (an old one, or a stand-in).
      {"curl: (6) Could not resolve host\n", 0, {}, "curl: (6) Could not resolve host\n"},
      {"half \x1e" "200", 0, {}, "half \x1e" "200"},
  };
  for (const Case& c : cases) {
    // A complete report is cut out even if it cannot be used: "2x0" and "-5" give status 0 and an
    // empty rest. Without its closing 0x1e, as in the last case, the text is left whole. A header
    // with two values becomes two entries, as with set-cookie.
    const net::WriteOut out = net::split_write_out(c.err);
    EXPECT_EQ(out.status, c.status) << c.err;
    EXPECT_EQ(out.headers, c.headers) << c.err;
    EXPECT_EQ(out.rest, c.rest) << c.err;
  }
}

// Every curl command line is built in net/: a program name "curl" anywhere
// else in the sources means a request that skips the client's safeguards.
TEST(CurlCommand, NoOtherSourceBuildsACurlCommandLine) {
  namespace fs = std::filesystem;
  const fs::path root = ORVEK_SOURCE_DIR;
  const fs::path own = root / "core" / "src" / "net";
  std::vector<std::string> offenders;
  std::size_t scanned = 0;
  for (const char* top : {"core/src", "console/src", "desktop/src"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
      // The slash at the end limits the exemption to the folder itself; without it a neighbour
      // whose name merely begins with "net" would be passed over as well.
      if (entry.path().string().starts_with(own.string() + "/")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      ++scanned;
      // Looks for the word with its quotes, as a program name is written in code. Plain mentions
      // of curl in comments or longer texts do not count.
      if (text.str().find("\"curl\"") != std::string::npos) offenders.push_back(entry.path().string());
    }
  }
  // A wrong root would give an empty walk and no offenders, and the test would pass without having
  // read anything.
  EXPECT_GT(scanned, 100u);  // the walk really saw the tree
  EXPECT_TRUE(offenders.empty()) << "curl command lines built outside net/: " << ::testing::PrintToString(offenders);
}

}  // namespace
