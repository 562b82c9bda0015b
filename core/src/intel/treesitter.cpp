/*
 * Builds a file's symbol list from a tree-sitter parse. tree_sitter_outline checks the grammar and
 * the text size, parses inside an arena, and lets a Walker step through the tree and append a
 * Symbol for each declaration it recognises. Python can be parsed from a compact skeleton first,
 * in which case the walker maps tree positions back to the original text. TreeSitterExtractor
 * turns to a keyword scanner when there is no tree, and takes imports and references from that
 * scanner in any case.
 */
#include "intel/treesitter.hpp"

#include <tree_sitter/api.h>

#include <cstring>

#include "base/utf8.hpp"
#include "intel/grammar_module.hpp"
#include "intel/parse_arena.hpp"
#include "intel/python_extractor.hpp"
#include "intel/python_skeleton.hpp"
#include "intel/rust_extractor.hpp"
#include "intel/tsjs_extractor.hpp"

namespace orvek::intel {
namespace {

// The longest signature, in bytes, that is kept whole. The ellipsis put on a longer one comes on
// top of the cut text.
constexpr std::size_t kSignatureBytes = 160;

// A value outside the enum gives null, which both callers test for.
const TSLanguage* language_of(Grammar grammar) {
  switch (grammar) {
    case Grammar::Rust: return tree_sitter_rust();
    case Grammar::TypeScript: return tree_sitter_typescript();
    case Grammar::Tsx: return tree_sitter_tsx();
    case Grammar::JavaScript: return tree_sitter_javascript();
    case Grammar::Python: return tree_sitter_python();
  }
  return nullptr;
}

// One walk over one parsed text; holds what every walker step needs.
class Walker {
 public:
  // `rows`, when given, maps the parsed text's rows back to `text` (the tree
  // was parsed from a compact skeleton of it).
  Walker(std::string_view text, std::vector<Symbol>& out, const CompactSkeleton* rows = nullptr)
      : text_(text), out_(out), rows_(rows) {}

  // Starts at the top level with no container. From there the walkers enter just the bodies and
  // wrappers they name, so a function declared inside another function is not listed.
  void walk_root(TSNode root, Grammar grammar) {
    for_each_named_child(root, [&](TSNode child) {
      switch (grammar) {
        case Grammar::Rust: rust(child, std::nullopt); break;
        case Grammar::Python: python(child, std::nullopt); break;
        case Grammar::TypeScript:
        case Grammar::Tsx:
        case Grammar::JavaScript: typescript(child, std::nullopt); break;
      }
    });
  }

  // `container` is the name of the enclosing impl or trait. Its presence alone turns a function
  // into a method.
  void rust(TSNode node, const std::optional<std::string>& container) {
    std::string_view kind = ts_node_type(node);
    auto simple = [&](SymbolKind k) { append(field_text(node, "name"), k, node, has_visibility(node), container); };
    if (kind == "mod_item") {
      simple(SymbolKind::Module);
      // The body is walked without a container, so functions in a module stay functions and the
      // module's name is not recorded on them.
      walk_body(node, std::nullopt, &Walker::rust);
    } else if (kind == "enum_item") {
      simple(SymbolKind::Enum);
    } else if (kind == "type_item") {
      simple(SymbolKind::TypeAlias);
    } else if (kind == "impl_item") {
      // For an impl the type, not the trait, gives the name: "impl<T> Stack<T>" has the type
      // "Stack<T>" and is listed as "Stack". Trimming handles a blank before the "<".
      std::string_view type = field_text(node, "type");
      std::size_t lt = type.find('<');
      if (lt != std::string_view::npos) type = type.substr(0, lt);
      std::string name(utf8::trim(type));
      append(name, SymbolKind::Impl, node, false, container);
      walk_body(node, name, &Walker::rust);
    } else if (kind == "union_item") {
      simple(SymbolKind::Union);
    } else if (kind == "const_item" || kind == "static_item") {
      simple(SymbolKind::Constant);
    } else if (kind == "trait_item") {
      std::string name(field_text(node, "name"));
      append(name, SymbolKind::Trait, node, has_visibility(node), container);
      // The trait's name is the container for its functions, so they come out as methods.
      walk_body(node, name, &Walker::rust);
    } else if (kind == "struct_item") {
      simple(SymbolKind::Struct);
    } else if (kind == "function_item") {
      simple(container ? SymbolKind::Method : SymbolKind::Function);
    } else if (kind == "macro_definition") {
      simple(SymbolKind::Macro);
    }
  }

