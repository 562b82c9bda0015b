#pragma once
// The one way the configuration files are read as TOML (settings, project
// configuration, workflows): a whole document parsed into a table with the
// parser's complaint kept, and records given either as a table or, by
// position, as an array of their field values. It brings in the TOML library,
// so only the readers' .cpp files include it.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace orvek::config {

struct TomlDocument {
  std::optional<toml::table> table;  // none when the text does not parse
  std::string error;                 // the parser's description of the fault
  std::size_t line = 0;              // where it is (0: unknown)
  std::size_t column = 0;

  bool ok() const { return table.has_value(); }
  // The description followed by " at line L, column C" when the place is known.
  std::string error_with_place() const;
};

// `source` names the text in the table's source records (e.g. its path).
TomlDocument parse_toml_document(std::string_view text, std::string_view source = {});

// A record: a table, or an array read by position in the order of `names`
// (missing trailing items read as absent, surplus items are ignored).
class TomlRecord {
 public:
  // None when the node is neither a table nor an array.
  static std::optional<TomlRecord> of(const toml::node& node, std::initializer_list<std::string_view> names);

  const toml::node* get(std::string_view name) const;
  // The first key of the table form that is not one of the names (none for
  // the array form), for the readers that refuse unknown keys.
  const toml::key* unknown_key() const;
  const toml::node* value_of(const toml::key& key) const;

 private:
  TomlRecord(const toml::table* table, const toml::array* array, std::initializer_list<std::string_view> names)
      : table_(table), array_(array), names_(names) {}
  const toml::table* table_ = nullptr;
  const toml::array* array_ = nullptr;
  std::vector<std::string_view> names_;
};

}  // namespace orvek::config
