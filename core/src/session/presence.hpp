#pragma once
// A session's mark in the folder it works in, so that a second session
// opening there learns another one is already working in it. The mark is a
// lock the system drops with the process, so a killed session leaves none.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_lock.hpp"

namespace orvek::session {

class FolderPresence {
 public:
  explicit FolderPresence(platform::FileLock lock) : lock_(std::move(lock)) {}

 private:
  platform::FileLock lock_;
};

struct PresenceResult {
  // None when the folder's state folder could not be made or locked: the
  // session works on, only unmarked.
  std::shared_ptr<FolderPresence> presence;
  bool another_session = false;
};

// Marks the folder as worked in by this session, telling whether another
// session had it marked already.
PresenceResult enter_folder(const std::filesystem::path& folder);

// The line telling the user about the other session.
std::string another_session_text();

}  // namespace orvek::session
