#include "intel/syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvek::intel {
namespace {

using L = HighlightLanguage;

// Spans rendered as "<kind letter>:<covered text>" so tables read easily.
std::vector<std::string> render(std::string_view text, L language) {
  static const char kLetters[] = {'K', 'T', 'F', 'S', 'C', 'N'};
  std::vector<std::string> out;
  std::size_t last_end = 0;
  for (const auto& s : highlight_tokens(text, language)) {
    EXPECT_LE(last_end, s.start) << "spans overlap or go backwards";
    EXPECT_LT(s.start, s.end);
    last_end = s.end;
    out.push_back(std::string(1, kLetters[static_cast<int>(s.kind)]) + ":" +
                  std::string(text.substr(s.start, s.end - s.start)));
  }
  return out;
}

TEST(Highlighter, LanguageByExtensionOrTag) {
  const std::vector<std::pair<std::string, L>> cases = {
      {"RS", L::Rust},   {"rs", L::Rust},     {"tsx", L::Script}, {"MJS", L::Script}, {"cts", L::Script},
      {"pyi", L::Python}, {"jsonc", L::Json}, {"sass", L::Css},   {"toml", L::Toml},  {"mdx", L::Plain},
      {"", L::Plain},    {"python", L::Plain},
  };
  for (const auto& [tag, want] : cases) EXPECT_EQ(highlight_language(tag), want) << tag;
}

TEST(Highlighter, SpansPerLanguage) {
  struct Case {
    L language;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {L::Rust, "'a'", {"S:'a'"}},
      {L::Rust, "'\\n'", {"S:'\\n'"}},
      {L::Rust, "fn f<'a>(x: &'a str)", {"K:fn"}},  // lifetimes stay plain; f is not followed by "("
      {L::Rust, "impl Self { let v: Vec<u8> = foo (1); }",
       {"K:impl", "K:Self", "K:let", "T:Vec", "F:foo", "N:1"}},
      {L::Rust, "// note\nx", {"C:// note"}},
      {L::Rust, "/* open", {"C:/* open"}},
      {L::Rust, "/*/ still */ y()", {"C:/*/ still */", "F:y"}},
      {L::Rust, "\"a\\\"b\" c", {"S:\"a\\\"b\""}},
      {L::Rust, "0x1F 1.5e3 3_000 -2", {"N:0x1F", "N:1.5e3", "N:3_000", "N:2"}},
      {L::Script, "`a\nb` \"c\nd\"", {"S:`a\nb`", "S:\"c", "S:\""}},  // the last quote opens an unterminated string
      {L::Script, "const $el = document.query\t(x)", {"K:const", "F:query"}},
      {L::Script, "'it''s'", {"S:'it'", "S:'s'"}},
      {L::Python, "\"\"\"doc\"\"\"", {"S:\"\"", "S:\"doc\"", "S:\"\""}},
      {L::Python, "def f(self): return None # done", {"K:def", "F:f", "K:self", "K:return", "K:None", "C:# done"}},
      {L::Python, "x = 'unterminated\ny", {"S:'unterminated"}},
      {L::Css, "a { color: #fff; b: #zz; c: rgba(0) } /* c */",
       {"N:#fff", "F:rgba", "N:0", "C:/* c */"}},
      {L::Css, "#", {}},
      {L::Json, "{\"k\": true, \"n\": null, \"f\": false, \"T\": True}",
       {"S:\"k\"", "K:true", "S:\"n\"", "K:null", "S:\"f\"", "K:false", "S:\"T\"", "T:True"}},
      {L::Json, "// not a comment", {}},
      {L::Toml, "# c\nflag = true\nname = 'x'", {"C:# c", "K:true", "S:'x'"}},
      {L::Plain, "Foo bar(1) \"s\" // c", {"T:Foo", "F:bar", "N:1"}},
      {L::Rust, "", {}},
      {L::Rust, "Ärger über() ünïcode", {"T:Ärger", "F:über"}},
      {L::Python, "x2 = y_3(π)", {"F:y_3"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.text, c.language), c.want)
        << "language " << static_cast<int>(c.language) << ": " << c.text;
  }
}

TEST(Highlighter, OffsetsAreBytesOnCharacterBoundaries) {
  std::string text = "é \"ü\" Ω()";
  auto spans = highlight_tokens(text, L::Script);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], (HighlightSpan{3, 7, HighlightKind::String}));
  EXPECT_EQ(spans[1], (HighlightSpan{8, 10, HighlightKind::Type}));
}

