#pragma once
// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
#include <optional>
#include <string>
#include <string_view>

namespace orvek::inline base {

std::string base64_encode(std::string_view bytes);

// The bytes of Base64 text in the standard or the URL-safe alphabet, padded or
// not. White space and "=" are passed over; any other character outside both
// alphabets makes it none, unless `skip_foreign` (MIME bodies, whose readers
// ignore such characters) passes over those too.
std::optional<std::string> base64_decode(std::string_view text, bool skip_foreign = false);

}  // namespace orvek::base
