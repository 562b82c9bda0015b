#include "config/toml_reading.hpp"

namespace orvek::config {

std::string TomlDocument::error_with_place() const {
  if (line == 0) return error;
  return error + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

TomlDocument parse_toml_document(std::string_view text, std::string_view source) {
  TomlDocument doc;
  auto failed = [&doc](const toml::parse_error& e) {
    doc.error = std::string(e.description());
    doc.line = e.source().begin.line;
    doc.column = e.source().begin.column;
  };
#if TOML_EXCEPTIONS
  try {
    doc.table = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    failed(e);
  }
#else
  toml::parse_result parsed = toml::parse(text, source);
  if (parsed) {
    doc.table = std::move(parsed).table();
  } else {
    failed(parsed.error());
  }
#endif
  return doc;
}

std::optional<TomlRecord> TomlRecord::of(const toml::node& node, std::initializer_list<std::string_view> names) {
  if (const toml::table* table = node.as_table()) return TomlRecord(table, nullptr, names);
  if (const toml::array* array = node.as_array()) return TomlRecord(nullptr, array, names);
  return std::nullopt;
}

const toml::node* TomlRecord::get(std::string_view name) const {
  if (table_) return table_->get(name);
  std::size_t i = 0;
  for (auto n : names_) {
    if (n == name) break;
    ++i;
  }
  return i < array_->size() ? array_->get(i) : nullptr;
}

const toml::key* TomlRecord::unknown_key() const {
  if (!table_) return nullptr;
  for (const auto& [key, value] : *table_) {
    bool known = false;
    for (auto n : names_) {
      if (n == key.str()) known = true;
    }
    if (!known) return &key;
  }
  return nullptr;
}

const toml::node* TomlRecord::value_of(const toml::key& key) const { return table_ ? table_->get(key.str()) : nullptr; }

}  // namespace orvek::config
