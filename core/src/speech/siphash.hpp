#pragma once
// SipHash-1-3 with a zero key: the hash that names cached speech clips, so a
// clip made for one voice and text is found again by any later run.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvek::speech {

std::uint64_t siphash13(std::string_view bytes);

// The clip key: the text's byte length (u64 little-endian), the text, 0xFF,
// then each part followed by 0xFF; as 16 lower-case hex digits.
std::string clip_hash_hex(std::string_view text, std::initializer_list<std::string_view> parts);

}  // namespace orvek::speech
