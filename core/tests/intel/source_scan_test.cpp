/*
 * Exercises the text-scanning helpers on short literals: stripping comments and strings,
 * collecting identifiers, matching words, reading declaration heads, parsing import statements and
 * splitting lines. The stripping functions work on one line at a time, and ScanState carries an
 * open string, comment or template from one call to the next, so lines must be passed in order
 * with the same state object. The remaining helpers are checked through their return values or the
 * Import entries they append. Most tests are tables whose rows print their input on failure.
 */
#include "intel/source_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvek::intel {
namespace {

using Names = std::vector<std::string>;
using Mode = ScanState::Mode;

// Strips each line in turn with one carried state; returns the outputs.
std::vector<std::string> strip_lines(const std::vector<std::string>& lines, bool rust, bool templates,
                                     ScanState* final_state = nullptr) {
  // Each call starts from a fresh state. The caller's final_state is only written, so whatever an
  // earlier call left in it has no effect on the next one.
  ScanState state;
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(strip_ziru_line(line, state, rust, templates));
  if (final_state) *final_state = state;
  return out;
}

TEST(StripZiruLine, SingleLineCases) {
  struct Case {
    const char* line;
    bool rust;
    bool templates;
    const char* expected;
  };
  const Case cases[] = {
      {"x = 1 // note", false, true, "x = 1 "},
      {"a /* x */ b", false, true, "a  b"},
      {"a/*x*/b", false, true, "ab"},
      {"let s = \"a { b\"; x", true, false, "let s =  ; x"},
      {"fn f<'a>(x: &'a str) -> char { 'x' }", true, false, "fn f<a>(x: &a str) -> char {   }"},
      {"b'\\n'", true, false, "b "},
      {"let c = '\\'';", true, false, "let c =  ;"},
      {"let c = '{';", true, false, "let c =  ;"},
      {"'outer: loop {}", true, false, "outer: loop {}"},
      {"let r = r#\"say \"hi\" {\"#; y", true, false, "let r =  ; y"},
      {"let r = br\"x\"; y", true, false, "let r =  ; y"},
      {"bar\"x\" z", true, false, "bar  z"},  // 'r' after an identifier char opens no raw string
      {"let s = 'it''s';", false, false, "let s =   ;"},
      {"const t = `a ${b} c`; d", false, true, "const t =  ; d"},
      {"const t = `a`; d", false, false, "const t = `a`; d"},  // backquote is plain without templates
      {"let x = 'é'; y", true, false, "let x =  ; y"},  // a two-byte character literal
      {"a \"\\\"\" b", false, false, "a   b"},
      {"", true, false, ""},
  };
  for (const auto& c : cases) {
    ScanState state;
    EXPECT_EQ(strip_ziru_line(c.line, state, c.rust, c.templates), c.expected) << c.line;
    // Every row closes what it opens, so the state must be back at Ziru. An unfinished literal
    // would make the next line read as string content.
    EXPECT_EQ(state.mode, Mode::Ziru) << c.line;
  }
}

TEST(StripZiruLine, StateCarriesAcrossLines) {
  ScanState state;
  // An ordinary string left open continues, and its closing line writes nothing for it.
  EXPECT_EQ(strip_lines({"let s = \"abc", "def\" + x"}, true, false, &state),
            (Names{"let s =  ", " + x"}));
  EXPECT_EQ(state.mode, Mode::Ziru);

  // The brace on the second line is string content and must vanish, or code that counts braces in
  // the output would see a block that does not exist.
  std::vector<std::string> lines = {"let s = \"abc", "still { in"};
  EXPECT_EQ(strip_lines(lines, true, false, &state), (Names{"let s =  ", ""}));
  EXPECT_EQ(state.mode, Mode::InString);
  // The opening quote is remembered so that the later line can be matched against the same kind of
  // quote.
  EXPECT_EQ(state.quote, '"');

  // A raw string with one '#' runs until a quote followed by '#'.
  EXPECT_EQ(strip_lines({"x = r#\"a", "\"b\" c", "\"# done"}, true, false, &state),
            (Names{"x =  ", "", " done"}));
  EXPECT_EQ(state.mode, Mode::Ziru);

  // With two '#' marks, the quote and single '#' on the first line are too short to close the
  // string, which therefore runs on to the second line.
  EXPECT_EQ(strip_lines({"x = r##\"a\"#", "b\"## y"}, true, false, &state), (Names{"x =  ", " y"}));

  // Block comments span lines and are not nested.
  EXPECT_EQ(strip_lines({"a /* one", "/* two */ b */ c"}, false, true, &state),
            (Names{"a ", " b */ c"}));

  // An unclosed template literal continues on the next line.
  EXPECT_EQ(strip_lines({"const q = `select", "  ${x} from t`; go"}, false, true, &state),
            (Names{"const q =  ", "; go"}));

  // An unclosed character literal ends at the line end and leaves the state at code.
  EXPECT_EQ(strip_lines({"let c = '\\", "next"}, true, false, &state), (Names{"let c =  ", "next"}));
  EXPECT_EQ(state.mode, Mode::Ziru);
}

TEST(ZiruIdentifiers, SortedDistinctOutsideCommentsAndLiterals) {
  // The duplicate b is listed once, and 1x gives no entry of its own because an identifier cannot
  // start with a digit. The dollar sign counts as an identifier character and sorts before the
  // letters.
  EXPECT_EQ(ziru_identifiers("b a b $x x1 1x", false, true), (Names{"$x", "a", "b", "x", "x1"}));
  // The block comment opens on the second line and closes on the third, so return is found only if
  // the state carries over and scanning resumes after the closing mark.
  const std::string text =
      "fn main() { // hidden_comment\n"
      "  let s = \"hidden_string\"; /* hidden_block\n"
      "  still_hidden */ return s;\r\n"
      "}\n";
  Names expected = {"fn", "let", "main", "return", "s"};
  EXPECT_EQ(ziru_identifiers(text, true, false), expected);
  // A leading byte order mark must not change the result.
  EXPECT_EQ(ziru_identifiers("\xEF\xBB\xBF" + text, true, false), expected);
  EXPECT_EQ(ziru_identifiers("caf\xC3\xA9 x", false, false), (Names{"caf", "x"}));
  EXPECT_TRUE(ziru_identifiers("", true, false).empty());
}

TEST(TokenTests, LeadingIdentifierAndKeyword) {
  auto ident = leading_identifier("  foo_1(x)");
  ASSERT_TRUE(ident);
  EXPECT_EQ(ident->identifier, "foo_1");
  EXPECT_EQ(ident->rest, "(x)");
  EXPECT_FALSE(leading_identifier("1abc"));
  EXPECT_FALSE(leading_identifier("-x"));
  EXPECT_FALSE(leading_identifier("   "));

  struct Case {
    const char* text;
    const char* keyword;
    std::optional<std::string> rest;
  };
  // The keyword must be a whole word at the start, after optional spaces. The remainder keeps its
  // own leading space, as in " A:", and an empty remainder still means a match, unlike nullopt.
  // Bytes outside ASCII end a word, so "use" matches before an accented letter.
  const Case cases[] = {
      {"pub_fn", "pub", std::nullopt},
      {"def", "def", ""},
      {"  class A:", "class", " A:"},
      {"functional", "function", std::nullopt},
      {"import_x", "import", std::nullopt},
      {"async(x)", "async", "(x)"},
      {"asyncio", "async", std::nullopt},
      {"use\xC3\xA9", "use", "\xC3\xA9"},
      {"x use", "use", std::nullopt},
  };
  for (const auto& c : cases) {
    auto rest = strip_keyword(c.text, c.keyword);
    EXPECT_EQ(rest ? std::optional<std::string>(*rest) : std::nullopt, c.rest) << c.text;
  }
}

TEST(TokenTests, FindWordConstantNameTypeHead) {
  // The "as" inside alias starts at index 3 but follows a letter, so the whole word at index 6 is
  // returned.
  EXPECT_EQ(find_word("alias as x", "as"), 6u);
  EXPECT_EQ(find_word("as", "as"), 0u);
  EXPECT_EQ(find_word("class_ fast", "as"), std::nullopt);
  // The dollar sign belongs to the word, which rules out index 2 and leaves index 5.
  EXPECT_EQ(find_word("x$as as", "as"), 5u);
  // The literal is split because a hex escape would otherwise swallow the following a as another
  // digit. The result is a byte offset, so the two-byte letter puts "as" at 2.
  EXPECT_EQ(find_word("\xC3\xA9" "as", "as"), 2u);  // non-ASCII bytes are boundaries

  for (const char* yes : {"MAX_SIZE", "V2", "A"}) EXPECT_TRUE(is_constant_name(yes)) << yes;
  // Underscores and digits alone are not enough, since a constant name needs at least one capital
  // letter and no lower-case ones.
  for (const char* no : {"", "_", "__1", "Max", "MAX-SIZE"}) EXPECT_FALSE(is_constant_name(no)) << no;

  EXPECT_EQ(type_name_head("  Wrapper<T> {"), "Wrapper");
  EXPECT_EQ(type_name_head("<T>"), "");
  EXPECT_EQ(type_name_head("Foo"), "Foo");
}

TEST(DeclarationScanners, SignatureText) {
  EXPECT_EQ(signature_text("  fn main() {  "), "fn main() {");
  std::string exact(160, 'a');
  EXPECT_EQ(signature_text(exact), exact);
  EXPECT_EQ(signature_text(exact + "b"), exact + "\u2026");
  // The limit counts characters, not bytes. These 200 letters take 400 bytes, and the expected
  // text keeps 160 of them, 320 bytes, before the ellipsis. A cut at byte 160 would leave only 80
  // letters.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  std::string expected;
  for (int i = 0; i < 160; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(signature_text(wide), expected + "\u2026");
}

TEST(DeclarationScanners, VisibilityAndImplTarget) {
  struct Vis {
    const char* line;
    bool is_public;
    const char* rest;
  };
  // Any closed group after pub, even with a space before it, is removed and the item counts as
  // public. If the group never closes, only the word pub is removed and the parenthesis stays in
  // the rest.
  const Vis vis[] = {
      {"pub fn a()", true, "fn a()"},     {"  pub(crate) fn a()", true, "fn a()"},
      {"pub (super) struct S", true, "struct S"}, {"pub(in a::b) fn f", true, "fn f"},
      {"pub", true, ""},                  {"public fn", false, "public fn"},
      {"pubx", false, "pubx"},            {"pub(crate fn", true, "(crate fn"},
      {"fn private()", false, "fn private()"},
  };
  for (const auto& v : vis) {
    Visibility got = strip_visibility(v.line);
    EXPECT_EQ(got.is_public, v.is_public) << v.line;
    EXPECT_EQ(got.rest, v.rest) << v.line;
  }
  EXPECT_EQ(impl_target("<T: Clone> Display for Wrapper<T> {"), "Wrapper");
  EXPECT_EQ(impl_target(" Parser {"), "Parser");
  EXPECT_EQ(impl_target("<'a> Iterator for Iter<'a> {"), "Iter");
  // The generic list ends only when nesting returns to zero: depth reaches 3 at Vec< and the three
  // closing brackets bring it back. Stopping at the first one would leave part of the list in
  // front of the trait name.
  EXPECT_EQ(impl_target("<T: Into<Vec<u8>>> From<T> for Bytes {"), "Bytes");
  EXPECT_EQ(impl_target("<T>"), "");
  EXPECT_EQ(impl_target("<T Foo"), "");  // an unclosed list stays in place
  EXPECT_EQ(impl_target("Format for_each"), "Format");  // "for" must be a whole word
}

TEST(DeclarationScanners, ClassMemberHead) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
  };
  // Modifiers are skipped until a name followed by a parameter list, with balanced generics
  // allowed in between. In the row "get() {" the word get is taken as a modifier, so no name
  // remains. Control keywords and the constructor are refused although they have the same shape as
  // a method.
  const Case cases[] = {
      {"static async *load<T>(id) {", "load"},
      {"get size() {", "size"},
      {"  private readonly render(): void {", "render"},
      {"value() {", "value"},
      {"find<K extends Key<T>>(k: K) {", "find"},
      {"if (x) {", std::nullopt},
      {"constructor(a) {", std::nullopt},
      {"get() {", std::nullopt},
      {"this.run();", std::nullopt},
      {"name: string;", std::nullopt},
      {"map<T(x)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = class_member_head(c.line);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.name) << c.line;
  }
}

TEST(PythonLines, StripAndTripleQuotes) {
  // The '#' inside the quotes does not start a comment, because the string is replaced first. The
  // three trailing spaces are the one before the string, the one standing for it and the one
  // before the real comment.
  EXPECT_EQ(strip_python_line("x = 'a#b' # note"), "x =   ");
  EXPECT_EQ(strip_python_line("s = \"it\\\"s\" + t"), "s =   + t");
  EXPECT_EQ(strip_python_line("s = 'open"), "s =  ");
  EXPECT_EQ(strip_python_line("# all comment"), "");

  // The result is the delimiter that is still open at the end of the line, which tells a caller
  // what closing mark to look for on later lines. A line that closes its quotes gives nullopt.
  EXPECT_EQ(open_triple_quote("def f():  \"\"\"starts here"), "\"\"\"");
  EXPECT_EQ(open_triple_quote("\"\"\"one line\"\"\""), std::nullopt);
  // The first pair opens and closes on the line, so the scan has to continue past it to find the
  // one left open.
  EXPECT_EQ(open_triple_quote("x = '''closed''' + \"\"\"open"), "\"\"\"");
  EXPECT_EQ(open_triple_quote("x = '''open"), "'''");
  EXPECT_EQ(open_triple_quote("plain"), std::nullopt);
}

TEST(Imports, FirstQuotedAndNames) {
  EXPECT_EQ(first_quoted("from 'react';"), "react");
  // An escaped quote does not end the string, and the backslash stays in the returned text.
  EXPECT_EQ(first_quoted("x(\"a\\\"b\")"), "a\\\"b");
  EXPECT_EQ(first_quoted("`tpl` 'x'"), "tpl");
  EXPECT_EQ(first_quoted("none here"), std::nullopt);
  EXPECT_EQ(first_quoted("'unclosed"), "unclose");

  struct Case {
    const char* list;
    Names names;
  };
  // Each comma-separated piece gives the name it binds: the alias if there is one, otherwise the
  // last segment of the path. Globs and empty pieces give nothing, and "b as " is dropped because
  // no alias follows.
  const Case cases[] = {
      {"HashMap, BTreeMap as Map", {"HashMap", "Map"}},
      {"io::Write, self", {"Write", "self"}},
      {"os.path", {"path"}},
      {"fmt::*", {}},
      {"*", {}},
      {"type Foo", {"type"}},
      {"", {}},
      {",,", {}},
      {"a , b as , c", {"a", "c"}},
      {" default as Button ", {"Button"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_import_names(c.list), c.names) << c.list;
}

TEST(Imports, JsStatements) {
  struct Case {
    const char* statement;
    std::optional<std::string> module;
    Names names;
  };
  // Names in braces come before the default import, so React is listed last in the first row. An
  // import for side effects only is still recorded, with no names, but a statement with an empty
  // or absent module adds no entry.
  const Case cases[] = {
      {"import React, { useState, useEffect as effect } from 'react';", "react",
       {"useState", "effect", "React"}},
      {"import * as path from 'node:path'", "node:path", {"path"}},
      {"import type { Props } from './types'", "./types", {"Props"}},
      {"import './app.css'", "./app.css", {}},
      {"export { default as Button } from './Button'", "./Button", {"Button"}},
      {"export * from './util';", "./util", {}},
      {"import x from ''", std::nullopt, {}},
      {"import { a } from", std::nullopt, {}},
      {"import def, * as ns from \"m\"", "m", {"def", "ns"}},
  };
  for (const auto& c : cases) {
    std::vector<Import> out;
    // The 7 is an arbitrary line number, passed in to check that it reaches the recorded import
    // unchanged.
    parse_js_import(c.statement, 7, out);
    if (!c.module) {
      EXPECT_TRUE(out.empty()) << c.statement;
      continue;
    }
    // This has to stop the test on failure, because the checks below read out[0].
    ASSERT_EQ(out.size(), 1u) << c.statement;
    EXPECT_EQ(out[0].module, *c.module) << c.statement;
    EXPECT_EQ(out[0].names, c.names) << c.statement;
    EXPECT_EQ(out[0].line, 7u);
  }
}

TEST(Imports, PythonFromStatements) {
  struct Case {
    const char* line;
    std::optional<std::string> module;
    Names names;
  };
  // Parentheses around the names are ignored and a star gives an empty list. A plain import
  // statement is not handled by this parser, and from must be a whole word, so fromage adds
  // nothing.
  const Case cases[] = {
      {"from os import path, sep as separator", "os", {"path", "separator"}},
      {"from . import (a, b)", ".", {"a", "b"}},
      {"from .models import *", ".models", {}},
      {"from x", "x", {}},
      {"from import y", "", {"y"}},
      {"import os", std::nullopt, {}},
      {"fromage import x", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::vector<Import> out;
    parse_python_from_import(c.line, 3, out);
    if (!c.module) {
      EXPECT_TRUE(out.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.line;
    EXPECT_EQ(out[0].module, *c.module) << c.line;
    EXPECT_EQ(out[0].names, c.names) << c.line;
  }
}

TEST(Lines, SplitRules) {
  auto lines_of = [](std::string_view text) {
    Names out;
    // Each line arrives as a view, and copying it into a string lets the list outlive the
    // callback.
    for_each_line(text, [&](std::string_view line) { out.emplace_back(line); });
    return out;
  };
  // A final newline ends the last line and does not add an empty one after it.
  EXPECT_EQ(lines_of("a\r\nb\n"), (Names{"a", "b"}));
  EXPECT_EQ(lines_of("a\n\nb"), (Names{"a", "", "b"}));
  // The byte order mark is dropped, but a carriage return is removed only in front of a newline,
  // so this one stays.
  EXPECT_EQ(lines_of("\xEF\xBB\xBFx\r"), (Names{"x\r"}));
  EXPECT_TRUE(lines_of("").empty());
}

}  // namespace
}  // namespace orvek::intel
