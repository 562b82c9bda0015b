/*
 * Installs the speech engine and catalogue voices into the voice folder. ensure_engine and
 * install_catalogue_voice both go through fetch_checked, which picks the expected digest, and
 * download_verified, which fetches to a partial file, checks it and renames it into place. The
 * engine archive is then unpacked in a staging folder and copied to its final one, while a voice's
 * two files go straight to their places and the voice is registered. A stop raised through the
 * DownloadWatch is noticed while fetching, hashing and unpacking. Two environment variables can
 * redirect the downloads and supply digests.
 */
#include "speech/install.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "base/fs.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "net/client.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace orvek::speech {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kDovakLicence =
    "see the dataset at https://lanfrica.com — check before commercial use";

// The two fixed revisions of the voice repository that hold files this
// engine speaks (the first is its v1.0.0 tag).
constexpr std::string_view kFirstRelease = "375a0fe641dea077c2a47b4e9a056d6da521eed3";
// A fixed commit in the URL keeps the fetched files matching the digests below.
constexpr std::string_view kLaterRevision = "c10ece1aade47bb51c153c893d14e5bf8e5b7117";

// Rows are filled by position, so a value out of place can compile and mislead. The rounded size
// feeds the progress line; the exact byte counts and digests are what a download is checked
// against. Text in the last field marks a voice that cannot be installed. Fewer than 12 rows would
// still compile and leave default rows at the end, so the count has to change with the rows, here
// and in piper_catalogue.
const std::array<PiperVoice, 12> kCatalogue{{
    {"alba", "Alba", "English (Scotland)", "en-GB", "en_GB-alba-medium", "en/en_GB/alba/medium", "CC BY 4.0", 63, true,
     kFirstRelease, "401369c4a81d09fdd86c32c5c864440811dbdcc66466cde2d64f7133a66ad03b", 63201294,
     "aa965a2f02ecced632c2694e1fc72bbff6d65f265fab567ca945918c73dd89f4", 4888, ""},
    {"cori", "Cori", "English (Britain)", "en-GB", "en_GB-cori-high", "en/en_GB/cori/high", "public domain", 114, true,
     kLaterRevision, "470b4dd634c98f8a4850d7626ffc3dfc90774628eeef6605a6dd8f88f30a5903", 114219352,
     "9e7fb5b5671612c22f3c81cbe46c1ae87b031a4632bcb509e499dad6f1e2adec", 4963, ""},
    {"lea", "Lea", "English (United States)", "en-US", "en_US-ljspeech-high", "en/en_US/ljspeech/high",
     "public domain", 114, true, kLaterRevision, "5d4f08ba6a2a48c44592eed3ce56bf85e9de3dd4e20df90541ae68a8310c029a",
     114199011, "7e1f4634af596d83cca997fb7a931ba80b70f8a316a2655ee69c55365e0ace14", 4970, ""},
    {"kristin", "Kristin", "English (United States)", "en-US", "en_US-kristin-medium", "en/en_US/kristin/medium",
     "public domain", 64, true, kLaterRevision, "5849957f929cbf720c258f8458692d6103fff2f0e3d3b19c8259474bb06a18d4",
     63531379, "5681426d4aead22195de70531eeeeddb46493cfaffc5764b2ea3db73428b651c", 4968, ""},
    {"joe", "Joe", "English (United States)", "en-US", "en_US-joe-medium", "en/en_US/joe/medium", "CC0", 63, true,
     kFirstRelease, "58afce0321b8d9c46d7cdf9c16500cc55a793b4220212dba6b70fb788b3baf06", 63201294,
     "3d6d5410b3795cb1950595247ef8f06190719e6fdbfa3a2356d8ec368e1aad33", 4794, ""},
    {"norman", "Norman", "English (United States)", "en-US", "en_US-norman-medium", "en/en_US/norman/medium",
     "public domain", 64, true, kLaterRevision, "b9739443232a80a59c7d18810dd856899bf16a7964725f5ab81ea49b1351cb71",
     63531379, "6c2db7f558a4a8deb9fe822583c1c5105f6c4e834dd0f9de8ad17a888ee9fe1d", 4968, ""},
    {"dovak", "Dovak", "Kiswahili", "sw-CD", "sw_CD-lanfrica-medium", "sw/sw_CD/lanfrica/medium", kDovakLicence, 63,
     false, kFirstRelease, "1f195ed12ca5e7875114618e5f00207af364602e21ca78c8a6d3d7674f9259fa", 63201294,
     "5bd6f6ad659aa8f1f89f414e23a3df84fc753eb9c066e91fe86729da2ad4c1fc", 4905, ""},
    {"thorsten", "Thorsten", "German", "de-DE", "de_DE-thorsten-medium", "de/de_DE/thorsten/medium", "CC0", 63, true,
     kFirstRelease, "7e64762d8e5118bb578f2eea6207e1a35a8e0c30595010b666f983fc87bb7819", 63201294,
     "974adee790533adb273a1ac88f49027d2a1b8f0f2cf4905954a4791e79264e85", 4819, ""},
    {"siwis", "Siwis", "French", "fr-FR", "fr_FR-siwis-medium", "fr/fr_FR/siwis/medium", "CC BY 4.0", 63, true,
     kFirstRelease, "641d1ab097da2b81128c076810edb052b385decc8be3381814802a64a73baf99", 63201294,
     "39479916c2db192b5ac9764daddd0c744d83e023ad890c6976c0633ae4df8959", 4875, ""},
    {"dave", "Dave", "Spanish", "es-ES", "es_ES-davefx-medium", "es/es_ES/davefx/medium", "CC0", 63, true,
     kFirstRelease, "6658b03b1a6c316ee4c265a9896abc1393353c2d9e1bca7d66c2c442e222a917", 63201294,
     "0e0dda87c732f6f38771ff274a6380d9252f327dca77aa2963d5fbdf9ec54842", 4817, ""},
    {"faber", "Faber", "Portuguese (Brazil)", "pt-BR", "pt_BR-faber-medium", "pt/pt_BR/faber/medium", "CC0", 63, true,
     kFirstRelease, "858555e3a064209c57088fe6bd70c4c3dc54d03eaa00c45d5ecaf43a33f95aa7", 63201294,
     "7e694de195ae3fc36dd732c445eb04fb49b649854893cb5506b978f0d50a1d6f", 4855, ""},
    // No revision holding files of this voice for this engine is confirmed
    // (the digest published for it is that of the retrained model), so it is
    // offered but not downloaded.
    {"chaowen", "Chaowen", "Chinese (Mandarin)", "zh-CN", "zh_CN-chaowen-medium", "zh/zh_CN/chaowen/medium", "CC0", 63,
     true, "", "", 0, "", 0,
     "its files for this engine could not be pinned to a checked version"},
}};

