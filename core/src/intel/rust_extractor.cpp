/*
 * Turns Rust source into symbols, imports and identifiers by reading lines rather than building a
 * syntax tree. Symbols and imports first pass each line through strip_ziru_line, with a ScanState
 * that carries over from one line to the next, so lines must be fed in order and none left out.
 * Symbols are nested by counting braces in the stripped text, and a `use` statement is gathered up
 * to its semicolon before parse_use splits it. References are left to ziru_identifiers, which
 * takes the whole text.
 */
#include "intel/rust_extractor.hpp"

#include "base/utf8.hpp"
#include "intel/source_scan.hpp"

namespace orvek::intel {
namespace {

// A trait, impl or module whose block may still be open. `depth` is the brace depth before its
// header line, so the block lasts while the current depth is greater.
struct Container {
  std::string name;
  long depth;
  SymbolKind kind;
};

struct Declaration {
  std::string name;
  SymbolKind kind;
};

// Drops leading "async", "unsafe", "default", "move" and "extern" until none is left.
std::string_view drop_modifiers(std::string_view text) {
  // `const` is not listed because match_declaration needs it to tell a constant from a `const fn`.
  static constexpr std::string_view kModifiers[] = {"async", "unsafe", "default", "move"};
  bool removed = true;
  // Repeats because modifiers may come in another order than the array: `default async fn` loses
  // `default` in the first pass and `async` in the second.
  while (removed) {
    removed = false;
    for (std::string_view modifier : kModifiers) {
      if (auto rest = strip_keyword(text, modifier)) {
        text = utf8::trim_start(*rest);
        removed = true;
      }
    }
    if (auto rest = strip_keyword(text, "extern")) {
      text = utf8::trim_start(*rest);
      removed = true;
    }
  }
  return text;
}

std::optional<std::string> identifier_after(std::string_view rest) {
  if (auto ident = leading_identifier(rest)) return std::string(ident->identifier);
  return std::nullopt;
}

// The declaration that starts the line, if any; a rule whose keyword matches
// but finds no name ends the search.
std::optional<Declaration> match_declaration(std::string_view text, bool in_type) {
  const SymbolKind fn_kind = in_type ? SymbolKind::Method : SymbolKind::Function;
  auto named = [](std::optional<std::string> name, SymbolKind kind) -> std::optional<Declaration> {
    if (!name) return std::nullopt;
    return Declaration{std::move(*name), kind};
  };
  if (auto rest = strip_keyword(text, "const")) {
    // Has to come before the constant rule, which would otherwise take `fn` as the constant's
    // name.
    if (auto after_fn = strip_keyword(*rest, "fn")) return named(identifier_after(*after_fn), fn_kind);
    return named(identifier_after(*rest), SymbolKind::Constant);
  }
  if (auto rest = strip_keyword(text, "fn")) return named(identifier_after(*rest), fn_kind);
  static constexpr std::pair<std::string_view, SymbolKind> kPlain[] = {
      {"struct", SymbolKind::Struct}, {"enum", SymbolKind::Enum},   {"union", SymbolKind::Union},
      {"trait", SymbolKind::Trait},   {"mod", SymbolKind::Module},  {"type", SymbolKind::TypeAlias},
  };
  for (const auto& [keyword, kind] : kPlain) {
    if (auto rest = strip_keyword(text, keyword)) return named(identifier_after(*rest), kind);
  }
  if (auto rest = strip_keyword(text, "static")) {
    std::string_view body = *rest;
    // Without this step `static mut COUNT` would be recorded under the name `mut`.
    if (auto after_mut = strip_keyword(body, "mut")) body = *after_mut;
    return named(identifier_after(body), SymbolKind::Constant);
  }
  // Unlike the other rules this one yields a declaration whatever impl_target returns, so an impl
  // block always becomes a container.
  if (auto rest = strip_keyword(text, "impl")) {
    return Declaration{std::string(impl_target(*rest)), SymbolKind::Impl};
  }
  std::string_view trimmed = utf8::trim(text);
  constexpr std::string_view kMacroRules = "macro_rules!";
  if (trimmed.substr(0, kMacroRules.size()) == kMacroRules) {
    return named(identifier_after(trimmed.substr(kMacroRules.size())), SymbolKind::Macro);
  }
  return std::nullopt;
}

// Expects the text between `use` and the semicolon. `std::io::{Read, Write}` gives module
// `std::io` and the names in the braces; `std::fmt::Display as D` gives module `std::fmt` and name
// `D`.
void parse_use(std::string_view statement, std::uint64_t line, std::vector<Import>& out) {
  Import import;
  import.line = line;
  std::size_t open = statement.find('{');
  if (open != std::string_view::npos) {
    std::string_view module = utf8::trim(statement.substr(0, open));
    // Cuts the separator left before the brace, so `std::io::` becomes `std::io`.
    while (module.size() >= 2 && module.substr(module.size() - 2) == "::") {
      module.remove_suffix(2);
    }
    import.module = std::string(utf8::trim(module));
    std::size_t close = statement.find('}', open + 1);
    std::size_t end = close == std::string_view::npos ? statement.size() : close;
    import.names = parse_import_names(statement.substr(open + 1, end - open - 1));
    out.push_back(std::move(import));
    return;
  }
  std::string_view path = utf8::trim(statement);
  std::optional<std::string_view> alias;
  if (auto as = find_word(statement, "as")) {
    path = utf8::trim(statement.substr(0, *as));
    alias = utf8::trim(statement.substr(*as + 2));
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t sep = path.find("::", start);
    if (sep == std::string_view::npos) {
      pieces.push_back(utf8::trim(path.substr(start)));
      break;
    }
    pieces.push_back(utf8::trim(path.substr(start, sep - start)));
    start = sep + 2;
  }
  std::string_view last = pieces.back();
  // Joins all pieces but the last. A leading `::` yields an empty first piece, so `::std::fmt`
  // keeps its prefix and gives `::std`.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (i > 0) import.module += "::";
    import.module += pieces[i];
  }
  // A glob brings in no name of its own, so `std::fmt::*` leaves `names` empty and only the module
  // is recorded.
  if (!last.empty() && last != "*") {
    auto ident = leading_identifier(alias ? *alias : last);
    if (ident) import.names.emplace_back(ident->identifier);
  }
  // A path of one piece has nothing before its last part: `use serde;` gives `serde` as both
  // module and name.
  if (import.module.empty()) import.module = std::string(last);
  out.push_back(std::move(import));
}

}  // namespace

