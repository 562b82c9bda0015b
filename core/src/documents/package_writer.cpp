/*
 * Packs named parts into a zip archive held in memory and writes the finished bytes to disk.
 * zip_package has libzip write into a growable buffer source, closes the archive and reads the
 * buffer back through source_bytes. Only when that has succeeded does write_zip_package touch the
 * target, through write_document_file. Much of the code deals with who owns each libzip object on
 * each way out.
 */
#include "documents/package_writer.hpp"

#include <cstdio>
#include <memory>

#include "base/fs.hpp"
#include "documents/zip_library.hpp"

namespace orvek::documents {

namespace {

constexpr std::string_view kCouldNotWrite = "could not write the document: ";

// The message is copied into the Error, so callers must build it before they release the object
// that holds the error.
Error zip_failure(const ZipLibrary& z, zip_error_t* error) {
  return make_error(std::string(kCouldNotWrite) + z.zip_error_strerror(error));
}

// A source exists only once the library has loaded.
struct SourceFree {
  void operator()(zip_source_t* source) const { (*zip_library())->zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// Everything the in-memory source holds once the archive is closed.
Result<std::string> source_bytes(const ZipLibrary& z, zip_source_t* source) {
  if (z.zip_source_open(source) < 0) return zip_failure(z, z.zip_source_error(source));
  std::string bytes;
  char chunk[1 << 16];
  // Reads pieces of up to 64 KiB until a read returns 0, which marks the end.
  for (;;) {
    const zip_int64_t got = z.zip_source_read(source, chunk, sizeof chunk);
    if (got < 0) {
      // Built before the close, while the source still holds the error of the failed read.
      Error failure = zip_failure(z, z.zip_source_error(source));
      z.zip_source_close(source);
      return failure;
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  z.zip_source_close(source);
  return bytes;
}

}  // namespace

Result<std::string> zip_package(const std::vector<PackagePart>& parts) {
  const auto& library = zip_library();
  if (!library.ok()) return make_error(std::string(kCouldNotWrite) + library.error());
  const ZipLibrary& z = *library.value();
  zip_error_t error;
  z.zip_error_init(&error);
  SourcePtr buffer(z.zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    Error failure = zip_failure(z, &error);
    z.zip_error_fini(&error);
    return failure;
  }
  // The archive frees its source when it closes; we still need it after.
  z.zip_source_keep(buffer.get());
  // ZIP_TRUNCATE starts an empty archive instead of trying to read one from the buffer, which has
  // no content yet.
  zip_t* archive = z.zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    Error failure = zip_failure(z, &error);
    z.zip_error_fini(&error);
    z.zip_source_free(buffer.get());  // the reference the archive would have taken over
    return failure;
  }
  // From here on errors are kept by the archive itself, so the local one is finished with.
  z.zip_error_fini(&error);
  for (const auto& part : parts) {
    // The parts outlive the archive, so libzip may read them in place.
    zip_source_t* data = z.zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
    if (data == nullptr) {
      Error failure = zip_failure(z, z.zip_get_error(archive));
      z.zip_discard(archive);
      return failure;
    }
    const zip_int64_t index = z.zip_file_add(archive, part.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // The archive takes over the source only when the add succeeds; after a failure it still has
      // to be freed here.
      z.zip_source_free(data);
      Error failure = zip_failure(z, z.zip_get_error(archive));
      z.zip_discard(archive);
      return failure;
    }
    z.zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  }
  // libzip does the real work here, reading and compressing the parts. A failed close leaves the
  // archive allocated, hence the discard.
  if (z.zip_close(archive) < 0) {
    Error failure = zip_failure(z, z.zip_get_error(archive));
    z.zip_discard(archive);
    return failure;
  }
  return source_bytes(z, buffer.get());
}

Status write_document_file(const std::filesystem::path& target, std::string_view bytes) {
  if (Status written = fs::write_file_atomic(target, bytes); !written.ok()) {
    return make_error(std::string(kCouldNotWrite) + written.error());
  }
  return {};
}

Status write_zip_package(const std::filesystem::path& target, const std::vector<PackagePart>& parts) {
  auto bytes = zip_package(parts);
  // Returns before the target is touched, so a failed packing leaves an existing file alone.
  if (!bytes) return std::move(bytes).take_error();
  return write_document_file(target, bytes.value());
}

}  // namespace orvek::documents
