/*
 * Opens the library at first use and fills a table of function pointers from it, one for each name
 * in ORVEK_ZIP_FUNCTIONS. The first result is remembered, failure included, so there is no second
 * try.
 */
#include "documents/zip_library.hpp"

#include "platform/shared_library.hpp"

#ifndef ORVEK_LIBZIP_FILE
#define ORVEK_LIBZIP_FILE "libzip.so.4"
#endif

namespace orvek::documents {

namespace {

Result<const ZipLibrary*> load() {
  // Kept for the life of the process: archives may be open on any thread.
  static Result<platform::SharedLibrary> library = platform::SharedLibrary::open(ORVEK_LIBZIP_FILE);
  if (!library.ok()) return make_error(library.error());
  static ZipLibrary table;
#define ORVEK_ZIP_LOAD(name)                                                   \
  {                                                                            \
    auto address = library->symbol(#name);                                     \
    if (!address.ok()) return make_error(address.error());                     \
    table.name = reinterpret_cast<decltype(&::name)>(address.value());         \
  }
  // The first name not found ends load() with an error, so a table handed out has every name
  // resolved.
  ORVEK_ZIP_FUNCTIONS(ORVEK_ZIP_LOAD)
#undef ORVEK_ZIP_LOAD
  return &table;
}

}  // namespace

const Result<const ZipLibrary*>& zip_library() {
  static const Result<const ZipLibrary*> loaded = load();
  return loaded;
}

}  // namespace orvek::documents