// The order within a line matters: closed containers are popped, the declaration is matched, and
// only then are the line's braces counted. For `impl A {` at depth 0 the container is stored with
// 0 and the depth becomes 1, so `fn f` on the next line is a Method of A. After the closing brace
// the depth is 0 again and the following line pops A.
std::vector<Symbol> RustExtractor::symbols(std::string_view text) const {
  std::vector<Symbol> out;
  std::vector<Container> stack;
  ScanState state;
  // Signed, since an unmatched `}` takes the count below zero.
  long depth = 0;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    ++line_no;
    std::string stripped = strip_ziru_line(line, state, /*rust_rules=*/true, false);
    while (!stack.empty() && stack.back().depth >= depth) stack.pop_back();
    const Container* container = stack.empty() ? nullptr : &stack.back();
    // A module is a container but not a type, so a `fn` inside `mod m` stays a Function contained
    // in m.
    bool in_type = container && (container->kind == SymbolKind::Trait ||
                                 container->kind == SymbolKind::Impl);
    Visibility vis = strip_visibility(stripped);
    std::string_view rest = drop_modifiers(utf8::trim_start(vis.rest));
    if (auto decl = match_declaration(rest, in_type)) {
      Symbol symbol;
      symbol.name = decl->name;
      symbol.kind = decl->kind;
      symbol.line = line_no;
      // `container` points into `stack`, so its name is copied before the push below can move the
      // elements.
      if (container) symbol.container = container->name;
      symbol.exported = vis.is_public;
      symbol.signature = signature_text(line);
      out.push_back(std::move(symbol));
      // `mod m;` is pushed too, but it opens no brace, so the depth is unchanged and the next line
      // pops it.
      if (decl->kind == SymbolKind::Trait || decl->kind == SymbolKind::Impl ||
          decl->kind == SymbolKind::Module) {
        stack.push_back({std::move(decl->name), depth, decl->kind});
      }
    }
    for (char c : stripped) {
      if (c == '{') ++depth;
      if (c == '}') --depth;
    }
  });
  return out;
}

std::vector<Import> RustExtractor::imports(std::string_view text) const {
  std::vector<Import> out;
  ScanState state;
  std::optional<std::string> pending;
  std::uint64_t pending_line = 0;
  std::uint64_t line_no = 0;
  for_each_line(text, [&](std::string_view line) {
    ++line_no;
    // Runs even while a `use` is pending, because `state` has to see each line.
    std::string stripped = strip_ziru_line(line, state, /*rust_rules=*/true, false);
    if (pending) {
      *pending += ' ';
      *pending += stripped;
    } else {
      std::string_view rest = utf8::trim_start(strip_visibility(stripped).rest);
      if (auto after_use = strip_keyword(rest, "use")) {
        pending = std::string(*after_use);
        pending_line = line_no;
      } else if (auto after_extern = strip_keyword(rest, "extern")) {
        // `extern crate alloc;` is recorded at once with module `alloc` and no names; other
        // `extern` lines are passed over.
        if (auto after_crate = strip_keyword(utf8::trim_start(*after_extern), "crate")) {
          if (auto ident = leading_identifier(*after_crate)) {
            out.push_back(Import{std::string(ident->identifier), {}, line_no});
          }
        }
      }
    }
    // Not an else branch: a `use` that ends on its first line is finished in the same step, and
    // one spread over several lines waits here for its semicolon while keeping the line it began
    // on.
    if (pending) {
      std::size_t semi = pending->find(';');
      if (semi != std::string::npos) {
        parse_use(utf8::trim(std::string_view(*pending).substr(0, semi)), pending_line, out);
        pending.reset();
      }
    }
  });
  return out;
}

std::vector<std::string> RustExtractor::references(std::string_view text) const {
  return ziru_identifiers(text, /*rust_rules=*/true, /*template_strings=*/false);
}

}  // namespace orvek::intel
