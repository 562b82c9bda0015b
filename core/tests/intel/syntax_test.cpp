#include "intel/syntax.hpp"

#include <gtest/gtest.h>

#include <algorithm>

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

// An editor colours a file line by line and scans a line again only when
// it or what it begins in changes: the lines, each begun in what the one
// before left open, are coloured as the whole text is.
TEST(Highlighter, LineByLineColoursAsTheWholeText) {
  struct Sample {
    L language;
    std::string text;
  };
  const std::vector<Sample> samples = {
      {L::Rust,
       "fn main() {\n    let c = '\\n';\n    /* a comment\n\n       over lines */ let x = 1;\n    let s = \"a \\\n b\";\n"
       "    Foo::new(1)\n        .call ();\n    let l: &'a str = x; // end\n}\n/* open to the end\nfn f() {}"},
      {L::Script, "const t = `multi\n\nline ${x}`;\n// note\nfoo\n(1);\nbar(2);\n/* open\n*/ let y = 'a\\\nb';\n"},
      {L::Python, "def f(x):\n    \"\"\"Doc\n    more\"\"\"\n    return g(x) # done\nprint('h\xC3\xA9')\ns = \"a\\\nb\"\n"},
      {L::Css, "a { color: #fff; }\n/* c\n */ b { x: 'y' }\n"},
      {L::Json, "{\"a\": [1, 2, true],\n \"b\": \"c\\\nd\"}\n"},
      {L::Toml, "[a]\nb = \"c\" # d\n"},
  };
  // Which kind colours each byte; line feeds are nobody's.
  auto kinds_of = [](std::size_t size, const std::vector<HighlightSpan>& spans, std::size_t shift) {
    std::vector<int> out(size, -1);
    for (const auto& s : spans) {
      for (std::size_t b = s.start; b < s.end; ++b) out[b + shift] = static_cast<int>(s.kind);
    }
    return out;
  };
  for (const Sample& sample : samples) {
    std::vector<int> whole = kinds_of(sample.text.size(), highlight_tokens(sample.text, sample.language), 0);
    std::vector<int> lines(sample.text.size(), -1);
    HighlightCarry carry;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(sample.text.find('\n', start), sample.text.size());
      const std::string_view line = std::string_view(sample.text).substr(start, end - start);
      // The carry survives the trip through the number a line store keeps.
      carry = HighlightCarry::from_code(carry.code());
      const auto spans = highlight_line(line, sample.language, carry);
      const auto coloured = kinds_of(line.size(), spans, 0);
      std::copy(coloured.begin(), coloured.end(), lines.begin() + static_cast<std::ptrdiff_t>(start));
      if (end == sample.text.size()) break;
      whole[end] = -1;
      start = end + 1;
    }
    EXPECT_EQ(lines, whole) << sample.text;
  }
  // What a line leaves open.
  HighlightCarry carry;
  highlight_line("let a = 1; /* opens", L::Rust, carry);
  EXPECT_EQ(carry.kind, HighlightCarry::Kind::BlockComment);
  highlight_line("still inside", L::Rust, carry);
  EXPECT_EQ(carry.kind, HighlightCarry::Kind::BlockComment);
  highlight_line("closes */ \"a\\", L::Rust, carry);
  EXPECT_EQ(carry, (HighlightCarry{HighlightCarry::Kind::String, U'"'}));
  highlight_line("b\"", L::Rust, carry);
  EXPECT_EQ(carry, HighlightCarry{});
  highlight_line("\"never closed", L::Rust, carry);
  EXPECT_EQ(carry, HighlightCarry{});
  EXPECT_EQ(HighlightCarry::from_code(12345), HighlightCarry{});
}

}  // namespace
}  // namespace orvek::intel
