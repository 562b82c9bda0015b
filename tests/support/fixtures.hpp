#pragma once
// Files kept for the tests in the repository's tests/fixtures folder, so a
// clone anywhere has them.
#include <string>

namespace orvek::test {

// The bytes of tests/fixtures/<relative>. A file that is missing or cannot be
// read fails the calling test with its path and gives an empty text.
std::string fixture_text(const std::string& relative);

}  // namespace orvek::test
