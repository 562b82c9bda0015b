#include "support/fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orvek::test {

std::string fixture_text(const std::string& relative) {
  const std::string path = std::string(ORVEK_FIXTURES_DIR) + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing test fixture: " << path;
    return {};
  }
  std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  if (in.bad()) {
    ADD_FAILURE() << "could not read test fixture: " << path;
    return {};
  }
  return text;
}

}  // namespace orvek::test
