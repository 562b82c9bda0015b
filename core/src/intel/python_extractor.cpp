/*
 * Turns Python source into symbols, imports and identifiers by reading it one line at a time, with
 * no syntax tree. The symbol and reference passes share a filter that withholds lines belonging to
 * triple-quoted strings. Symbols are nested by a stack of open headers compared by indentation,
 * while the import pass keeps its own walk and joins a parenthesised `from` statement before
 * parsing it. Stacks and pending text are locals of a call, so the three methods can run in any
 * order.
 */
#include "intel/python_extractor.hpp"

#include <functional>

#include "base/utf8.hpp"
#include "intel/source_scan.hpp"

namespace orvek::intel {
namespace {

// An open def or class. `indent` is that of its header, not of its body, so a later code line at
// the same or a smaller indent has left it.
struct Scope {
  std::string name;
  SymbolKind kind;
  std::size_t indent;
};

// A blank counts 1, a tab 4.
std::size_t indentation(std::string_view line) {
  std::size_t width = 0;
  // Only the leading run is measured: a tab followed by two blanks gives 6.
  for (char c : line) {
    if (c == ' ') {
      width += 1;
    } else if (c == '\t') {
      width += 4;
    } else {
      break;
    }
  }
  return width;
}

// Calls `fn(line_no, line)` for every line outside triple-quoted strings; the
// lines that open, continue or close one are passed over (but still counted).
void for_each_code_line(std::string_view text,
                        const std::function<void(std::uint64_t, std::string_view)>& fn) {
  std::optional<std::string_view> open;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    ++line_no;
    if (open) {
      if (line.find(*open) != std::string_view::npos) open.reset();
      return;
    }
    // Assigns and tests at once: the delimiter kept here is what later lines are searched for
    // before code is passed on again.
    if ((open = open_triple_quote(line))) return;
    fn(line_no, line);
  });
}

}  // namespace

std::vector<Symbol> PythonExtractor::symbols(std::string_view text) const {
  std::vector<Symbol> out;
  std::vector<Scope> stack;
  for_each_code_line(text, [&](std::uint64_t line_no, std::string_view line) {
    std::string_view body = utf8::trim_start(line);
    // Blank and comment lines leave before the stack is popped, so a comment at column 0 inside a
    // class body does not close the class.
    if (body.empty() || body[0] == '#') return;
    std::size_t indent = indentation(line);
    while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();
    // Points into `stack`, so `append`, which reads it, has to run before the push_back that may
    // move the elements.
    const Scope* scope = stack.empty() ? nullptr : &stack.back();
    bool in_class = scope && scope->kind == SymbolKind::Class;
    std::string_view trimmed = utf8::trim(line);

    auto append = [&](std::string_view name, SymbolKind kind, bool exported, bool contained) {
      Symbol symbol;
      symbol.name = std::string(name);
      symbol.kind = kind;
      symbol.line = line_no;
      if (contained && scope) symbol.container = scope->name;
      symbol.exported = exported;
      symbol.signature = signature_text(line);
      out.push_back(std::move(symbol));
    };

    std::string_view def_text = trimmed;
    if (auto rest = strip_keyword(trimmed, "async")) def_text = utf8::trim_start(*rest);
    if (auto rest = strip_keyword(def_text, "def")) {
      if (auto ident = leading_identifier(*rest)) {
        // Only the innermost scope decides: in class A, `def f` is a Method of A, and a `def g`
        // nested in f is a Function contained in f.
        SymbolKind kind = in_class ? SymbolKind::Method : SymbolKind::Function;
        append(ident->identifier, kind, ident->identifier[0] != '_', true);
        stack.push_back({std::string(ident->identifier), kind, indent});
      }
      return;
    }
    if (auto rest = strip_keyword(trimmed, "class")) {
      if (auto ident = leading_identifier(*rest)) {
        append(ident->identifier, SymbolKind::Class, ident->identifier[0] != '_', true);
        stack.push_back({std::string(ident->identifier), SymbolKind::Class, indent});
      }
      return;
    }
    // At indent 0 the loop above has emptied the stack, so a constant has no container.
    if (indent == 0) {
      if (auto ident = leading_identifier(trimmed)) {
        std::string_view after = utf8::trim_start(ident->rest);
        // `LIMIT = 3` and `LIMIT: int = 3` both pass this test, while `LIMIT += 1` stops at the
        // '+'.
        if (!after.empty() && (after[0] == '=' || after[0] == ':') &&
            is_constant_name(ident->identifier)) {
          append(ident->identifier, SymbolKind::Constant, true, false);
        }
      }
    }
  });
  return out;
}

std::vector<Import> PythonExtractor::imports(std::string_view text) const {
  std::vector<Import> out;
  std::optional<std::string> pending;
  std::uint64_t pending_line = 0;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view raw) {
    ++line_no;
    std::string stripped = strip_python_line(raw);
    std::string_view line = utf8::trim(stripped);
    if (pending) {
      *pending += ' ';
      *pending += line;
      if (pending->find(')') != std::string::npos) {
        parse_python_from_import(*pending, pending_line, out);
        pending.reset();
      }
      return;
    }
    if (strip_keyword(line, "from")) {
      // An unclosed '(' means the names run on; the statement is reported at the line of its
      // `from`.
      if (line.find('(') != std::string_view::npos && line.find(')') == std::string_view::npos) {
        pending = std::string(line);
        pending_line = line_no;
      } else {
        parse_python_from_import(line, line_no, out);
      }
      return;
    }
    if (auto rest = strip_keyword(line, "import")) {
      std::string_view list = *rest;
      std::size_t start = 0;
      // With `<=`, a trailing comma gives one last empty piece, which the `word_end` test drops.
      while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::size_t end = comma == std::string_view::npos ? list.size() : comma;
        std::string_view piece = utf8::trim(list.substr(start, end - start));
        std::size_t word_end = 0;
        // Keeps the text up to the first white space, so `import os.path as p, sys` gives
        // `os.path` and `sys` without the alias.
        while (word_end < piece.size()) {
          std::size_t len = 0;
          char32_t cp = utf8::decode_at(piece, word_end, &len);
          if (utf8::is_white_space(cp)) break;
          word_end += len;
        }
        if (word_end > 0) out.push_back(Import{std::string(piece.substr(0, word_end)), {}, line_no});
        if (comma == std::string_view::npos) break;
        start = end + 1;
      }
    }
  });
  return out;
}

std::vector<std::string> PythonExtractor::references(std::string_view text) const {
  // The set removes repeats and fixes the result in byte order.
  std::set<std::string> found;
  for_each_code_line(text, [&](std::uint64_t, std::string_view line) {
    collect_identifiers(strip_python_line(line), found);
  });
  return {found.begin(), found.end()};
}

}  // namespace orvek::intel