// A code block streams in a few characters at a time: highlighting starts
// again at the resume point, and must give what highlighting the whole text
// gives, whatever arrives next.
TEST(Highlighter, ResumingAtTheResumePointGivesTheSpansOfTheWholeText) {
  struct Sample {
    L language;
    std::string text;
  };
  const std::vector<Sample> samples = {
      {L::Rust,
       "fn main() {\n    let c = '\\n';\n    /* a comment\n       over lines */\n    let s = \"a \\\n b\";\n"
       "    Foo::new(1)\n        .call ();\n    let l: &'a str = x;\n}\n"},
      // A literal that opens with a backslash and closes far below.
      {L::Rust, "let a = '\\x;\nlet b = 1;\nlet c = 2;\nlet d = 'z';\nfn e() {}\n"},
      {L::Script, "const t = `multi\nline ${x}`;\n// note\nfoo\n(1);\nbar(2);\n/* open\n"},
      {L::Python, "def f(x):\n    \"\"\"Doc\n    more\"\"\"\n    return g(x) # done\nprint('hé')\n"},
      {L::Css, "a { color: #fff; }\n/* c\n */ b { x: 'y' }\n"},
      {L::Json, "{\"a\": [1, 2, true],\n \"b\": \"c\\\nd\"}\n"},
  };
  // What may arrive after a prefix: the rest of the sample, or text that
  // would change earlier spans if highlighting looked back too far.
  const std::vector<std::string> hostile = {"'", "*/", "(", "`", "\"", "\n'"};
  auto spans_from = [](const std::vector<HighlightSpan>& spans, std::size_t p) {
    std::vector<HighlightSpan> out;
    for (const auto& s : spans) {
      if (s.start >= p) out.push_back({s.start - p, s.end - p, s.kind});
    }
    return out;
  };
  auto spans_before = [](const std::vector<HighlightSpan>& spans, std::size_t p) {
    std::vector<HighlightSpan> out;
    for (const auto& s : spans) {
      if (s.start < p) out.push_back(s);
    }
    return out;
  };
  for (const Sample& sample : samples) {
    std::size_t last_point = 0;
    for (std::size_t k = 0; k <= sample.text.size(); ++k) {
      if (k < sample.text.size() && (static_cast<unsigned char>(sample.text[k]) & 0xC0) == 0x80) continue;
      const std::string prefix = sample.text.substr(0, k);
      const auto spans = highlight_tokens(prefix, sample.language);
      const std::size_t p = highlight_resume_point(prefix, spans, sample.language);
      ASSERT_TRUE(p == 0 || prefix[p - 1] == '\n') << prefix;
      const std::size_t last_line = prefix.rfind('\n');
      ASSERT_TRUE(p == 0 || p <= last_line + 1) << prefix;
      std::vector<std::string> nexts = {sample.text.substr(k)};
      for (const auto& h : hostile) nexts.push_back(h + sample.text.substr(k));
      for (const std::string& next : nexts) {
        const std::string whole = prefix + next;
        const auto all = highlight_tokens(whole, sample.language);
        ASSERT_EQ(spans_before(all, p), spans_before(spans, p)) << "[" << prefix << "] + [" << next << "]";
        ASSERT_EQ(spans_from(all, p), highlight_tokens(std::string_view(whole).substr(p), sample.language))
            << "[" << prefix << "] + [" << next << "]";
      }
      last_point = p;
    }
    // It does move on: near the end the point is past most of the text.
    EXPECT_GT(last_point, sample.text.size() / 2) << sample.text;
  }
}

}  // namespace
}  // namespace orvek::intel
