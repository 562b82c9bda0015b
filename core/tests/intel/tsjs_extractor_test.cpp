/*
 * Checks what TsJsExtractor finds in TypeScript and JavaScript text: declarations, imports and
 * referenced identifiers. In the two tables, a row pairs a source with the lines describe() should
 * print for it. One extractor serves a whole table, so a result must not depend on the sources
 * read before it.
 */
#include "intel/tsjs_extractor.hpp"

#include <gtest/gtest.h>

#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

TEST(TsJsExtractor, DeclarationTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  const Case cases[] = {
      {"export default class Widget extends Base {\n  render() {}\n}",
       {"Class Widget @1 exported", "Method render @2 in Widget"}},
      {"export default class {\n}", {}},
      {"export const handler = async (req) => {\n};\nconst add = function (a, b) {};\nlet count = 0;\n"
       "const MAX_RETRIES = 3;\nexport let state = {};\nconst total: number = 5;",
       {"Function handler @1 exported", "Function add @3", "Constant MAX_RETRIES @5",
        "Constant state @6 exported"}},
      {"class Store {\n  value() {\n  }\n  static async load<T>(id) {\n  }\n  private render() {\n  }\n"
       "  constructor(x) {\n    super(x);\n    this.x = x;\n  }\n}\nfunction after() {}",
       {"Class Store @1", "Method value @2 in Store", "Method load @4 in Store",
        "Method render @6 in Store", "Method super @9 in Store", "Function after @13"}},
      {"export interface Repo {\n  find(id: string): Item;\n  name: string;\n}",
       {"Interface Repo @1 exported", "Method find @2 in Repo"}},
      {"export declare abstract class Shape {}\nexport enum Color { Red }\nexport type Id = string;",
       {"Class Shape @1 exported", "Enum Color @2 exported", "TypeAlias Id @3 exported"}},
      {"async function load() {}\nexport function* gen() {}\nfunction () {}",
       {"Function load @1", "Function gen @2 exported"}},
      {"const a = () => 1, b = 2;\nvar v = async function() {};", {"Function a @1", "Function v @2"}},
      {"/* class Hidden {\n*/\nconst s = `\nclass AlsoHidden {\n`;\nclass Shown {}",
       {"Class Shown @6"}},
      {"class A {\n  m() { const s = '}'; }\n  n() {}\n}",
       {"Class A @1", "Method m @2 in A", "Method n @3 in A"}},
      {"", {}},
  };
  TsJsExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.symbols(c.source)), c.expected) << c.source;
}

TEST(TsJsExtractor, ImportTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  // Named imports come first and the default import last, each under its local name: "useEffect as
  // ue" gives ue. A require or a bare import lists no names. A statement over several lines
  // reports the line where it starts.
  const Case cases[] = {
      {"import React, { useState, useEffect as ue } from 'react';", {"react [useState, ue, React] @1"}},
      {"import * as path from 'path'", {"path [path] @1"}},
      {"import type { Props } from './types'", {"./types [Props] @1"}},
      {"import './styles.css';", {"./styles.css [] @1"}},
      {"export { default as Button } from './Button';", {"./Button [Button] @1"}},
      {"export * from './util';", {"./util [] @1"}},
      {"const fs = require('fs');", {"fs [] @1"}},
      {"// x\nimport {\n  a\n} from './x';", {"./x [a] @2"}},
      {"const a = require('a'), b = require('b');", {"a [] @1"}},
      {"import a from 'a'; import b from 'b';", {"a [a] @1"}},
      {"/*\nimport { c } from './in-comment';\n*/", {"./in-comment [c] @2"}},
      {"import {\n  x,\n  y", {}},  // still open at the end: parsed but has no module
      {"export const x = 1;", {}},
      {"important();", {}},
      {"", {}},
  };
  TsJsExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.imports(c.source)), c.expected) << c.source;
}

TEST(TsJsExtractor, ReferencesSkipTemplatesCommentsAndStrings) {
  TsJsExtractor extractor;
  const char* source =
      "const a = `x ${hidden}`; // gone\n"
      "let b = 'q' + \"r\"; /* gone\n"
      "still gone */ c(a, b);\n";
  // The result is sorted and free of duplicates, and keywords stay in. The whole template is
  // skipped, so hidden is missing even though it sits in a ${} expression.
  EXPECT_EQ(extractor.references(source), (Lines{"a", "b", "c", "const", "let"}));
  EXPECT_EQ(extractor.language_name(), "TypeScript/JavaScript");
}

}  // namespace
}  // namespace orvek::intel
