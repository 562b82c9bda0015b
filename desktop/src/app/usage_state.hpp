#pragma once
// The Usage screen: the project's usage log as last read, and the read in
// progress.
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "provider/usage_log.hpp"

namespace orvek::desktop {

// The project's usage log as read for `root`.
struct UsageLoaded {
  std::string root;
  std::vector<provider::UsageRecord> records;
};

struct UsageState {
  std::vector<provider::UsageRecord> records;
  // The log read off the window's thread; a newer read replaces an older one.
  std::optional<Receiver<UsageLoaded>> rx;
};

}  // namespace orvek::desktop