constexpr std::string_view kEngineHost = "https://github.com";
constexpr std::string_view kVoiceHost = "https://huggingface.co";

std::string download_base(std::string_view fallback) {
  // One mirror stands in for both hosts, so it has to serve the engine and the voice paths alike.
  // What it sends is checked against the same digests.
  if (const char* mirror = std::getenv("ORVEK_VOICE_DOWNLOADS"); mirror && *mirror) {
    // Trailing slashes go, because the callers append a path that begins with one.
    std::string base(utf8::trim(mirror));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return std::string(fallback);
}

// Capitals are refused, so callers lower the text first, as expected_digest and file_sha256 do.
bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// For alba and ".onnx" this gives "en/en_GB/alba/medium/en_GB-alba-medium.onnx", which ends the
// URL and is also the name looked up in the checksum list.
std::string voice_host_path(const PiperVoice& voice, std::string_view extension) {
  return std::string(voice.repo_path) + "/" + std::string(voice.model_id) + std::string(extension);
}

// The built-in digest and length, unless the checksum list names the file.
Status fetch_checked(const std::string& url, const std::string& host_path, std::string_view sha256,
                     std::uint64_t bytes, const stdfs::path& dest, const DownloadWatch& watch) {
  ExpectedFile expected{std::string(sha256), bytes};
  // A listed digest may belong to a different file than the built-in one, so the built-in length
  // is dropped with it and the download is held to the general size cap instead.
  if (auto listed = expected_digest(host_path)) expected = {std::move(*listed), std::nullopt};
  // Reached by a file with neither a listed nor a built-in digest: it is refused before any
  // request is made.
  if (expected.sha256.empty()) {
    return make_error("no checksum is known for " + host_path +
                      ", so it is not downloaded — set ORVEK_VOICE_CHECKSUMS to a list of the published SHA-256 "
                      "digests");
  }
  return download_verified(url, dest, expected, watch);
}

bool stopped(const DownloadWatch& watch) { return watch.cancel != nullptr && watch.cancel->load(); }

// Everything installing writes lies in the voice folder, and every change
// goes beneath it, so a link met there never leads a write or a removal out.
std::optional<stdfs::path> in_voice_folder(const stdfs::path& path) {
  return platform::relative_beneath(voice_home(), path);
}

void remove_quietly(const stdfs::path& p) {
  if (const auto rel = in_voice_folder(p)) (void)platform::remove_beneath(voice_home(), *rel);
}

// The voice folder itself, made when missing; the changes go beneath it.
Status make_voice_folder() { return fs::create_dirs(voice_home()); }

std::string not_in_voice_folder(const stdfs::path& path) {
  return path.string() + " is not in the voice folder " + voice_home().string();
}

// Copies the folder `from` to `to`, both below `root`. A link inside `from`
// counts as what it leads to while that lies beneath `root`.
Status copy_folder_beneath(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to) {
  if (const int err = platform::create_folders_beneath(root, to); err != 0) {
    return make_error("could not create " + (root / to).string() + ": " + fs::os_error_text(err));
  }
  platform::DirReader folder;
  if (const int err = platform::open_linked_folder_beneath(root, from, folder); err != 0) {
    return make_error("could not read " + (root / from).string() + ": " + fs::os_error_text(err));
  }
  int read_error = 0;
  // A read error ends the loop as well; read_error, tested after the loop, tells that apart from
  // the end of the folder.
  while (const auto entry = folder.next(read_error)) {
    const stdfs::path src = from / std::string(entry->name);
    const stdfs::path dst = to / std::string(entry->name);
    if (entry->kind == platform::EntryKind::Directory) {
      if (auto st = copy_folder_beneath(root, src, dst); !st) return st;
      continue;
    }
    // What stands under the name is replaced, as a fresh copy would be.
    if (const int err = platform::remove_beneath(root, dst); err != 0 && err != ENOENT) {
      return make_error("could not copy " + (root / src).string() + ": " + fs::os_error_text(err));
    }
    int err = platform::copy_file_beneath(root, src, dst, /*follow_link=*/true);
    // EISDIR means the entry was not listed as a folder but leads to one, as a link can; it is
    // then copied as a folder.
    if (err == EISDIR) {
      if (auto st = copy_folder_beneath(root, src, dst); !st) return st;
      continue;
    }
    if (err != 0) return make_error("could not copy " + (root / src).string() + ": " + fs::os_error_text(err));
  }
  if (read_error != 0) return make_error("could not read " + (root / from).string() + ": " + fs::os_error_text(read_error));
  return {};
}

}  // namespace

