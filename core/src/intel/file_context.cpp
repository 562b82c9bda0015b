#include "intel/file_context.hpp"

namespace orvek::intel {

std::vector<std::string_view> project_path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool same_project_path(std::string_view a, std::string_view b) {
  return project_path_components(a) == project_path_components(b);
}

}  // namespace orvek::intel
