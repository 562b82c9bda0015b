/*
 * Checks how the allowance is asked for and read: parse_allowance on raw reply bodies,
 * allowance_url on a base taken from the environment, and query_allowance with a shell script in
 * place of curl. The script saves what it was given, so the test can look at the arguments and the
 * config text afterwards.
 */
#include <gtest/gtest.h>

#include "provider/allowance.hpp"
#include "support/fake_curl.hpp"

namespace orvek::provider {
namespace {

using test::FakeCurl;
using test::ScopedEnv;

TEST(Allowance, ReadsObjectAndArrayReplies) {
  // limit and used are required whole numbers. remaining may be missing or null, and both give
  // nullopt, but a fraction or a negative number there rejects the whole reply.
  struct Case {
    const char* body;
    bool ok;
    std::uint64_t limit, used;
    std::optional<std::uint64_t> remaining;
  } cases[] = {
      {R"({"limit":0,"used":12})", true, 0, 12, std::nullopt},
      {R"({"limit":1000,"used":850,"remaining":150,"plan":"pro"})", true, 1000, 850, 150},
      {R"({"limit":1000,"used":5,"remaining":null})", true, 1000, 5, std::nullopt},
      {R"([1000, 5, 995])", true, 1000, 5, 995},
      {" {\"used\":1,\"limit\":2}\n", true, 2, 1, std::nullopt},
      {R"({"used":1,"remaining":2})", false, 0, 0, {}},
      {R"({"limit":null,"used":1})", false, 0, 0, {}},
      {R"({"limit":10,"used":1,"remaining":5.5})", false, 0, 0, {}},
      {R"({"limit":10,"used":1,"remaining":-1})", false, 0, 0, {}},
      {R"({"limit":10,"used":"1"})", false, 0, 0, {}},
      {R"({"limit":10,"limit":11,"used":1})", false, 0, 0, {}},
      {R"({"limit":10,"used":1} x)", false, 0, 0, {}},
      {R"({"error":"unauthorized"})", false, 0, 0, {}},
      {"<html>502</html>", false, 0, 0, {}},
  };
  for (const auto& c : cases) {
    auto a = parse_allowance(c.body);
    ASSERT_EQ(a.ok(), c.ok) << c.body;
    // The numbers in failing rows are fillers, and there is no value to read after an error.
    if (!c.ok) continue;
    EXPECT_EQ(a.value().limit, c.limit) << c.body;
    EXPECT_EQ(a.value().used, c.used) << c.body;
    EXPECT_EQ(a.value().remaining, c.remaining) << c.body;
  }
}

TEST(Allowance, UrlHasOneSlashBeforeTheName) {
  ScopedEnv base("ORVEK_API_BASE", "http://127.0.0.1:9/api//");
  EXPECT_EQ(allowance_url(), "http://127.0.0.1:9/api/allowance");
}

TEST(Allowance, QueryKeepsTheTokenOffTheCommandLine) {
  ScopedEnv base("ORVEK_API_BASE", "http://127.0.0.1:9/api");
  // Other users can often see a process's arguments, so the token goes through descriptor 3 as
  // curl config. The script saves both channels for comparison.
  FakeCurl curl(
      "echo \"$@\" > \"$FAKE_DIR/args\"\n"
      "cat /dev/fd/3 > \"$FAKE_DIR/config\"\n"
      "printf '{\"limit\":100,\"used\":40,\"remaining\":60}'\n");
  auto a = query_allowance("tok\"en-123");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.value().used, 40u);
  auto args = curl.dir().read("args");
  // Searching for the part before the quote finds the token even if the rest of it were escaped.
  EXPECT_EQ(args.find("tok"), std::string::npos);
  EXPECT_NE(args.find("--max-time 10"), std::string::npos);
  EXPECT_NE(args.find("http://127.0.0.1:9/api/allowance"), std::string::npos);
  // The quote inside the token is escaped, or it would end the config string early.
  EXPECT_EQ(curl.dir().read("config"), "header = \"authorization: Bearer tok\\\"en-123\"\n");
}

TEST(Allowance, QueryFailuresHaveTheirOwnTexts) {
  // A failed curl run and a reply of the wrong shape get different texts. Neither text carries
  // curl's exit code or the server's own words.
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"exit 7\n", "could not reach the allowance service"},
      {"printf '{\"error\":\"unauthorized\"}'\n", "the allowance service replied unexpectedly"},
  };
  for (const auto& c : cases) {
    FakeCurl curl(c.script);
    auto a = query_allowance("token");
    ASSERT_FALSE(a.ok()) << c.script;
    EXPECT_EQ(a.error(), c.error);
  }
}

}  // namespace
}  // namespace orvek::provider
