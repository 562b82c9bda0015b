// Any bytes as a mail message: parsing it, finding its readable text and
// decoding its headers must stay inside the bytes and give valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "connectors/mime_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvek;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const connectors::MimePart message = connectors::parse_mime_part(raw);
  if (const auto text = connectors::mime_body_text(message); text && !utf8::is_valid(*text)) std::abort();
  for (const auto& [name, value] : message.headers)
    if (!utf8::is_valid(connectors::decode_header_words(value))) std::abort();
  const std::string boundary = connectors::mime_parameter(message.header("content-type").value_or(""), "boundary");
  for (const std::string_view part : connectors::multipart_bodies(message.body, boundary))
    if (part.data() < raw.data() || part.data() + part.size() > raw.data() + raw.size()) std::abort();
  return 0;
}
