/*
 * Opens a zip archive through the table of library functions, lists its entry names and unpacks
 * single entries into UTF-8 text. Package::open fills `entries_` in archive order, and
 * Package::read uses a position found there as the library's index, so the two must stay in step.
 * Unpacked bytes are held to a size cap and then go to decode_part_text, which picks the encoding.
 */
#include "documents/zip_package.hpp"

#include "base/utf8.hpp"
#include "documents/zip_library.hpp"

namespace orvek::documents {

namespace {

constexpr std::string_view kCouldNotRead = "could not read the document: ";

std::string libzip_error_text(const ZipLibrary& z, int code) {
  zip_error_t error;
  z.zip_error_init_with_code(&error, code);
  // The message belongs to `error`, so it is copied before zip_error_fini releases it.
  std::string text = z.zip_error_strerror(&error);
  z.zip_error_fini(&error);
  return text;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

Error too_large(std::string_view name) {
  return make_error(std::string(kCouldNotRead) + "its part " + std::string(name) + " unpacks to more than " +
                    megabytes(kPartSizeCap) + ", far more than any real document holds, so it was not opened");
}

// Code units of width `width` (2 or 4) in the given byte order, to UTF-8;
// lone surrogates, values past U+10FFFF and a cut-off last unit become U+FFFD.
std::string decode_wide(std::string_view bytes, int width, bool big_endian) {
  auto unit_at = [&](std::size_t pos) {
    std::uint32_t value = 0;
    for (int k = 0; k < width; ++k) {
      // Bytes are taken from the most significant down: little-endian 3D D8 is read from its
      // second byte and gives D83D.
      const auto byte = static_cast<std::uint8_t>(bytes[pos + (big_endian ? k : width - 1 - k)]);
      value = (value << 8) | byte;
    }
    return value;
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  const std::size_t w = static_cast<std::size_t>(width);
  while (pos + w <= bytes.size()) {
    std::uint32_t cp = unit_at(pos);
    pos += w;
    // A high surrogate is joined with a low one right after it: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = U+1F600. Without a partner `pos` stays put, so the next unit is still decoded
    // by itself.
    if (width == 2 && cp >= 0xD800 && cp <= 0xDBFF && pos + 2 <= bytes.size()) {
      const std::uint32_t low = unit_at(pos);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        pos += 2;
      }
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = utf8::kReplacement;
    utf8::append(out, static_cast<char32_t>(cp));
  }
  if (pos < bytes.size()) utf8::append(out, utf8::kReplacement);
  return out;
}

}  // namespace

// An archive exists only once the library has loaded.
void Package::Closer::operator()(zip* archive) const { (*zip_library())->zip_discard(archive); }

std::string decode_part_text(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes in the marks below; a plain C string would end at the
  // first.
  if (starts("\xEF\xBB\xBF"sv)) return utf8::decode_lossy(bytes.substr(3));
  // Has to come before the two-byte tests, since the UTF-32 mark FF FE 00 00 begins with the
  // UTF-16 mark FF FE.
  if (starts("\xFF\xFE\x00\x00"sv)) return decode_wide(bytes.substr(4), 4, false);
  if (starts("\x00\x00\xFE\xFF"sv)) return decode_wide(bytes.substr(4), 4, true);
  if (starts("\xFF\xFE"sv)) return decode_wide(bytes.substr(2), 2, false);
  if (starts("\xFE\xFF"sv)) return decode_wide(bytes.substr(2), 2, true);
  return utf8::decode_lossy(bytes);
}

Result<Package> Package::open(const std::filesystem::path& path) {
  const auto& library = zip_library();
  if (!library.ok()) return make_error(std::string(kCouldNotRead) + library.error());
  const ZipLibrary& z = *library.value();
  int code = 0;
  zip_t* raw = z.zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!raw) return make_error(std::string(kCouldNotRead) + libzip_error_text(z, code));
  // Takes ownership at once, so the early return in the loop below releases the archive too.
  Package package;
  package.archive_.reset(raw);
  const zip_int64_t count = z.zip_get_num_entries(raw, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = z.zip_get_name(raw, static_cast<zip_uint64_t>(i), 0);
    if (!name) return make_error(std::string(kCouldNotRead) + z.zip_strerror(raw));
    package.entries_.emplace_back(name);
  }
  return package;
}

Result<std::string> Package::read(std::string_view name, PartFailure* why) const {
  // `why` is written on failure alone; after a success it holds whatever the caller put there.
  auto fail = [why](PartFailure failure, Error error) {
    if (why) *why = failure;
    return error;
  };
  std::size_t index = entries_.size();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (utf8::equals_ignore_ascii_case(entries_[i], name)) {
      index = i;
      break;
    }
  }
  if (index == entries_.size()) return fail(PartFailure::Missing, make_error(std::string(kNotOpenXml)));
  // The archive is open, so the library has loaded.
  const ZipLibrary& z = *zip_library().value();
  zip_t* archive = archive_.get();
  zip_stat_t stat;
  z.zip_stat_init(&stat);
  if (z.zip_stat_index(archive, index, 0, &stat) != 0) {
    return fail(PartFailure::Damaged, make_error(std::string(kCouldNotRead) + z.zip_strerror(archive)));
  }
  // Refuses before unpacking and keeps the reserve below within the cap. The size counts only when
  // the library marks it as known.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > kPartSizeCap) {
    return fail(PartFailure::TooLarge, too_large(entries_[index]));
  }

  zip_file_t* file = z.zip_fopen_index(archive, index, 0);
  if (!file) return fail(PartFailure::Damaged, make_error(std::string(kCouldNotRead) + z.zip_strerror(archive)));
  std::string bytes;
  if (stat.valid & ZIP_STAT_SIZE) bytes.reserve(static_cast<std::size_t>(stat.size));
  char buffer[64 * 1024];
  // The size in the archive's directory can lie; the cap holds for what
  // really comes out.
  for (;;) {
    const zip_int64_t got = z.zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      // Copied before the close, as the text belongs to the open file.
      std::string reason = z.zip_file_strerror(file);
      z.zip_fclose(file);
      return fail(PartFailure::Damaged, make_error(std::string(kCouldNotRead) + reason));
    }
    if (got == 0) break;
    // Tested before the append, so `bytes` never passes the cap; a part of exactly 64 MiB is
    // accepted.
    if (bytes.size() + static_cast<std::uint64_t>(got) > kPartSizeCap) {
      z.zip_fclose(file);
      return fail(PartFailure::TooLarge, too_large(entries_[index]));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  z.zip_fclose(file);
  // The cap counts raw bytes: UTF-16 text can grow by half here, two bytes becoming three.
  return decode_part_text(bytes);
}

Result<std::vector<std::string>> list_package_entries(const std::filesystem::path& path) {
  auto package = Package::open(path);
  if (!package) return std::move(package).take_error();
  return package->entries();
}

// Opens the archive and lists its names on each call; to read several parts, keep one Package
// instead.
Result<std::string> read_package_part(const std::filesystem::path& path, std::string_view name) {
  auto package = Package::open(path);
  if (!package) return std::move(package).take_error();
  return package->read(name);
}

}  // namespace orvek::documents
