/*
 * Turns bytes into a 64-bit hash and builds the hex name of a clip from it. clip_hash_hex packs
 * the text and its parts into one buffer, and siphash13 feeds that buffer to a State word by word,
 * then mixes and folds the four state words. Byte order, layout and constants all shape the name,
 * so changing one loses the clips already cached.
 */
#include "speech/siphash.hpp"

#include <cstdio>

namespace orvek::speech {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // c = 1
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
  State s;  // the key is zero, so the initial words stay as they are
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // The unsigned cast stops a byte of 0x80 or more from being sign-extended over the higher
    // bytes of the word.
    for (int b = 0; b < 8; ++b) m |= std::uint64_t(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
    s.absorb(m);
  }
  // This word is absorbed even when no bytes are left over. For 11 bytes, i stops at 8, three
  // bytes fill bits 0 to 23 and the length 11 sits in bits 56 to 63.
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (std::size_t b = 0; i + b < n; ++b) last |= std::uint64_t(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();  // d = 3
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string clip_hash_hex(std::string_view text, std::initializer_list<std::string_view> parts) {
  std::string bytes;
  const std::uint64_t len = text.size();
  for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((len >> (8 * b)) & 0xff));
  bytes += text;
  bytes.push_back('\xff');
  for (const auto part : parts) {
    bytes += part;
    bytes.push_back('\xff');
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(siphash13(bytes)));
  return out;
}

}  // namespace orvek::speech
