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

extern "C" {

double pow(double x, double y) {
  static auto* real = load<double(double, double)>("pow");
  return real(x, y);
}

double log10(double x) {
  static auto* real = load<double(double)>("log10");
  return real(x);
}

double round(double x) {
  static auto* real = load<double(double)>("round");
  return real(x);
}

float roundf(float x) {
  static auto* real = load<float(float)>("roundf");
  return real(x);
}

long lround(double x) {
  static auto* real = load<long(double)>("lround");
  return real(x);
}

long long llround(double x) {
  static auto* real = load<long long(double)>("llround");
  return real(x);
}

double trunc(double x) {
  static auto* real = load<double(double)>("trunc");
  return real(x);
}

double ldexp(double x, int exponent) {
  static auto* real = load<double(double, int)>("ldexp");
  return real(x, exponent);
}

float sqrtf(float x) {
  static auto* real = load<float(float)>("sqrtf");
  return real(x);
}

// An optimising build turns a sine and a cosine of one angle into sincosf;
// an unoptimised one calls the two.
float sinf(float x) {
  static auto* real = load<float(float)>("sinf");
  return real(x);
}

float cosf(float x) {
  static auto* real = load<float(float)>("cosf");
  return real(x);
}

void sincosf(float x, float* sine, float* cosine) {
  static auto* real = load<void(float, float*, float*)>("sincosf");
  real(x, sine, cosine);
}

}  // extern "C"
