#include "platform/heap.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orvek::platform {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kHugeHeap = "glibc.malloc.hugetlb=1";
// Set only between the restart and `restore_heap_settings`: "1" when the
// caller had no GLIBC_TUNABLES, "=" followed by the caller's value otherwise.
constexpr const char* kRestarted = "ORVEK_ZIRU_HEAP_RESTART";

std::string read_thp_mode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

void prefer_large_heap_steps() {
  constexpr int kStep = 64 << 20;
  (void)::mallopt(M_TOP_PAD, kStep);
  (void)::mallopt(M_TRIM_THRESHOLD, 4 * kStep);
}

std::optional<std::string> huge_page_tunables(std::string_view thp_mode, const char* caller_tunables) {
  // "[always]" already gives huge pages, "[never]" (or no such file) refuses
  // them; only "[madvise]" waits for the allocator to ask.
  if (thp_mode.find("[madvise]") == std::string_view::npos) return std::nullopt;
  if (caller_tunables == nullptr || *caller_tunables == '\0') return std::string(kHugeHeap);
  const std::string_view caller(caller_tunables);
  // The caller's own choice, either way, stands.
  if (caller.find("glibc.malloc.hugetlb") != std::string_view::npos) return std::nullopt;
  return std::string(caller) + ":" + std::string(kHugeHeap);
}

void restore_heap_settings() {
  const char* marker = std::getenv(kRestarted);
  if (marker == nullptr) return;
  const std::string saved(marker);
  if (!saved.empty() && saved[0] == '=') {
    ::setenv(kTunables, saved.c_str() + 1, 1);
  } else {
    ::unsetenv(kTunables);
  }
  ::unsetenv(kRestarted);
}

void prefer_huge_heap_pages(char** argv) {
  if (std::getenv(kRestarted) != nullptr) {
    restore_heap_settings();
    return;
  }
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* caller = std::getenv(kTunables);
  const std::optional<std::string> tunables = huge_page_tunables(read_thp_mode(), caller);
  if (!tunables) return;
  const std::string marker = caller == nullptr ? std::string("1") : "=" + std::string(caller);
  if (::setenv(kRestarted, marker.c_str(), 1) != 0) return;
  if (::setenv(kTunables, tunables->c_str(), 1) == 0) {
    ::execv("/proc/self/exe", argv);
  }
  // Not restarted: carry on as we are.
  restore_heap_settings();
}

}  // namespace orvek::platform
