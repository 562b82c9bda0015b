#pragma once
// The zip library, loaded on the first document that needs it. Linked into
// the program it brought its compression and crypto libraries into every
// start, `--version` and `help` included; only documents use it.
#include <zip.h>

#include "base/result.hpp"

// Every libzip function the documents area calls.
#define ORVEK_ZIP_FUNCTIONS(X)                                                                           \
  X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_init_with_code)           \
  X(zip_error_strerror) X(zip_fclose) X(zip_file_add) X(zip_file_strerror) X(zip_fopen_index)            \
  X(zip_fread) X(zip_get_error) X(zip_get_name) X(zip_get_num_entries) X(zip_open) X(zip_open_from_source) \
  X(zip_set_file_compression) X(zip_source_buffer) X(zip_source_buffer_create) X(zip_source_close)       \
  X(zip_source_error) X(zip_source_free) X(zip_source_keep) X(zip_source_open) X(zip_source_read)        \
  X(zip_stat_index) X(zip_stat_init) X(zip_strerror)

namespace orvek::documents {

struct ZipLibrary {
#define ORVEK_ZIP_FIELD(name) decltype(&::name) name = nullptr;
  ORVEK_ZIP_FUNCTIONS(ORVEK_ZIP_FIELD)
#undef ORVEK_ZIP_FIELD
};

// Loads the library once per process (later calls answer the same) and
// stays loaded; the error names the library and why it could not be loaded.
const Result<const ZipLibrary*>& zip_library();

}  // namespace orvek::documents