const std::array<PiperVoice, 12>& piper_catalogue() { return kCatalogue; }

std::string unavailable_text(const PiperVoice& row) {
  return std::string(row.label) + " cannot be installed: " + std::string(row.unavailable);
}

// Matches the short name or the model id, ignoring case and outer blanks: " Alba " and
// "EN_GB-alba-medium" find the same row. The pointer leads into kCatalogue and stays valid for the
// whole program; nullptr means no match.
const PiperVoice* find_piper_voice(std::string_view query) {
  const std::string key = utf8::to_lower(utf8::trim(query));
  for (const auto& row : kCatalogue) {
    if (row.name == key || utf8::to_lower(row.model_id) == key) return &row;
  }
  return nullptr;
}

stdfs::path voice_model_path(std::string_view stem) { return voice_home() / "voices" / (std::string(stem) + ".onnx"); }

std::string engine_url(const EngineArchive& archive) {
  return download_base(kEngineHost) + "/rhasspy/piper/releases/download/" + std::string(kEngineRelease) + "/" +
         std::string(archive.file);
}

std::string voice_file_url(const PiperVoice& voice, std::string_view extension) {
  return download_base(kVoiceHost) + "/rhasspy/piper-voices/resolve/" + std::string(voice.revision) + "/" +
         voice_host_path(voice, extension);
}

