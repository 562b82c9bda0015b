/*
 * Wraps a dlopen handle in a move-only owner that closes it once. Opening yields either an owning
 * object or an error with the loader's text, and symbol lookups go through the held handle.
 * Addresses from a lookup must not be used after the owner is destroyed or assigned over, since
 * that calls dlclose.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace orvek::platform {

namespace {
std::string loader_reason() {
  const char* text = ::dlerror();
  return text ? text : "unknown reason";
}
}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) ::dlclose(handle_);
}

Result<SharedLibrary> SharedLibrary::open(std::string_view name) {
  const std::string file(name);
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return make_error("could not load " + file + ": " + loader_reason());
  return SharedLibrary(handle, file);
}

Result<void*> SharedLibrary::symbol(std::string_view name) const {
  const std::string wanted(name);
  if (!handle_) return make_error(name_ + " is not loaded");
  (void)::dlerror();
  void* address = ::dlsym(handle_, wanted.c_str());
  // A symbol whose address really is null is reported as lacking too.
  if (!address) return make_error(name_ + " lacks " + wanted + ": " + loader_reason());
  return address;
}

}  // namespace orvek::platform
