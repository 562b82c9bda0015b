#pragma once
// Loading a shared library while the program runs, for dependencies that
// only a few commands need: a library linked into the program is mapped and
// relocated at every start, including `--version`, whether it is used or not.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orvek::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // Loads the library by its file name ("libzip.so.4"), searched where the
  // system's loader looks, or by a path (one with a slash). The error names
  // the library and the loader's reason.
  static Result<SharedLibrary> open(std::string_view name);

  // The address of an exported function or object, or an error naming it.
  Result<void*> symbol(std::string_view name) const;

 private:
  explicit SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace orvek::platform