  void python(TSNode node, const std::optional<std::string>& container) {
    std::string_view kind = ts_node_type(node);
    if (kind == "class_definition") {
      std::string name(field_text(node, "name"));
      // A leading underscore marks a name as not exported, which includes names like "__init__".
      append(name, SymbolKind::Class, node, !name.starts_with('_'), container);
      // A nested class passes on its own name alone, so its methods have the inner class as
      // container and not the whole chain.
      walk_body(node, name, &Walker::python);
    } else if (kind == "decorated_definition") {
      // Goes on with the definition inside the wrapper, so the line and the signature are those of
      // the "def" or "class" and not of the decorator. The 10 is the length of "definition".
      TSNode inner = ts_node_child_by_field_name(node, "definition", 10);
      if (!ts_node_is_null(inner)) python(inner, container);
    } else if (kind == "function_definition") {
      std::string_view name = field_text(node, "name");
      append(name, container ? SymbolKind::Method : SymbolKind::Function, node,
             !name.starts_with('_'), container);
    }
  }

  // Has the signature that walk_body expects of a step. Members of a class body come in through
  // here, so they start as not directly exported.
  void typescript(TSNode node, const std::optional<std::string>& container) {
    typescript_node(node, container, false);
  }

  // `in_export`: the node's parent is an export statement. The walker only
  // descends from the root, bodies and export statements, so it knows this
  // without asking the tree for the parent (a walk from the root each time).
  void typescript_node(TSNode node, const std::optional<std::string>& container, bool in_export) {
    std::string_view kind = ts_node_type(node);
    auto parent_is_export = [in_export](TSNode) { return in_export; };
    const SymbolKind fn_kind = container ? SymbolKind::Method : SymbolKind::Function;
    if (kind == "export_statement") {
      // The same container is kept and only the export flag changes, so an exported declaration is
      // listed once, by its own node.
      for_each_named_child(node, [&](TSNode child) { typescript_node(child, container, true); });
    } else if (kind == "enum_declaration") {
      append(field_text(node, "name"), SymbolKind::Enum, node, parent_is_export(node), container);
    } else if (kind == "class_declaration" || kind == "abstract_class_declaration") {
      std::string name(field_text(node, "name"));
      append(name, SymbolKind::Class, node, parent_is_export(node), container);
      walk_body(node, name, &Walker::typescript);
    } else if (kind == "method_definition") {
      // Methods are marked as exported whatever the class around them is.
      append(field_text(node, "name"), SymbolKind::Method, node, true, container);
    } else if (kind == "function_declaration" || kind == "generator_function_declaration") {
      append(field_text(node, "name"), fn_kind, node, parent_is_export(node), container);
    } else if (kind == "interface_declaration") {
      append(field_text(node, "name"), SymbolKind::Interface, node, parent_is_export(node), container);
    } else if (kind == "type_alias_declaration") {
      append(field_text(node, "name"), SymbolKind::TypeAlias, node, parent_is_export(node), container);
    } else if (kind == "lexical_declaration" || kind == "variable_declaration") {
      bool exported = parent_is_export(node);
      for_each_named_child(node, [&](TSNode declarator) {
        // Other named nodes, such as comments, can stand between the declarators.
        if (std::strcmp(ts_node_type(declarator), "variable_declarator") != 0) return;
        TSNode value = ts_node_child_by_field_name(declarator, "value", 5);
        // A declaration without a value cannot be a function. Values of other kinds are left out
        // below, so "const n = 1" gives no symbol.
        if (ts_node_is_null(value)) return;
        std::string_view value_kind = ts_node_type(value);
        // A function expression is accepted under both of its node names, "function" and
        // "function_expression".
        if (value_kind == "function" || value_kind == "arrow_function" ||
            value_kind == "generator_function" || value_kind == "function_expression") {
          // The declarator is the node that is recorded: for "const add = (a) => a" the signature
          // is "add = (a) => a", without "const".
          append(field_text(declarator, "name"), fn_kind, declarator, exported, container);
        }
      });
    }
  }

 private:
  using Step = void (Walker::*)(TSNode, const std::optional<std::string>&);

  // A cursor walk: indexed child access restarts from the first child each
  // time, which turns a long module into quadratic work.
  template <typename Fn>
  static void for_each_named_child(TSNode node, Fn&& fn) {
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        TSNode child = ts_tree_cursor_current_node(&cursor);
        // Unnamed nodes are punctuation and keywords, which no walker step handles.
        if (ts_node_is_named(child)) fn(child);
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
  }

