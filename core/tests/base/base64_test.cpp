/*
 * Checks base64 decoding against the encoder's own output, both alphabets, missing padding, white
 * space and foreign characters.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

using orvek::base64_decode;
using orvek::base64_encode;

TEST(Base64Decode, ReadsBothAlphabetsAndWhatEncodingWrote) {
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\xff\xfe\x00\x7f", 4)}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  }
  // Three characters carry 18 bits: the values 62, 63 and 60 give FB FF and two spare zero bits.
  EXPECT_EQ(base64_decode("-_8"), "\xfb\xff");  // URL-safe, unpadded
  EXPECT_EQ(base64_decode("+/8="), "\xfb\xff");
  EXPECT_EQ(base64_decode("SGVs\r\nbG8g d29y\tbGQ="), "Hello world");
}

TEST(Base64Decode, ForeignCharactersRefuseOrAreSkipped) {
  EXPECT_EQ(base64_decode("SGVs*bG8="), std::nullopt);
  EXPECT_EQ(base64_decode("SGVs*bG8=", true), "Hello");
  EXPECT_EQ(base64_decode("S.G!V\x01s", true), "Hel");
}
