#include "update_cmd.hpp"

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "base/result.hpp"
#include "host/update_check.hpp"
#include "net/client.hpp"
#include "platform/exclusive_create.hpp"
#include "platform/process.hpp"
#include "terminal.hpp"
#include "update/self_update.hpp"

namespace orvek::console {

namespace fsys = std::filesystem;

namespace {

// Far above any release archive; only a broken or hostile site sends more.
constexpr std::size_t kMaxArchiveBytes = std::size_t{1} << 30;

// Removes the staging folder however the install ends.
struct StagingGuard {
  fsys::path dir;
  ~StagingGuard() {
    if (dir.empty()) return;
    std::error_code ec;
    fsys::remove_all(dir, ec);
  }
};

struct Placed {
  std::string name;
  fsys::path dest;
  fsys::path fresh;      // the new file beside the old one
  bool moved_old = false;  // the old file now lies at "<name>.old"
  bool replaced = false;
};

fsys::path beside(const fsys::path& dest, const char* suffix) {
  return dest.parent_path() / (dest.filename().string() + suffix);
}

// Failure text plus whether the programs on disk are exactly as before.
struct InstallFailure {
  std::string message;
  bool unchanged = true;
};

// Puts back every old program moved aside and removes new files not yet in
// place. Returns the names that could not be put back.
std::vector<std::string> roll_back(std::vector<Placed>& placed) {
  std::vector<std::string> lost;
  for (auto& p : placed) {
    std::error_code ec;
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
    fsys::remove(p.fresh, ec);
  }
  return lost;
}

std::optional<InstallFailure> install(const host::UpdateInfo& info, const UpdateTargets& targets, std::ostream& out,
                                      fsys::path& program_dir) {
  if (targets.program_dir.empty()) {
    auto dir = update::current_exe_dir();
    if (!dir.ok()) return InstallFailure{dir.error()};
    program_dir = dir.value();
  } else {
    program_dir = targets.program_dir;
  }

  auto staging_dir = platform::make_private_temp_dir("orvek-update-");
  if (!staging_dir.ok()) return InstallFailure{"could not prepare a staging area: " + staging_dir.error()};
  StagingGuard staging{staging_dir.value()};
  const fsys::path archive = staging.dir / info.archive;

  out << "  Downloading " << strip_control_sequences(info.archive) << "…\n" << std::flush;
  net::Request download;
  download.url = info.archive_url;
  download.follow_redirects = true;
  download.output_file = archive;
  download.connect_timeout = std::chrono::seconds(15);
  download.max_time = std::chrono::seconds(600);
  download.deadline = std::chrono::seconds(620);
  download.max_body_bytes = kMaxArchiveBytes;
  auto fetched = net::fetch(download);
  if (!fetched.ok()) return InstallFailure{fetched.error()};
  if (!fetched->transferred() || fetched->status >= 400) {
    return InstallFailure{"could not download " + strip_control_sequences(info.archive_url)};
  }

  out << "  Verifying the download…\n" << std::flush;
  auto sums = host::curl_get_text(info.checksums_url);
  if (!sums.ok()) return InstallFailure{sums.error()};
  const auto listed = update::checksum_for_file(sums.value(), info.archive);
  if (!listed) return InstallFailure{info.archive + " is not listed in SHA256SUMS"};
  auto digest = update::sha256_for_update(archive);
  if (!digest.ok()) return InstallFailure{digest.error()};
  if (utf8::ascii_lower(*listed) != digest.value()) {
    return InstallFailure{"checksum mismatch — refusing to install\n  expected " + strip_control_sequences(*listed) +
                          "\n  got      " + digest.value()};
  }

  out << "  Unpacking…\n" << std::flush;
  const fsys::path unpacked = staging.dir / "unpacked";
  std::error_code ec;
  fsys::create_directories(unpacked, ec);
  if (ec) return InstallFailure{"could not unpack: " + ec.message()};
  platform::SpawnOptions tar;
  tar.program = "tar";
  const bool zip = info.archive.size() >= 4 && info.archive.compare(info.archive.size() - 4, 4, ".zip") == 0;
  tar.args = {zip ? "-xf" : "-xzf", archive.string(), "-C", unpacked.string()};
  platform::RunOptions tar_run;
  tar_run.timeout = std::chrono::minutes(10);
  auto untarred = platform::run(tar, tar_run);
  if (!untarred.ok()) return InstallFailure{"could not run tar: " + untarred.error()};
  if (untarred->end != platform::RunEnd::Exited || untarred->exit_code != 0) {
    return InstallFailure{"could not unpack the download"};
  }

  // Every new program is copied in beside the old one first, so a failed copy
  // leaves the installation untouched; only then are they renamed over.
  std::vector<Placed> placed;
  for (const char* name : update::kProgramNames) {
    const auto found = update::find_file_recursive(unpacked, name);
    if (!found) continue;
    Placed p{name, program_dir / name, beside(program_dir / name, ".new")};
    fsys::remove(p.fresh, ec);
    ec.clear();
    fsys::copy_file(*found, p.fresh, fsys::copy_options::overwrite_existing, ec);
    if (!ec) fsys::permissions(p.fresh, fsys::perms(0755), ec);
    placed.push_back(p);
    if (ec) {
      roll_back(placed);
      return InstallFailure{"could not install " + std::string(name) + ": " + ec.message()};
    }
  }
  if (placed.empty()) return InstallFailure{"the archive contained no Orvek Ziru binaries"};

  for (auto& p : placed) {
    ec.clear();
    if (fsys::exists(fsys::symlink_status(p.dest, ec))) {
      const fsys::path old = beside(p.dest, ".old");
      fsys::remove(old, ec);
      ec.clear();
      fsys::rename(p.dest, old, ec);
      if (ec) {
        std::string message = "could not move the old " + p.name + " aside: " + ec.message();
        const auto lost = roll_back(placed);
        return InstallFailure{message, lost.empty()};
      }
      p.moved_old = true;
    }
    ec.clear();
    fsys::rename(p.fresh, p.dest, ec);
    if (ec) {
      std::string message = "could not install " + p.name + ": " + ec.message();
      const auto lost = roll_back(placed);
      return InstallFailure{message, lost.empty()};
    }
    p.replaced = true;
    out << "  Installed " << p.name << "\n";
  }
  return std::nullopt;
}

}  // namespace

bool parse_update_check_only(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--check") return true;
  }
  return false;
}

