/*
 * Tests how a request description turns into a curl command line, and how a finished run is
 * reported. The first half only inspects the built invocation and starts no process; the second
 * runs curl against a local server over a temporary folder. An exit code from curl is part of a
 * successful result, while a refused URL or a cancelled run is an error.
 */
#include "web/curl_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/web_server.hpp"

namespace docs = orvek::docs;
using orvek::test::TempDir;
using orvek::test::WebServer;

TEST(CurlRequest, ArgumentsKeepSecretsOffTheCommandLine) {
  docs::CurlRequest r;
  r.url = "https://api.example/v1/x?a[]=1";
  r.method = "PATCH";
  r.headers = {{"content-type", "application/json"}, {"authorization", "Bearer sekret-token"}};
  r.body_kind = docs::CurlBody::Text;
  r.body = "{\"secret\":\"body\"}";
  r.limit_secs = 60;
  auto inv = docs::curl_invocation(r);
  ASSERT_TRUE(inv.ok()) << inv.error();
  // The comparison covers the order too. The authorization header is absent here because other
  // users can see a process's arguments; curl reads it as configuration from descriptor 3 through
  // `-K`. `--globoff` keeps curl from treating the `[]` in the URL as a range.
  const std::vector<std::string> want = {"-sS", "--max-time", "60", "-X", "PATCH", "-H", "content-type: application/json",
                                         "-K", "/dev/fd/3", "--data-binary", "@-", "--globoff",
                                         "https://api.example/v1/x?a[]=1"};
  EXPECT_EQ(inv->spawn.args, want);
  EXPECT_EQ(inv->spawn.program, "curl");
  EXPECT_EQ(inv->stdin_data, r.body);
  EXPECT_EQ(inv->spawn.fd3_data, std::optional<std::string>("header = \"authorization: Bearer sekret-token\"\n"));
  for (const auto& a : inv->spawn.args) EXPECT_EQ(a.find("sekret"), std::string::npos) << a;

  docs::CurlRequest get;
  get.url = "http://h/p";
  get.follow_redirects = true;
  get.user_agent = "UA";
  get.limit_kind = docs::CurlLimit::ConnectTimeout;
  auto plain = docs::curl_invocation(get);
  ASSERT_TRUE(plain.ok());
  // Without a method no `-X` is passed, and 30 seconds is the default limit. `--proto-redir` keeps
  // redirects from leading to other protocols.
  EXPECT_EQ(plain->spawn.args, (std::vector<std::string>{"-sS", "--connect-timeout", "30", "-L", "--proto-redir",
                                                          "=http,https", "-A", "UA", "--globoff", "http://h/p"}));
  EXPECT_FALSE(plain->spawn.fd3_data.has_value());

  docs::CurlRequest upload;
  upload.url = "https://h/up";
  upload.body_kind = docs::CurlBody::File;
  upload.body = "/tmp/some file";
  auto file = docs::curl_invocation(upload);
  ASSERT_TRUE(file.ok());
  EXPECT_NE(std::find(file->spawn.args.begin(), file->spawn.args.end(), "@/tmp/some file"), file->spawn.args.end());

  for (const char* url : {"ftp://h/x", "file:///etc/passwd", "-o/tmp/x", "HTTP://h", ""}) {
    docs::CurlRequest bad;
    bad.url = url;
    auto refused = docs::curl_invocation(bad);
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error(), "only http(s) URLs are allowed");
  }
}

TEST(CurlRequest, RepliesAreJudgedByBodyNotStatus) {
  TempDir site;
  site.write("page.txt", "hello");
  WebServer server(site.path());
  ASSERT_TRUE(server.ok());

  docs::CurlRequest r;
  r.url = server.url("/page.txt");
  auto ok = docs::run_curl(r);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(ok->ok());
  EXPECT_EQ(ok->body, "hello");

  r.url = server.url("/status/500");
  auto status = docs::run_curl(r);
  ASSERT_TRUE(status.ok());
  // No `--fail` is passed, so curl exits with 0 on an HTTP error page.
  EXPECT_EQ(status->exit_code, 0);
  EXPECT_NE(status->body.find("status 500 page"), std::string::npos);

  // The posted text travels on standard input and arrives whole.
  r.url = server.url("/page.txt");
  r.body_kind = docs::CurlBody::Text;
  // 200,003 bytes are more than a Linux pipe holds by default, so the body cannot go in with one
  // write.
  r.body = std::string(200'000, 'x') + "end";
  auto posted = docs::run_curl(r);
  ASSERT_TRUE(posted.ok());
  EXPECT_EQ(site.read("posted-body.txt"), r.body);

  docs::CurlRequest refused;
  refused.url = "http://127.0.0.1:1/";
  auto down = docs::run_curl(refused);
  ASSERT_TRUE(down.ok());
  // curl's exit code 7 means that it could not connect.
  EXPECT_EQ(down->exit_code, 7);
  EXPECT_NE(down->error.find("curl: (7)"), std::string::npos) << down->error;

  // Already set before the start, so the request to `/hang` must not be waited for.
  std::atomic<bool> cancel{true};
  docs::CurlRequest cancelled;
  cancelled.url = server.url("/hang");
  cancelled.cancel = &cancel;
  auto stopped = docs::run_curl(cancelled);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "curl failed: cancelled");
}