// Looks a file up in the list named by ORVEK_VOICE_CHECKSUMS, written as sha256sum prints it:
// digest, blanks, name. The first line with a fitting name and a well-formed digest wins; other
// lines are skipped. With no list, an unreadable one or no match, the answer is empty and
// fetch_checked uses the built-in digest.
std::optional<std::string> expected_digest(std::string_view host_path) {
  const char* list = std::getenv("ORVEK_VOICE_CHECKSUMS");
  if (!list || !*list) return std::nullopt;
  auto text = fs::read_file(list);
  if (!text) return std::nullopt;
  std::string_view rest = text.value();
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    const std::size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos) continue;
    const std::string digest = utf8::ascii_lower(utf8::trim(line.substr(0, gap)));
    // Trimming also takes the carriage return of a list saved with CRLF line ends.
    std::string_view name = utf8::trim(line.substr(gap));
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);  // the binary-mode mark of sha256sum
    if (name == host_path && is_hex64(digest)) return digest;
  }
  return std::nullopt;
}

// Runs sha256sum, then shasum if the first cannot be run, fails or prints no digest. The result is
// the first word of 64 hex digits in the lowered output, so the file name printed after it does
// not matter.
Result<std::string> file_sha256(const stdfs::path& file, const std::atomic<bool>* cancel) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> tools = {
      {"sha256sum", {file.string()}}, {"shasum", {"-a", "256", file.string()}}};
  for (const auto& [program, args] : tools) {
    platform::SpawnOptions o;
    o.program = program;
    o.args = args;
    o.stderr_mode = platform::Output::Null;
    platform::RunOptions ro;
    ro.timeout = std::chrono::minutes(5);
    ro.cancel = cancel;
    auto ran = platform::run(o, ro);
    // A stop ends the search; otherwise the loop would start the next tool.
    if (ran && ran->end == platform::RunEnd::Cancelled) return make_error(std::string(kDownloadStopped));
    if (!ran || ran->end != platform::RunEnd::Exited || ran->exit_code != 0) continue;
    const std::string out = utf8::to_lower(utf8::decode_lossy(ran->out));
    std::size_t pos = 0;
    while (pos < out.size()) {
      const std::size_t start = out.find_first_not_of(" \t\r\n\v\f", pos);
      if (start == std::string::npos) break;
      std::size_t end = out.find_first_of(" \t\r\n\v\f", start);
      if (end == std::string::npos) end = out.size();
      if (is_hex64(std::string_view(out).substr(start, end - start))) return out.substr(start, end - start);
      pos = end;
    }
  }
  return make_error("no SHA-256 tool available to verify the download");
}

Status download_verified(const std::string& url, const stdfs::path& dest, std::string_view expected_sha256,
                         const DownloadWatch& watch) {
  // Without a length the body is capped at 1 GiB and its size is not compared.
  return download_verified(url, dest, ExpectedFile{std::string(expected_sha256), std::nullopt}, watch);
}