  // The byte of `text_` a point of the parsed text stands for.
  std::size_t text_offset(TSPoint point) const {
    // Called only when `rows_` is set. A row past the map stands for the end of the text;
    // otherwise the column, counted in bytes, is added to the row's offset: offset 40 and column 4
    // give byte 44.
    if (point.row >= rows_->offsets.size()) return text_.size();
    return static_cast<std::size_t>(rows_->offsets[point.row]) + point.column;
  }

  // Counts from 0; append adds the 1. A row past the map takes the last known line, which requires
  // a map with at least one line.
  std::uint64_t text_line(TSNode node) const {
    const std::uint32_t row = ts_node_start_point(node).row;
    if (rows_ == nullptr) return row;
    return row < rows_->lines.size() ? rows_->lines[row] : rows_->lines.back();
  }

  std::string_view node_text(TSNode node) const {
    std::size_t start = ts_node_start_byte(node);
    std::size_t end = ts_node_end_byte(node);
    // With a skeleton the node's byte offsets count in the skeleton, so they are useless for
    // `text_`; row and column are translated instead.
    if (rows_ != nullptr) {
      start = text_offset(ts_node_start_point(node));
      end = text_offset(ts_node_end_point(node));
    }
    // Translated ends need not be in order or in range, so such a node gives an empty text instead
    // of a bad slice.
    if (start > end || end > text_.size()) return {};
    return text_.substr(start, end - start);
  }

  // Empty for a missing field and for text that is not valid UTF-8. Callers need no check of their
  // own, because append ignores an empty name. The view points into `text_`.
  std::string_view field_text(TSNode node, const char* field) const {
    TSNode child = ts_node_child_by_field_name(node, field, static_cast<std::uint32_t>(std::strlen(field)));
    if (ts_node_is_null(child)) return {};
    std::string_view text = node_text(child);
    return utf8::is_valid(text) ? text : std::string_view{};
  }

  // Looks through all direct children, since the modifier is found by its node type and not
  // through a field. Any form counts, "pub(crate)" as well as "pub".
  static bool has_visibility(TSNode node) {
    std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (std::strcmp(ts_node_type(ts_node_child(node, i)), "visibility_modifier") == 0) return true;
    }
    return false;
  }

  void walk_body(TSNode node, const std::optional<std::string>& container, Step step) {
    TSNode body = ts_node_child_by_field_name(node, "body", 4);
    // A declaration without a body, such as "mod x;", has nothing to walk.
    if (ts_node_is_null(body)) return;
    for_each_named_child(body, [&](TSNode child) { (this->*step)(child, container); });
  }

  void append(std::string_view name, SymbolKind kind, TSNode node, bool exported,
              const std::optional<std::string>& container) {
    // Drops this one symbol only. The callers still walk the body, so the members of a declaration
    // with an unreadable name are listed.
    if (name.empty()) return;
    Symbol symbol;
    symbol.name = std::string(name);
    symbol.kind = kind;
    symbol.line = text_line(node) + 1;
    symbol.container = container;
    symbol.exported = exported;
    symbol.signature = signature_of(node);
    out_.push_back(std::move(symbol));
  }

  // Only the first line is read: a tree parsed from a skeleton ends its
  // nodes where the skeleton's blanks begin, which in the text itself can be
  // inside a character.
  std::string signature_of(TSNode node) const {
    std::string_view text = node_text(node);
    std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos) {
      text = text.substr(0, nl);
      // Removes the rest of a Windows line break, which the cut at the line feed leaves behind.
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    }
    // Text that is not valid UTF-8 gives an empty signature, but the symbol itself is kept.
    if (!utf8::is_valid(text)) return {};
    text = utf8::trim(text);
    if (text.size() <= kSignatureBytes) return std::string(text);
    std::string out(utf8::cut_bytes(text, kSignatureBytes));
    out += "\u2026";
    return out;
  }

  // The walker owns none of these: the text, the output list and the row map must all outlive it.
  std::string_view text_;
  std::vector<Symbol>& out_;
  // Null when the tree was parsed from `text_` itself; its positions are then used directly.
  const CompactSkeleton* rows_;
};

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

}  // namespace

