#include "platform/os_words.hpp"

namespace orvek::platform {

const OsWords& os_words() {
  static constexpr OsWords kLinux{
      "Linux", "sh", "ls -la && cat README.md", "apt-get", ":", "", "xdg-open",
  };
  return kLinux;
}

}  // namespace orvek::platform
