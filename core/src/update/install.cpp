/*
 * Downloads a release archive, checks it against the published checksum, unpacks it in a private
 * staging folder and swaps the programs in by renaming. Nothing in the program folder is touched
 * until the archive has been verified and unpacked. The swap then runs in two passes over a list
 * of Placed entries: the first copies each new file in as ".new", the second moves the old one to
 * ".old" and renames the new one into place. The flags on each entry tell roll_back how far that
 * program got. Failures leave through the `fail` lambda, which fills in the outcome.
 */
#include "update/install.hpp"

#include <chrono>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "net/client.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "update/self_update.hpp"

namespace orvek::update {

namespace fsys = std::filesystem;

namespace {

// Far above any release archive; only a broken or hostile site sends more.
constexpr std::size_t kMaxArchiveBytes = std::size_t{1} << 30;

// Removes the staging folder however the install ends.
struct StagingGuard {
  fsys::path dir;
  ~StagingGuard() {
    // The error_code form of remove_all is used because a filesystem exception leaving a
    // destructor would end the program.
    if (dir.empty()) return;
    std::error_code ec;
    fsys::remove_all(dir, ec);
  }
};

// The progress of one program through the swap. The flags are set only after the matching rename
// has succeeded, since roll_back trusts them to decide what to undo.
struct Placed {
  std::string name;
  fsys::path dest;
  fsys::path fresh;      // the new file beside the old one
  bool moved_old = false;  // the old file now lies at "<name>.old"
  // The new file has been renamed to `dest`, so `fresh` no longer exists.
  bool replaced = false;
};

// For "orvek-ziru" and ".new" this gives "orvek-ziru.new" in the same folder. Staying in that
// folder lets the later step be a plain rename rather than a copy between file systems.
fsys::path beside(const fsys::path& dest, const char* suffix) {
  return dest.parent_path() / (dest.filename().string() + suffix);
}

// Puts back every old program moved aside and removes new files not yet in
// place. Returns the names that could not be put back.
std::vector<std::string> roll_back(std::vector<Placed>& placed) {
  std::vector<std::string> lost;
  for (auto& p : placed) {
    std::error_code ec;
    // The old file exists as ".old", so it is renamed back, after the new one is removed if it had
    // already taken the place. A failed removal is ignored because the rename decides whether the
    // program counts as lost.
    if (p.moved_old) {
      if (p.replaced) fsys::remove(p.dest, ec);
      ec.clear();
      fsys::rename(beside(p.dest, ".old"), p.dest, ec);
      if (ec) lost.push_back(p.name);
    } else if (p.replaced) {
      // A first install of this program: take it away again.
      fsys::remove(p.dest, ec);
    }
    ec.clear();
    // Runs for every entry, and removing a file that is already gone is no error.
    fsys::remove(p.fresh, ec);
  }
  return lost;
}

}  // namespace

InstallOutcome install_release(const host::UpdateInfo& info, const fsys::path& program_dir,
                               const std::function<void(std::string_view)>& progress) {
  InstallOutcome outcome;
  // `unchanged` defaults to true, which holds for every exit before the renaming starts. The
  // rename failures pass the result of roll_back instead.
  auto fail = [&](std::string message, bool unchanged = true) {
    outcome.failure = std::move(message);
    outcome.unchanged = unchanged;
    return outcome;
  };
  if (program_dir.empty()) {
    auto dir = current_exe_dir();
    if (!dir.ok()) return fail(dir.error());
    outcome.program_dir = dir.value();
  } else {
    outcome.program_dir = program_dir;
  }

  auto staging_dir = platform::make_private_temp_dir("orvek-update-");
  if (!staging_dir.ok()) return fail("could not prepare a staging area: " + staging_dir.error());
  // Created right after the folder, so each return below removes the download and the unpacked
  // files.
  StagingGuard staging{staging_dir.value()};
  const fsys::path archive = staging.dir / info.archive;

  progress("Downloading " + info.archive + "\u2026");
  net::Request download;
  download.url = info.archive_url;
  download.follow_redirects = true;
  download.output_file = archive;
  download.connect_timeout = std::chrono::seconds(15);
  download.max_time = std::chrono::seconds(600);
  // Set 20 seconds beyond max_time, so the transfer's own limit is due first.
  download.deadline = std::chrono::seconds(620);
  download.max_body_bytes = kMaxArchiveBytes;
  auto fetched = net::fetch(download);
  if (!fetched.ok()) return fail(fetched.error());
  // A status of 400 or more is a failure here, unlike in a page fetch: the body would be an error
  // page saved under the archive's name.
  if (!fetched->transferred() || fetched->status >= 400) return fail("could not download " + info.archive_url);

  progress("Verifying the download\u2026");
  auto sums = host::curl_get_text(info.checksums_url);
  if (!sums.ok()) return fail(sums.error());
  const auto listed = checksum_for_file(sums.value(), info.archive);
  // An archive missing from the list is refused, just like one whose digest differs.
  if (!listed) return fail(info.archive + " is not listed in SHA256SUMS");
  auto digest = sha256_for_update(archive);
  if (!digest.ok()) return fail(digest.error());
  // The computed digest is in lower case, so the listed one is lowered before comparing; the
  // message shows it as published.
  if (utf8::ascii_lower(*listed) != digest.value()) {
    return fail("checksum mismatch \u2014 refusing to install\n  expected " + *listed + "\n  got      " +
                digest.value());
  }

  progress("Unpacking\u2026");
  const fsys::path unpacked = staging.dir / "unpacked";
  std::error_code ec;
  fsys::create_directories(unpacked, ec);
  if (ec) return fail("could not unpack: " + ec.message());
  platform::SpawnOptions tar;
  tar.program = "tar";
  // Only an exact ".zip" ending counts. Such an archive is opened with "-xf", leaving the format
  // to tar, while anything else is read as gzip through "-xzf".
  const bool zip = info.archive.size() >= 4 && info.archive.compare(info.archive.size() - 4, 4, ".zip") == 0;
  tar.args = {zip ? "-xf" : "-xzf", archive.string(), "-C", unpacked.string()};
  platform::RunOptions tar_run;
  tar_run.timeout = std::chrono::minutes(10);
  auto untarred = platform::run(tar, tar_run);
  if (!untarred.ok()) return fail("could not run tar: " + untarred.error());
  if (untarred->end != platform::RunEnd::Exited || untarred->exit_code != 0) {
    return fail("could not unpack the download");
  }

  // Every new program is copied in beside the old one first, so a failed copy
  // leaves the installation untouched; only then are they renamed over.
  std::vector<Placed> placed;
  for (const char* name : kProgramNames) {
    const auto found = find_file_recursive(unpacked, name);
    // A program the archive does not hold is skipped and its installed copy stays; only an archive
    // with none of them is an error.
    if (!found) continue;
    Placed p{name, outcome.program_dir / name, beside(outcome.program_dir / name, ".new")};
    // Clears a leftover from an earlier attempt. If that were a symbolic link, the copy would
    // write through it to another file.
    fsys::remove(p.fresh, ec);
    ec.clear();
    fsys::copy_file(*found, p.fresh, fsys::copy_options::overwrite_existing, ec);
    if (!ec) fsys::permissions(p.fresh, fsys::perms(0755), ec);
    // Added before the error is checked, so that roll_back also removes a partly written copy.
    placed.push_back(p);
    if (ec) {
      roll_back(placed);
      return fail("could not install " + std::string(name) + ": " + ec.message());
    }
  }
  if (placed.empty()) return fail("the archive contained no Orvek Ziru binaries");

  for (auto& p : placed) {
    ec.clear();
    // symlink_status does not follow links, so a link is moved aside as itself, even when its
    // target is missing.
    if (fsys::exists(fsys::symlink_status(p.dest, ec))) {
      const fsys::path old = beside(p.dest, ".old");
      // Drops the copy kept by the previous update. If that fails, the rename below shows whether
      // it matters.
      fsys::remove(old, ec);
      ec.clear();
      fsys::rename(p.dest, old, ec);
      if (ec) {
        std::string message = "could not move the old " + p.name + " aside: " + ec.message();
        const auto lost = roll_back(placed);
        // If the second program fails here, the first has already been swapped, so roll_back
        // removes its new file and renames its ".old" back. The installation counts as unchanged
        // only if every such rename worked.
        return fail(std::move(message), lost.empty());
      }
      p.moved_old = true;
    }
    ec.clear();
    fsys::rename(p.fresh, p.dest, ec);
    if (ec) {
      std::string message = "could not install " + p.name + ": " + ec.message();
      const auto lost = roll_back(placed);
      return fail(std::move(message), lost.empty());
    }
    p.replaced = true;
    progress("Installed " + p.name);
  }
  return outcome;
}

}  // namespace orvek::update
