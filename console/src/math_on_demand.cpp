// The few maths functions the program calls, loaded from the C maths library
// on first use instead of linking it. A library the program is linked with is
// mapped and relocated at every start, `--version` included, and on a virtual
// machine that costs about a tenth of a whole start; only the Motion export,
// the audio tools, the context ranking, the account's usage figure and the
// settings' number formatting ever call these.
//
// Each function forwards to the library's own, so every result is the one the
// linked library gave. The program's link keeps the maths library out only
// while every maths function it calls is listed here: the `libraries` test of
// the program names any library that comes back.
#include <cstdio>
#include <cstdlib>

#include "platform/shared_library.hpp"

namespace {

void* maths_function(const char* name) {
  static const orvek::Result<orvek::platform::SharedLibrary> library =
      orvek::platform::SharedLibrary::open("libm.so.6");
  orvek::Result<void*> address =
      library.ok() ? library->symbol(name) : orvek::Result<void*>(orvek::make_error(library.error()));
  if (!address.ok()) {
    // libm ships with the C library itself; a maths function has no way to
    // report a failure, and a wrong number would be worse than stopping.
    std::fprintf(stderr, "orvek-ziru: %s\n", address.error().c_str());
    std::abort();
  }
  return address.value();
}

template <typename Function>
Function* load(const char* name) {
  return reinterpret_cast<Function*>(maths_function(name));
}

}  // namespace

// Each looks up the library's function of its own name once, on the first
// call from whichever thread.
#define ORVEK_MATHS_FUNCTION(result, name, parameters, arguments) \
  result name parameters {                                        \
    static auto* real = load<result parameters>(#name);           \
    return real arguments;                                        \
  }

extern "C" {

ORVEK_MATHS_FUNCTION(double, pow, (double x, double y), (x, y))
ORVEK_MATHS_FUNCTION(double, log10, (double x), (x))
ORVEK_MATHS_FUNCTION(double, round, (double x), (x))
ORVEK_MATHS_FUNCTION(float, roundf, (float x), (x))
ORVEK_MATHS_FUNCTION(long, lround, (double x), (x))
ORVEK_MATHS_FUNCTION(long long, llround, (double x), (x))
ORVEK_MATHS_FUNCTION(double, trunc, (double x), (x))
ORVEK_MATHS_FUNCTION(double, ldexp, (double x, int exponent), (x, exponent))
ORVEK_MATHS_FUNCTION(float, sqrtf, (float x), (x))
// An optimising build turns a sine and a cosine of one angle into sincosf;
// an unoptimised one calls the two.
ORVEK_MATHS_FUNCTION(float, sinf, (float x), (x))
ORVEK_MATHS_FUNCTION(float, cosf, (float x), (x))
ORVEK_MATHS_FUNCTION(void, sincosf, (float x, float* sine, float* cosine), (x, sine, cosine))

}  // extern "C"

#undef ORVEK_MATHS_FUNCTION
