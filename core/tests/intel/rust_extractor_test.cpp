/*
 * Runs small Rust snippets through RustExtractor and compares its symbols, imports and references
 * with literal expectations. For symbols and imports, describe from symbol_format.hpp flattens the
 * results into strings, so a row lists its whole expected output in order and an extra or absent
 * entry fails it. References need no such step, because they already compare equal to a list of
 * names.
 */
#include "intel/rust_extractor.hpp"

#include <gtest/gtest.h>

#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

TEST(RustExtractor, DeclarationTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  const Case cases[] = {
      {"impl Worker {\n    pub(crate) async unsafe fn run() {}\n}",
       {"Impl Worker @1", "Method run @2 in Worker exported"}},
      {"mod tests {\n    fn check() {}\n}", {"Module tests @1", "Function check @2 in tests"}},
      {"pub trait Named {\n    fn name(&self) -> String {\n        String::new()\n    }\n}",
       {"Trait Named @1 exported", "Method name @2 in Named"}},
      {"const fn new() -> u8 { 0 }", {"Function new @1"}},
      {"const MAX: u32 = 5;", {"Constant MAX @1"}},
      {"static mut COUNTER: u32 = 0;", {"Constant COUNTER @1"}},
      {"pub static NAME: &str = \"x\";", {"Constant NAME @1 exported"}},
      {"impl<T: Clone> fmt::Display for Wrapper<T> {", {"Impl Wrapper @1"}},
      {"impl Foo {}\nfn after() {}", {"Impl Foo @1", "Function after @2"}},
      {"mod sub;\nfn next() {}", {"Module sub @1", "Function next @2"}},
      {"#[derive(Debug)] pub struct A;", {}},
      {"pub struct S { a: u8 }\npub enum E {}\nunion U { a: u8 }\npub type Id = u64;",
       {"Struct S @1 exported", "Enum E @2 exported", "Union U @3", "TypeAlias Id @4 exported"}},
      {"macro_rules! make {\n  () => {};\n}", {"Macro make @1"}},
      {"pub extern \"C\" fn callback() {}", {"Function callback @1 exported"}},
      {"unsafe extern \"system\" fn raw() {}", {"Function raw @1"}},
      {"/*\nfn hidden() {}\n*/\nlet s = \"\nfn also_hidden() {}\n\";\nfn shown() {}",
       {"Function shown @7"}},
      {"mod m {\n  const C: char = '{';\n  const S: &str = \"{\";\n}\nfn top() {}",
       {"Module m @1", "Constant C @2 in m", "Constant S @3 in m", "Function top @5"}},
      {"fn () {}\nconst fn () {}", {}},  // the keyword matches but no name follows
      {"impl<T>\nfor X {}", {"Impl  @1"}},  // an impl line ending after its generics
      {"trait T {\n  fn a();\n}\nimpl T for Y {\n  fn a() {}\n}",
       {"Trait T @1", "Method a @2 in T", "Impl Y @4", "Method a @5 in Y"}},
      {"fn outer() {\n  fn inner() {}\n}", {"Function outer @1", "Function inner @2"}},
      {"", {}},
  };
  // One extractor serves all rows, so leftover state would show up. The Wrapper row ends with its
  // brace still open, yet after in the next row must have no container.
  RustExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.symbols(c.source)), c.expected) << c.source;
}

TEST(RustExtractor, SignatureIsTheLineAsRead) {
  RustExtractor extractor;
  auto symbols = extractor.symbols("   pub fn run(x: &str /* c */) -> u8 { 0 }   \r\n");
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].signature, "pub fn run(x: &str /* c */) -> u8 { 0 }");
  // The line is 5 + 195 + 1 = 201 characters, so the signature keeps the first 160 and gains an
  // ellipsis.
  std::string long_line = "fn f(" + std::string(195, 'a') + ")";
  symbols = extractor.symbols(long_line);
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].signature, long_line.substr(0, 160) + "\u2026");
}

TEST(RustExtractor, ImportTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  const Case cases[] = {
      {"use std::collections::{HashMap, HashSet as Set};", {"std::collections [HashMap, Set] @1"}},
      {"use crate::config::Settings;", {"crate::config [Settings] @1"}},
      {"use std::io::*;", {"std::io [] @1"}},
      {"use config;", {"config [config] @1"}},
      {"use anyhow as ah;", {"anyhow [ah] @1"}},
      {"pub use self::inner::{self, Item};", {"self::inner [self, Item] @1"}},
      {"extern crate alloc;", {"alloc [] @1"}},
      {"fn x() {}\nuse a::{\n  b,\n  c};", {"a [b, c] @2"}},
      {"use a::{b", {}},  // still open at the end
      {"use a::b; use c::d;", {"a [b] @1"}},
      {"use a::{b::{c, d}, e};", {"a [d] @1"}},  // nesting is not followed: the first "}" ends the list
      {"// use commented::out;\nuse real::Thing;", {"real [Thing] @2"}},
      {"pub(crate) use super::x::Y as Z;", {"super::x [Z] @1"}},
      {"", {}},
  };
  RustExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.imports(c.source)), c.expected) << c.source;
}

TEST(RustExtractor, ReferencesSkipCommentsAndLiteralsKeepLifetimes) {
  RustExtractor extractor;
  // The a in the result comes from the lifetime, while c is the variable and not the character
  // literal. The r before the raw string goes with the literal, and u8 occurs twice but is listed
  // once.
  const char* source =
      "fn get<'a>(v: &'a [u8]) -> u8 { // hidden\n"
      "  let s = r#\"secret\"#; let c = 'q';\n"
      "  v[0] }\n";
  EXPECT_EQ(extractor.references(source),
            (Lines{"a", "c", "fn", "get", "let", "s", "u8", "v"}));
  EXPECT_EQ(extractor.language_name(), "Rust");
}

}  // namespace
}  // namespace orvek::intel
