#include "base/join.hpp"

namespace orvek::inline base {

namespace {

template <class Text>
std::string join_texts(const std::vector<Text>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  return join_texts(items, separator);
}

std::string join(const std::vector<std::string_view>& items, std::string_view separator) {
  return join_texts(items, separator);
}

}  // namespace orvek::base
