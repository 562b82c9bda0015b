/*
 * Feeds assembled token-like text to the secret scanner at three levels: a single line, a single
 * prefix, and files written to a temporary directory. The line table fixes which rule wins and the
 * shortest token each rule accepts. The file tests then cover what scan_for_secrets adds on top:
 * file order, line numbers, skipped files, the size limit and the cap on hits. Expected counts and
 * line numbers follow from how each file body is built, so changing a body means recomputing them.
 */
#include "intel/secrets.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace orvek::intel {
namespace {

// Tokens are assembled at run time so that no credential-shaped text sits in
// the repository for other scanners to trip over.
std::string rep(char c, std::size_t n) { return std::string(n, c); }
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}
// These are set during static initialisation, so tables that use them are built inside test
// bodies, which run later.
const std::string kAnt = join({"sk", "-ant-"});
const std::string kGhp = join({"gh", "p_"});
const std::string kGho = join({"gh", "o_"});
const std::string kXoxb = join({"xo", "xb-"});
const std::string kXoxp = join({"xo", "xp-"});
const std::string kGoogle = join({"AI", "za"});
const std::string kAws = join({"AK", "IA"});
const std::string kSk = join({"s", "k-"});
const std::string kPem = join({"-----BEGIN RSA ", "PRIVATE KEY-----"});

struct LineCase {
  std::string name;
  std::string line;
  std::optional<std::string> label;
};

TEST(SecretScanner, ClassifiesLinesByFirstMatchingRule) {
  // Paired rows sit on each side of a length limit, such as 20 and 19 or 30 and 29. In the
  // overlapping row the first prefix is followed by the second prefix and 12 letters, 4 + 12 = 16
  // characters, so it matches at the first position. Quoted values also need a digit and 20
  // characters after trimming: 18 letters and a 1 make 19 and fail. A rejected double-quoted span
  // lets a single-quoted one be tried, but not a second double-quoted one.
  const std::vector<LineCase> cases = {
      {"pem", kPem, "private key"},
      {"pem end line", join({"-----END OPENSSH ", "PRIVATE KEY-----"}), "private key"},
      {"pem beats slack", kPem + " " + kXoxb + rep('a', 12), "private key"},
      {"anthropic 20", "key=" + kAnt + rep('a', 20), "Anthropic API key"},
      {"anthropic 19", "key=" + kAnt + rep('a', 19), std::nullopt},
      {"github pat 20", kGhp + rep('Z', 20), "GitHub token"},
      {"github pat 19", kGhp + rep('Z', 19), std::nullopt},
      {"github oauth", kGho + rep('9', 25), "GitHub token"},
      {"slack bot 10", kXoxb + rep('1', 10), "Slack token"},
      {"slack bot 9", kXoxb + rep('1', 9), std::nullopt},
      {"slack user", kXoxp + "12-34-ab" + rep('c', 4), "Slack token"},
      {"google 30", kGoogle + rep('x', 30), "Google API key"},
      {"google 29", kGoogle + rep('x', 29), std::nullopt},
      {"aws", "id = " + kAws + "ABCDEFGH12345678 trailing", "AWS access key"},
      {"aws lower-case 16th", kAws + rep('B', 15) + "b", std::nullopt},
      {"aws later occurrence", kAws + rep('B', 15) + "b " + kAws + rep('C', 16), "AWS access key"},
      {"aws overlapping", kAws + kAws + rep('D', 12), "AWS access key"},
      {"sk 24", kSk + rep('q', 24), "API key"},
      {"sk 23", kSk + rep('q', 23), std::nullopt},
      {"sk first inside word", "task-x " + kSk + rep('q', 30), std::nullopt},
      {"password letters only", "password = \"" + rep('a', 25) + "\"", std::nullopt},
      {"password with a digit", "password = \"" + rep('a', 24) + "7\"", "possible hardcoded secret"},
      {"token single quoted", "token = '" + rep('a', 20) + "1'", "possible hardcoded secret"},
      {"short double span then single", "TOKEN(\"ab\", '" + rep('b', 20) + "2')",
       "possible hardcoded secret"},
      {"your_ double span then single", "my_token = \"your_" + rep('k', 20) + "\" or '" +
                                             rep('m', 20) + "3'",
       "possible hardcoded secret"},
      {"changeme", "secret: \"" + rep('a', 16) + "changeme" + rep('1', 16) + "\"", std::nullopt},
      {"placeholder words", "api_key = \"" + rep('x', 4) + rep('1', 20) + "\"", std::nullopt},
      {"space inside value", "apikey = \"" + rep('a', 10) + " " + rep('1', 10) + "\"", std::nullopt},
      {"trimmed length under 20", "passwd = \"   " + rep('a', 18) + "1   \"", std::nullopt},
      {"no secret name", "value = \"" + rep('a', 20) + "1\"", std::nullopt},
      {"name inside longer word", "MyTokenizerSetting = \"" + rep('a', 20) + "1\"",
       "possible hardcoded secret"},
      {"only first double span", "secret \"ab\" \"" + rep('a', 20) + "1\"", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = classify_secret_line(c.line);
    // Copying into an optional string gives both sides of the comparison the same type, and no
    // match stays distinct from any label.
    std::optional<std::string> got_s;
    if (got) got_s = std::string(*got);
    EXPECT_EQ(got_s, c.label) << c.name << ": " << c.line;
  }
}

TEST(SecretScanner, PrefixedTokenLooksOnlyAtFirstOccurrence) {
  EXPECT_TRUE(has_prefixed_token("x=pre" + rep('a', 5), "pre", 5));
  // The first "pre" is followed by "!", a run of zero characters, and the nine letters after the
  // second one are not considered.
  EXPECT_FALSE(has_prefixed_token("pre! pre" + rep('a', 9), "pre", 5));
  EXPECT_FALSE(has_prefixed_token("nothing here", "pre", 0));
  // A minimum of zero accepts an empty tail, but the prefix itself must still be present.
  EXPECT_TRUE(has_prefixed_token("pre", "pre", 0));
}

TEST(SecretScanner, ScansFilesInOrderWithLineNumbers) {
  test::TempDir dir;
  dir.write("a.env", "first\r\nAPI=" + kGhp + rep('a', 30) + "\r\n\nlast " + kPem + "\n");
  dir.write("sub/b.py", "x = 1\n" + kXoxb + rep('1', 12));
  // The bytes FF FE are not valid UTF-8, and this file yields no hit although it holds a key
  // header.
  dir.write("bad.bin", std::string("\xff\xfe ") + kPem + "\n");
  // Hits follow the order of this list, not the alphabet. The total is 1 from sub/b.py plus 2 for
  // each of the two a.env entries, and the missing file adds nothing without stopping the scan.
  auto hits = scan_for_secrets(dir.path(), {"sub/b.py", "missing.txt", "bad.bin", "a.env", "a.env"});
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[0].file, "sub/b.py");
  EXPECT_EQ(hits[0].line, 2u);
  EXPECT_EQ(hits[0].kind, "Slack token");
  EXPECT_EQ(hits[1].file, "a.env");
  EXPECT_EQ(hits[1].line, 2u);
  EXPECT_EQ(hits[1].kind, "GitHub token");
  EXPECT_EQ(hits[2].line, 4u);
  EXPECT_EQ(hits[2].kind, "private key");
  // A file listed twice is scanned twice.
  EXPECT_EQ(hits[3].file, "a.env");
  EXPECT_EQ(hits[4].line, 4u);
  EXPECT_TRUE(scan_for_secrets(dir.path(), {}).empty());
}