bool update_command(bool check_only, std::ostream& out, std::ostream& err, const UpdateTargets& targets) {
  update::remove_update_leftovers(targets.program_dir);
  out << "Installed: " << host::kCurrentVersion << "\n" << std::flush;

  const std::string base = host::download_base();
  if (!update::download_base_allowed(base)) {
    err << "Could not check for updates: the download site must use https: " << strip_control_sequences(base)
        << "\n";
    return false;
  }
  auto info = host::fetch_update_info();
  if (!info.ok()) {
    err << "Could not check for updates: " << strip_control_sequences(info.error()) << "\n";
    return false;
  }
  const std::string latest = strip_control_sequences(info->latest);
  out << "Available: " << latest << "\n";
  if (!info->newer) {
    out << "\nYou are on the current version.\n";
    return true;
  }
  if (!info->archive_listed) {
    out << "\nVersion " << latest << " has not been published for " << host::kReleasePlatform << " yet.\n";
    return true;
  }
  if (check_only) {
    out << "\nRun `orvek-ziru update` to install it.\n";
    return true;
  }
  out << "\n" << std::flush;

  fsys::path program_dir;
  if (auto failure = install(info.value(), targets, out, program_dir)) {
    out.flush();
    err << "\nUpdate failed: " << failure->message << "\n";
    if (failure->unchanged) {
      err << "Your existing installation has not been changed.\n";
    } else {
      err << "Some programs could not be put back; the old copies are kept with \".old\" appended in "
          << strip_control_sequences(program_dir.string()) << ".\n";
    }
    return false;
  }
  update::record_installed_version(info->latest, targets.version_record.empty() ? update::installed_version_path()
                                                                                : targets.version_record);
  out << "\nUpdated to " << latest << " in " << strip_control_sequences(program_dir.string()) << ".\n"
      << "Restart any running Orvek Ziru windows to pick it up.\n";
  return true;
}

}  // namespace orvek::console
