/*
 * Finds symbols, imports and references in TypeScript and JavaScript text line by line, without a
 * syntax tree. For symbols, each stripped line is matched against declaration keywords, and its
 * braces then move a depth counter that decides which class or interface encloses the next line.
 * Imports read the raw lines and join a statement spread over several of them before parsing it.
 * All scan state lives in locals, so nothing carries over from one call to the next.
 */
#include "intel/tsjs_extractor.hpp"

#include "base/utf8.hpp"
#include "intel/source_scan.hpp"

namespace orvek::intel {
namespace {

// An open class or interface. The depth is the one before the braces of its own line are counted,
// so its members sit at a greater depth.
struct Container {
  std::string name;
  long depth;
};

struct Declaration {
  std::string name;
  SymbolKind kind;
};

std::optional<Declaration> named(std::string_view rest, SymbolKind kind) {
  if (auto ident = leading_identifier(rest)) return Declaration{std::string(ident->identifier), kind};
  return std::nullopt;
}

// The declaration on one line (already past export/default/declare/abstract).
std::optional<Declaration> match_declaration(std::string_view text, bool exported, bool in_type) {
  // A keyword match returns at once, even when no name follows it, so the later rules never see
  // such a line.
  if (auto rest = strip_keyword(text, "class")) return named(*rest, SymbolKind::Class);
  if (auto rest = strip_keyword(text, "interface")) return named(*rest, SymbolKind::Interface);
  if (auto rest = strip_keyword(text, "enum")) return named(*rest, SymbolKind::Enum);
  if (auto rest = strip_keyword(text, "type")) return named(*rest, SymbolKind::TypeAlias);

  std::string_view fn_text = text;
  // Only fn_text loses the async; text keeps it for the member test at the end.
  if (auto rest = strip_keyword(text, "async")) fn_text = utf8::trim_start(*rest);
  if (auto rest = strip_keyword(fn_text, "function")) {
    // Stars are skipped so that a generator such as `function *walk()` is still named walk.
    std::string_view body = utf8::trim_start(*rest);
    while (!body.empty() && body[0] == '*') body.remove_prefix(1);
    return named(body, SymbolKind::Function);
  }

  for (std::string_view keyword : {"const", "let", "var"}) {
    auto rest = strip_keyword(text, keyword);
    if (!rest) continue;
    auto ident = leading_identifier(*rest);
    if (!ident) return std::nullopt;
    std::string_view after = utf8::trim_start(ident->rest);
    // A binding counts only when '=' directly follows its name; `let count;` gives no symbol.
    if (after.empty() || after[0] != '=') return std::nullopt;
    std::string_view value = utf8::trim_start(after.substr(1));
    // Tested before the constant rule, so `export const add = (a, b) => a + b` becomes a Function
    // and not a Constant.
    if (value.find("=>") != std::string_view::npos || value.substr(0, 8) == "function" ||
        value.substr(0, 5) == "async") {
      return Declaration{std::string(ident->identifier), SymbolKind::Function};
    }
    // An exported binding counts whatever its keyword or spelling; an unexported one must be const
    // and pass the constant name test.
    if (exported || (keyword == "const" && is_constant_name(ident->identifier))) {
      return Declaration{std::string(ident->identifier), SymbolKind::Constant};
    }
    return std::nullopt;
  }

  // Methods have no leading keyword, so this looser test comes last and only inside a class or
  // interface.
  if (in_type) {
    if (auto name = class_member_head(text)) return Declaration{std::string(*name), SymbolKind::Method};
  }
  return std::nullopt;
}

// The length check makes line[6] readable, and that character tells `import {` from a longer word
// such as `importer`. Re-exports count too, as in `export { a } from './a'`.
bool starts_import_statement(std::string_view line) {
  if (line.size() <= 6) return false;
  if (line.substr(0, 6) == "import") {
    char next = line[6];
    return next == ' ' || next == '{' || next == '(' || next == '\'' || next == '"';
  }
  return line.substr(0, 7) == "export " && line.find("from") != std::string_view::npos;
}

// Decides whether the joined text can be parsed yet. `import {` waits for more lines, `import { a
// } from './a'` ends without a semicolon, and `import './setup'` ends because it has neither a
// brace nor a from.
bool statement_complete(std::string_view statement) {
  if (statement.find(';') != std::string_view::npos) return true;
  if (!first_quoted(statement)) return false;
  bool has_from = statement.find("from") != std::string_view::npos;
  if (has_from) return true;
  return statement.substr(0, 6) == "import" && statement.find('{') == std::string_view::npos;
}

}  // namespace

std::vector<Symbol> TsJsExtractor::symbols(std::string_view text) const {
  std::vector<Symbol> out;
  std::vector<Container> stack;
  ScanState state;
  long depth = 0;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    ++line_no;
    // The state carries over from line to line, so every line must pass through here once and in
    // order. A class opened at depth 0 has its body at depth 1; once its closing brace brings the
    // depth back to 0, the loop below pops it.
    std::string stripped = strip_ziru_line(line, state, false, /*template_strings=*/true);
    while (!stack.empty() && stack.back().depth >= depth) stack.pop_back();
    // Points into the stack, so it must not be used after the push further down, which may move
    // the elements.
    const Container* container = stack.empty() ? nullptr : &stack.back();

    std::string_view rest = utf8::trim_start(stripped);
    bool exported = false;
    if (auto after = strip_keyword(rest, "export")) {
      exported = true;
      rest = utf8::trim_start(*after);
      if (auto after_default = strip_keyword(rest, "default")) rest = utf8::trim_start(*after_default);
    }
    if (auto after = strip_keyword(rest, "declare")) rest = utf8::trim_start(*after);
    if (auto after = strip_keyword(rest, "abstract")) rest = utf8::trim_start(*after);

    if (auto decl = match_declaration(rest, exported, container != nullptr)) {
      Symbol symbol;
      symbol.name = decl->name;
      symbol.kind = decl->kind;
      symbol.line = line_no;
      if (container) symbol.container = container->name;
      symbol.exported = decl->kind == SymbolKind::Method ? false : exported;
      symbol.signature = signature_text(line);
      out.push_back(std::move(symbol));
      if (decl->kind == SymbolKind::Class || decl->kind == SymbolKind::Interface) {
        stack.push_back({std::move(decl->name), depth});
      }
    }
    // Braces are counted last so that a container stores the depth outside its body: `class A {`
    // at depth 0 stores 0, then raises the depth to 1.
    for (char c : stripped) {
      if (c == '{') ++depth;
      if (c == '}') --depth;
    }
  });
  return out;
}

