/*
 * Runs the line-level Python extractor over small sources and compares its symbols, imports and
 * references with expected lines. Each table row is one source text, described through the shared
 * formatter as kind, name, line, container and export mark. The rows lean towards texts where
 * indentation, strings or comments could mislead a reader that does not build a syntax tree.
 */
#include "intel/python_extractor.hpp"

#include <gtest/gtest.h>

#include "symbol_format.hpp"

namespace orvek::intel {
namespace {

using test::describe;
using Lines = std::vector<std::string>;

TEST(PythonExtractor, DeclarationTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  // A comment at column 0 does not close a class, and a tab counts as no deeper than four spaces,
  // so after_tab belongs to A and not to m. Constants need a public upper-case name at module
  // level. Text inside triple quotes declares nothing but still counts as lines. The byte order
  // mark is a separate literal because the d of "def" would otherwise be read as part of the hex
  // escape.
  const Case cases[] = {
      {"class A:\n    def m(self):\n        pass\n\n# comment at column 0\n    def n(self):\n        pass",
       {"Class A @1 exported", "Method m @2 in A exported", "Method n @6 in A exported"}},
      {"def f():  \"\"\"opens a docstring\n    text\n    \"\"\"\ndef g():\n    \"\"\"one line\"\"\"",
       {"Function g @4 exported"}},
      {"MAX_SIZE = 10\nAPI_URL: str = 'x'\nmax_size = 10\n_private = 1\n__all__ = []\n"
       "def f():\n    INNER = 1",
       {"Constant MAX_SIZE @1 exported", "Constant API_URL @2 exported", "Function f @6 exported"}},
      {"class A:\n    def m(self):\n\tpass\n\tdef after_tab(self): pass",
       {"Class A @1 exported", "Method m @2 in A exported", "Method after_tab @4 in A exported"}},
      {"class A:\n    async def run(self): ...\n    def _internal(self): ...",
       {"Class A @1 exported", "Method run @2 in A exported", "Method _internal @3 in A"}},
      {"def outer():\n    def inner():\n        class Local:\n            def m(self): ...",
       {"Function outer @1 exported", "Function inner @2 in outer exported",
        "Class Local @3 in inner exported", "Method m @4 in Local exported"}},
      {"class Outer:\n    class Inner:\n        def m(self): ...\n    def n(self): ...\ndef top(): ...",
       {"Class Outer @1 exported", "Class Inner @2 in Outer exported", "Method m @3 in Inner exported",
        "Method n @4 in Outer exported", "Function top @5 exported"}},
      {"class _Hidden:\n    pass\nasync def fetch(): ...\nasyncio = 1\ndef (x): pass",
       {"Class _Hidden @1", "Function fetch @3 exported"}},
      {"x = '''\ndef hidden():\n'''\n@decorator\ndef shown(): ...", {"Function shown @5 exported"}},
      {"\xEF\xBB\xBF" "def bom(): ...\r\n", {"Function bom @1 exported"}},
      {"", {}},
  };
  PythonExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.symbols(c.source)), c.expected) << c.source;
}

TEST(PythonExtractor, ImportTable) {
  struct Case {
    const char* source;
    Lines expected;
  };
  // An alias replaces an imported name (Optional as Opt gives Opt), but a module keeps its own
  // name (sys as system gives sys). A star import has an empty list, a bracketed import is placed
  // at its first line, and one that never closes is dropped.
  const Case cases[] = {
      {"import os, sys as system", {"os [] @1", "sys [] @1"}},
      {"import os.path", {"os.path [] @1"}},
      {"from typing import Any, Optional as Opt", {"typing [Any, Opt] @1"}},
      {"from . import views", {". [views] @1"}},
      {"x = 1\nfrom ..models import (\n    User,\n    Group,\n)", {"..models [User, Group] @2"}},
      {"from module import *", {"module [] @1"}},
      {"from a import (\n    b,\n", {}},  // never closes
      {"from a import (b, c)  # trailing", {"a [b, c] @1"}},
      {"    import json  # inside a function", {"json [] @1"}},
      {"important = 1\nimported()", {}},
      {"", {}},
  };
  PythonExtractor extractor;
  for (const auto& c : cases) EXPECT_EQ(describe(extractor.imports(c.source)), c.expected) << c.source;
}

TEST(PythonExtractor, ReferencesSkipDocstringsCommentsAndStrings) {
  PythonExtractor extractor;
  const char* source =
      "def f(a):\n"
      "    \"\"\"\n"
      "    only_in_docstring\n"
      "    \"\"\"\n"
      "    return a + 'in_string'  # in_comment\n";
  // The result is sorted and free of duplicates: a is used twice but listed once. Keywords such as
  // def and return are kept.
  EXPECT_EQ(extractor.references(source), (Lines{"a", "def", "f", "return"}));
  EXPECT_EQ(extractor.language_name(), "Python");
}

}  // namespace
}  // namespace orvek::intel
