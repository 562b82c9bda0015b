#include "session/presence.hpp"

#include <memory>

#include "config/state_dir.hpp"

namespace orvek::session {

namespace {

constexpr const char* kPresenceFile = "session.lock";

}  // namespace

PresenceResult enter_folder(const std::filesystem::path& folder) {
  // Every open session holds a shared lock; only when none does can an
  // exclusive one be had, which is how a newcomer tells it is alone.
  PresenceResult out;
  auto dir = config::ensure_project_state_dir(folder);
  if (!dir) return out;
  // Opened without following a link: a state folder swapped for one after
  // it was made must not plant the lock file wherever it leads.
  const std::filesystem::path path = std::filesystem::path(config::kStateDirName) / kPresenceFile;
  auto alone = platform::FileLock::try_acquire_beneath(folder, path, platform::FileLock::Kind::Exclusive);
  if (!alone) return out;
  if (alone.value()) {
    platform::FileLock lock = std::move(*alone.value());
    if (lock.change_to(platform::FileLock::Kind::Shared)) {
      out.presence = std::make_shared<FolderPresence>(std::move(lock));
      return out;
    }
  }
  out.another_session = !alone.value().has_value();
  auto shared = platform::FileLock::try_acquire_beneath(folder, path, platform::FileLock::Kind::Shared);
  if (shared && shared.value()) out.presence = std::make_shared<FolderPresence>(std::move(*shared.value()));
  return out;
}

std::string another_session_text() {
  return "another Orvek Ziru session is working in this folder — what both change in it can cross";
}

}  // namespace orvek::session
