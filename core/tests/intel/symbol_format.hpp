#pragma once
// Compact one-line forms of symbols and imports so tables of expectations stay readable.
#include <string>
#include <vector>

#include "intel/symbols.hpp"

namespace orvek::intel::test {

// "Kind name @line in container [exported]"
inline std::string describe(const Symbol& s) {
  std::string out = std::string(symbol_kind_name(s.kind)) + " " + s.name + " @" + std::to_string(s.line);
  if (s.container) out += " in " + *s.container;
  if (s.exported) out += " exported";
  return out;
}

inline std::vector<std::string> describe(const std::vector<Symbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(describe(s));
  return out;
}

// "module [a, b] @line"
inline std::string describe(const Import& i) {
  std::string out = i.module + " [";
  for (std::size_t k = 0; k < i.names.size(); ++k) out += (k ? ", " : "") + i.names[k];
  return out + "] @" + std::to_string(i.line);
}

inline std::vector<std::string> describe(const std::vector<Import>& imports) {
  std::vector<std::string> out;
  for (const auto& i : imports) out.push_back(describe(i));
  return out;
}

}  // namespace orvek::intel::test