// Fetches into a partial file beside `dest`, checks length and digest, and renames it last, so on
// failure `dest` keeps what it held before. Once the partial name is chosen, every failure goes
// through discard, which removes the partial file.
Status download_verified(const std::string& url, const stdfs::path& dest, const ExpectedFile& expected,
                         const DownloadWatch& watch) {
  const stdfs::path home = voice_home();
  const auto rel = in_voice_folder(dest);
  if (!rel) return make_error("could not store " + not_in_voice_folder(dest));
  if (auto made = make_voice_folder(); !made) return made;
  if (rel->has_parent_path()) {
    if (const int err = platform::create_folders_beneath(home, rel->parent_path()); err != 0) {
      return make_error("could not create " + dest.parent_path().string() + ": " + fs::os_error_text(err));
    }
  }
  stdfs::path partial_rel = *rel;
  // "x.onnx" gives "x.partial" and "x.onnx.json" gives "x.onnx.partial", so a voice's two
  // downloads do not share a partial file.
  partial_rel.replace_extension("partial");
  const stdfs::path partial = home / partial_rel;
  remove_quietly(partial);
  const auto discard = [&](std::string why) -> Status {
    remove_quietly(partial);
    return make_error(std::move(why));
  };

  // The body comes through here rather than straight into the file, so that
  // the bytes can be counted as they arrive. The writer's work file becomes
  // the partial file only once the whole body is in; dropped, it goes.
  platform::BeneathWriter file;
  if (platform::open_writer_beneath(home, partial_rel, file, platform::LinkAtName::Replace) != 0) {
    return discard("could not write " + partial.string());
  }
  std::uint64_t received = 0;
  bool write_failed = false;
  auto last_told = std::chrono::steady_clock::now();
  const net::ChunkSink sink = [&](std::string_view chunk) {
    // The sink just notes a failed write and ignores later chunks; the failure is reported after
    // the fetch returns.
    if (write_failed) return;
    if (file.write(chunk) != 0) write_failed = true;
    received += chunk.size();
    const auto now = std::chrono::steady_clock::now();
    // At most one report per 200 ms: chunks at 50, 190 and 210 ms after the start give one report,
    // at 210. The total is reported again after the size checks, so a short download is told too.
    if (watch.on_bytes && now - last_told >= std::chrono::milliseconds(200)) {
      last_told = now;
      watch.on_bytes(received);
    }
  };
  net::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.connect_timeout = std::chrono::seconds(20);
  request.max_time = std::chrono::seconds(900);
  // A known length is also the cap: curl refuses a longer announced length
  // before the body, and a longer body is cut off where it passes it.
  request.max_body_bytes = expected.bytes ? static_cast<std::size_t>(*expected.bytes) : std::size_t{1024} * 1024 * 1024;
  request.cancel = watch.cancel;
  auto response = net::fetch_streamed(request, sink);
  if (!response) return discard(response.error());
  // The flag is read again because a stop can come after the last byte. It is tested before the
  // write result, so a stopped download is reported as stopped.
  if (response->ending == net::Ending::Cancelled || stopped(watch)) return discard(std::string(kDownloadStopped));
  // After a failed write, commit is not called and the work file goes with the writer. The commit
  // comes before the status check, so an error page can land in the partial file too; discard
  // removes it.
  if (write_failed || file.commit() != 0) return discard("could not write " + partial.string());
  const auto size_mismatch = [&](const std::string& got) {
    return discard("size mismatch for " + url + "\n  expected " + std::to_string(*expected.bytes) +
                   " bytes\n  got      " + got);
  };
  // An error page longer than the expected file also ends as TooLarge. With 4888 bytes expected, a
  // 404 page of 9000 is reported as a failed download, not as a size mismatch.
  const bool refused_status = response->status >= 300;
  if (expected.bytes && response->ending == net::Ending::TooLarge && !refused_status) return size_mismatch("more");
  if (!response->ok()) return discard("could not download " + url);
  if (expected.bytes && received != *expected.bytes) return size_mismatch(std::to_string(received) + " bytes");
  if (watch.on_bytes) watch.on_bytes(received);
  auto digest = file_sha256(partial, watch.cancel);
  // Tested before the digest error, so a stop while hashing is reported the same way as one while
  // fetching.
  if (stopped(watch)) return discard(std::string(kDownloadStopped));
  if (!digest) return discard(digest.error());
  if (utf8::ascii_lower(expected.sha256) != digest.value()) {
    return discard("checksum mismatch for " + url + "\n  expected " + expected.sha256 + "\n  got      " +
                   digest.value());
  }
  // The file takes its final name after its checks, which is why install_catalogue_voice can go by
  // existence.
  if (const int err = platform::rename_beneath(home, partial_rel, *rel, /*replace=*/true); err != 0) {
    return discard("could not store " + dest.string() + ": " + fs::os_error_text(err));
  }
  return {};
}

Status copy_dir_recursive(const stdfs::path& root, const stdfs::path& from, const stdfs::path& to) {
  const auto from_rel = platform::relative_beneath(root, from);
  if (!from_rel) return make_error("could not read " + from.string() + ": it is not below " + root.string());
  const auto to_rel = platform::relative_beneath(root, to);
  if (!to_rel) return make_error("could not create " + to.string() + ": it is not below " + root.string());
  return copy_folder_beneath(root, *from_rel, *to_rel);
}

