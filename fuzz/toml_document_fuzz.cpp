// Any bytes as a configuration file's TOML: reading it must stay inside the
// bytes and never reach undefined behaviour in the TOML library, and a text
// that does not read is told with its place.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "config/toml_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvek;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The readers hand over only UTF-8 text.
  if (!utf8::is_valid(text)) return 0;
  const config::TomlDocument doc = config::parse_toml_document(text, "fuzz.toml");
  if (!doc.ok() && doc.error.empty()) std::abort();
  return 0;
}
