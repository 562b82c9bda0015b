#pragma once
// The records that symbol extraction produces and the interface every extractor
// implements. The index cache, import graph, navigation and ranking all read these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvek::intel {

// The numeric value is what the program compares; the name is what the index
// file stores, so neither may change.
enum class SymbolKind : std::uint8_t {
  Function = 0,
  Method = 1,
  Struct = 2,
  Enum = 3,
  Union = 4,
  Trait = 5,
  Interface = 6,
  Class = 7,
  Impl = 8,
  Module = 9,
  Constant = 10,
  TypeAlias = 11,
  Macro = 12,
};

// "Function", "TypeAlias", ... exactly as stored.
std::string_view symbol_kind_name(SymbolKind kind);
// Reads a stored name back; only the exact mixed-case names are accepted.
std::optional<SymbolKind> parse_symbol_kind(std::string_view name);

// One declaration found in a file.
struct Symbol {
  std::string name;  // for an Impl, the target type's name
  SymbolKind kind = SymbolKind::Function;
  std::uint64_t line = 0;  // 1-based
  std::optional<std::string> container;  // enclosing scope; absent at top level
  bool exported = false;
  std::string signature;  // the declaration's (first) line, trimmed and capped

  bool operator==(const Symbol&) const = default;
};

// One import statement.
struct Import {
  std::string module;
  std::vector<std::string> names;  // local names the statement binds
  std::uint64_t line = 0;  // 1-based line where the statement starts

  bool operator==(const Import&) const = default;
};

// Turns one source text into declarations, imports and referenced identifiers.
// Implementations hold no mutable state, so one object may serve many threads.
// Nothing here fails: text the rules do not recognise just yields fewer records.
class SymbolExtractor {
 public:
  virtual ~SymbolExtractor() = default;
  // A fixed display name that outlives the extractor: "Rust", "Python" or
  // "TypeScript/JavaScript".
  virtual std::string_view language_name() const = 0;
  virtual std::vector<Symbol> symbols(std::string_view text) const = 0;
  virtual std::vector<Import> imports(std::string_view text) const = 0;
  // Every distinct identifier outside comments and literals, in ascending byte order.
  virtual std::vector<std::string> references(std::string_view text) const = 0;
};

inline constexpr std::string_view kRustLanguage = "Rust";
inline constexpr std::string_view kPythonLanguage = "Python";
inline constexpr std::string_view kTsJsLanguage = "TypeScript/JavaScript";

}  // namespace orvek::intel