// Downloads, unpacks and copies the engine unless its binary is already there; a binary in place
// counts as installed whichever archive `engine` names.
Status ensure_engine(const Progress& progress, const DownloadWatch& watch, const EngineArchive& engine) {
  std::error_code ec;
  if (stdfs::is_regular_file(piper_exe_path(), ec)) return {};
  const stdfs::path home = voice_home();
  const stdfs::path staging = home / "staging";
  remove_quietly(staging);
  if (auto made = make_voice_folder(); !made) return make_error("could not prepare a staging area: " + made.error());
  if (const int err = platform::create_folders_beneath(home, "staging"); err != 0) {
    return make_error("could not prepare a staging area: " + fs::os_error_text(err));
  }
  // A stop takes the staging folder with it; after another failure it stays
  // for a look, and the next installation clears it first.
  const auto give_up = [&](std::string why) -> Status {
    if (stopped(watch)) remove_quietly(staging);
    return make_error(std::move(why));
  };
  progress("Fetching the speech engine (about 50 MB, once)…");
  const stdfs::path archive = staging / std::string(engine.file);
  // The checksum list names the archive by its bare file name, without a path.
  if (auto st = fetch_checked(engine_url(engine), std::string(engine.file), engine.sha256, engine.bytes, archive, watch);
      !st) {
    return give_up(st.error());
  }
  progress("Unpacking…");
  const stdfs::path unpacked = staging / "unpacked";
  if (const int err = platform::create_folders_beneath(home, "staging/unpacked"); err != 0) {
    return give_up("could not unpack: " + fs::os_error_text(err));
  }
  platform::SpawnOptions o;
  o.program = "tar";
  // Without --no-same-owner, tar run as root would give the files the owners recorded in the
  // archive.
  o.args = {"--no-same-owner", "-xzf", archive.string(), "-C", unpacked.string()};
  platform::RunOptions ro;
  ro.timeout = std::chrono::minutes(10);
  ro.cancel = watch.cancel;
  auto ran = platform::run(o, ro);
  if (!ran) return give_up("could not run tar: " + ran.error());
  if (ran->end == platform::RunEnd::Cancelled) return give_up(std::string(kDownloadStopped));
  if (ran->end != platform::RunEnd::Exited || ran->exit_code != 0) {
    return give_up("could not unpack the speech engine");
  }
  const stdfs::path inner = unpacked / "piper";
  // The archive may hold its files in a "piper" folder or at the top; both layouts work.
  const stdfs::path engine_src = stdfs::is_directory(inner, ec) ? inner : unpacked;
  // What is left of an earlier engine goes first, so old files do not mix with the new ones.
  remove_quietly(home / "engine");
  if (auto st = copy_dir_recursive(home, engine_src, home / "engine"); !st) {
    // A half-copied engine would pass for an installed one next time.
    remove_quietly(home / "engine");
    return give_up(st.error());
  }
  remove_quietly(staging);
  // After an archive without a binary, the next call finds none either and installs again from the
  // start.
  if (!stdfs::is_regular_file(piper_exe_path(), ec)) {
    return make_error("the speech engine unpacked without a piper binary");
  }
  return {};
}

Result<Voice> install_catalogue_voice(const PiperVoice& row, const Progress& progress, const DownloadWatch& watch) {
  // Rows that cannot be installed stop here, before any folder or file is touched.
  if (!row.unavailable.empty()) return make_error(unavailable_text(row));
  const stdfs::path model = voice_model_path(row.model_id);
  stdfs::path settings = model;
  // The settings file keeps the model's full name: "x.onnx" becomes "x.onnx.json".
  settings.replace_extension("onnx.json");
  std::error_code ec;
  // If either file is missing, both are fetched, and one that was present is replaced.
  if (!stdfs::exists(model, ec) || !stdfs::exists(settings, ec)) {
    progress("Fetching " + std::string(row.label) + " (about " + std::to_string(row.size_mb) + " MB)…");
    if (auto st = fetch_checked(voice_file_url(row, ".onnx"), voice_host_path(row, ".onnx"), row.onnx_sha256,
                                row.onnx_bytes, model, watch);
        !st) {
      return make_error(st.error());
    }
    if (auto st = fetch_checked(voice_file_url(row, ".onnx.json"), voice_host_path(row, ".onnx.json"),
                                row.json_sha256, row.json_bytes, settings, watch);
        !st) {
      // Stopped on purpose: the model alone is of no use and would only be fetched again.
      if (stopped(watch)) remove_quietly(model);
      return make_error(st.error());
    }
  }
  Voice v;
  // The id is the name find_piper_voice matches, so the "/voice add" hint in piper_synthesize
  // names this row.
  v.id = std::string(row.name);
  // Has to be a name engine_kind knows, or piper_synthesize refuses the voice.
  v.engine = "piper";
  v.label = std::string(row.label);
  v.language = std::string(row.language);
  v.locale = std::string(row.locale);
  v.model = model.string();
  v.licence = std::string(row.licence);
  return add_voice_to_registry(std::move(v));
}

}  // namespace orvek::speech
