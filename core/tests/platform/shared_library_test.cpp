/*
 * The C math library is loaded at run time to check that a symbol can be looked up and called,
 * that a move keeps the library loaded, and that errors name what was not found.
 */
#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

#include <string>

namespace p = orvek::platform;

namespace {

TEST(SharedLibrary, LoadsALibraryAndCallsWhatItExports) {
  auto library = p::SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(library.ok()) << library.error();
  auto address = library->symbol("cbrt");
  ASSERT_TRUE(address.ok()) << address.error();
  // The looked-up address has no type; the cast must match the C signature double cbrt(double), or
  // the call is undefined.
  const auto cbrt = reinterpret_cast<double (*)(double)>(address.value());
  EXPECT_DOUBLE_EQ(cbrt(27.0), 3.0);

  // Moved, the library stays loaded for its new owner.
  p::SharedLibrary moved = std::move(library.value());
  auto again = moved.symbol("cbrt");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), address.value());
}

TEST(SharedLibrary, FailuresNameTheLibraryAndTheSymbol) {
  auto missing = p::SharedLibrary::open("liborvek-no-such-library.so.9");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("liborvek-no-such-library.so.9"), std::string::npos) << missing.error();

  auto library = p::SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(library.ok()) << library.error();
  auto absent = library->symbol("orvek_no_such_function");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("libm.so.6"), std::string::npos) << absent.error();
  EXPECT_NE(absent.error().find("orvek_no_such_function"), std::string::npos) << absent.error();

  // No library was opened here, so the lookup must fail, although cbrt is a name that exists in
  // libm.
  const p::SharedLibrary empty;
  EXPECT_FALSE(empty.symbol("cbrt").ok());
}

}  // namespace