std::vector<Import> TsJsExtractor::imports(std::string_view text) const {
  std::vector<Import> out;
  std::optional<std::string> pending;
  std::uint64_t pending_line = 0;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view raw) {
    ++line_no;
    std::string_view line = utf8::trim_start(raw);
    if (pending) {
      *pending += ' ';
      *pending += line;
    } else if (starts_import_statement(line)) {
      pending = std::string(line);
      pending_line = line_no;
    } else {
      // Looked for only while no import is pending, and only the first call on a line is taken; 8
      // is the length of `require(`.
      std::size_t call = line.find("require(");
      if (call != std::string_view::npos) {
        if (auto module = first_quoted(line.substr(call + 8))) {
          out.push_back(Import{std::move(*module), {}, line_no});
        }
      }
      return;
    }
    // Also reached by the line that opened the statement, so a one-line import is finished at
    // once. The import is reported at its first line.
    if (statement_complete(*pending)) {
      parse_js_import(*pending, pending_line, out);
      pending.reset();
    }
  });
  // The text may end inside a statement; what was gathered is still parsed.
  if (pending && !pending->empty()) parse_js_import(*pending, pending_line, out);
  return out;
}

std::vector<std::string> TsJsExtractor::references(std::string_view text) const {
  return ziru_identifiers(text, /*rust_rules=*/false, /*template_strings=*/true);
}

}  // namespace orvek::intel