TEST(SecretScanner, SizeLimitIsInclusive) {
  test::TempDir dir;
  std::string line = kPem + "\n";
  // The match sits on the first line and the rest is padding, so only the file size can decide
  // whether a hit is reported.
  std::string exact = line + std::string(kSecretScanSizeLimit - line.size(), 'a');
  ASSERT_EQ(exact.size(), kSecretScanSizeLimit);
  dir.write("exact.txt", exact);
  dir.write("over.txt", exact + "a");
  auto hits = scan_for_secrets(dir.path(), {"exact.txt", "over.txt"});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].file, "exact.txt");
}

TEST(SecretScanner, StopsAtHitLimit) {
  test::TempDir dir;
  std::string body;
  // Each file alone stays below the cap but together they hold 300 matches, so the limit has to be
  // reached partway through the second file.
  for (int i = 0; i < 150; ++i) body += kPem + "\n";
  dir.write("one.pem", body);
  dir.write("two.pem", body);
  auto hits = scan_for_secrets(dir.path(), {"one.pem", "two.pem"});
  ASSERT_EQ(hits.size(), kSecretHitLimit);
  EXPECT_EQ(hits[149].file, "one.pem");
  EXPECT_EQ(hits[149].line, 150u);
  EXPECT_EQ(hits[150].file, "two.pem");
  // The first file supplies hits 0 to 149, so index 199 is the 50th hit of the second file.
  EXPECT_EQ(hits[199].line, 50u);
}

}  // namespace
}  // namespace orvek::intel