// 0 stands for a grammar without a language and lies below the accepted range, so the check below
// refuses it too.
std::uint32_t grammar_abi_version(Grammar grammar) {
  const TSLanguage* language = language_of(grammar);
  return language ? ts_language_version(language) : 0;
}

// The version must suit the linked runtime and also be 13 or 14. A runtime that accepts more
// versions does not widen the choice by itself.
bool grammar_abi_supported(Grammar grammar) {
  std::uint32_t abi = grammar_abi_version(grammar);
  return abi >= TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION && abi <= TREE_SITTER_LANGUAGE_VERSION &&
         (abi == 13 || abi == 14);
}

// No value means that no tree could be made, and the caller should try something else. An empty
// list is a real result: the text was parsed and holds no listed declaration.
std::optional<std::vector<Symbol>> tree_sitter_outline(std::string_view text, Grammar grammar,
                                                       OutlineParse how) {
  const TSLanguage* language = language_of(grammar);
  if (!language || !grammar_abi_supported(grammar)) return std::nullopt;
  if (text.size() > UINT32_MAX) return std::nullopt;  // the runtime addresses bytes with 32 bits
  install_parse_arena();
  // Declared first so it ends last, after the parser and the trees are gone.
  ParseArenaScope arena;
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), language)) return std::nullopt;
  // Each call parses from scratch, with no earlier tree to reuse. The runtime takes a 32-bit
  // length, which is why larger texts are refused above.
  auto parse = [&](std::string_view source) {
    return std::unique_ptr<TSTree, TreeDeleter>(ts_parser_parse_string(
        parser.get(), nullptr, source.data(), static_cast<std::uint32_t>(source.size())));
  };

  std::unique_ptr<TSTree, TreeDeleter> tree;
  std::optional<CompactSkeleton> skeleton;
  if (how == OutlineParse::Skeleton && grammar == Grammar::Python) {
    // Its rows map back to the text's lines, so the walk below reads names
    // and signatures from the text itself. A skeleton the parser finds fault
    // with proves nothing about the text: parse the whole of it then.
    skeleton = python_compact_skeleton(text);
    if (skeleton) {
      tree = parse(skeleton->text);
      // Errors are held against the skeleton alone. A parse of the full text is walked even when
      // it contains errors, so a half-written file still gives symbols.
      if (tree && ts_node_has_error(ts_tree_root_node(tree.get()))) tree.reset();
      // The skeleton must go together with its tree. If it stayed, the walker would send the rows
      // of the full text through the skeleton's map and read names from the wrong places.
      if (!tree) skeleton.reset();
    }
  }
  if (!tree) tree = parse(text);
  // The tree does not depend on the parser that made it, so the parser can go before the walk.
  parser.reset();
  if (!tree) return std::nullopt;

  std::vector<Symbol> out;
  // The row map is passed only if the tree came from the skeleton. The walker keeps a pointer to
  // it and a reference to `out`, and both live until the return.
  Walker walker(text, out, skeleton ? &*skeleton : nullptr);
  walker.walk_root(ts_tree_root_node(tree.get()), grammar);
  return out;
}

// Language names must match exactly, case included; any other name gives null, and callers then
// return an empty result.
std::unique_ptr<SymbolExtractor> keyword_extractor(std::string_view language) {
  if (language == "Rust") return std::make_unique<RustExtractor>();
  if (language == "Python") return std::make_unique<PythonExtractor>();
  if (language == "TypeScript" || language == "JavaScript" || language == "TypeScript/JavaScript") {
    return std::make_unique<TsJsExtractor>();
  }
  return nullptr;
}

std::vector<Symbol> TreeSitterExtractor::symbols(std::string_view text) const {
  // The scanner steps in only when there is no outline at all. An outline without symbols is
  // returned as it is.
  if (auto outline = tree_sitter_outline(text, grammar_)) return std::move(*outline);
  if (auto scanner = keyword_extractor(language_)) return scanner->symbols(text);
  return {};
}

// Makes no use of the tree: imports come from the keyword scanner even when the grammar could
// parse the text.
std::vector<Import> TreeSitterExtractor::imports(std::string_view text) const {
  if (auto scanner = keyword_extractor(language_)) return scanner->imports(text);
  return {};
}

// Works like imports: a language without a keyword scanner has no references, even if its symbols
// were found.
std::vector<std::string> TreeSitterExtractor::references(std::string_view text) const {
  if (auto scanner = keyword_extractor(language_)) return scanner->references(text);
  return {};
}

}  // namespace orvek::intel
