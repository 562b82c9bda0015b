/*
 * Keeps one constant table of words per system and returns references to them, which stay valid
 * for the whole run. The tables are filled by position, so their entries must follow the field
 * order of OsWords.
 */
#include "platform/os_words.hpp"

namespace orvek::platform {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
// Chosen by the compiler's target macros and used in the Linux table only; the Windows table
// states its architecture itself.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "x86";
#elif defined(__arm__)
constexpr const char* kArch = "arm";
#elif defined(__riscv)
constexpr const char* kArch = "riscv64";
#else
constexpr const char* kArch = "unknown";
#endif

constexpr OsWords kLinux{
    "Linux", "sh", "ls -la && cat README.md", "apt-get", ":", "", "xdg-open",
    kArch,   "sh", "an",                      "mail app",
    "apt-get install poppler-utils",
    "apt-get install ffmpeg",
};

constexpr OsWords kWindows{
    "Windows", "powershell", "Get-ChildItem; Get-Content README.md", "winget", ";", ".exe", "start",
    "x86_64",  "PowerShell", "a",                                    "Outlook",
    "winget install --id oschwartz10612.Poppler",
    "winget install --id Gyan.FFmpeg",
};

}  // namespace

const OsWords& os_words() { return kLinux; }

const OsWords& os_words_for(Os os) { return os == Os::Windows ? kWindows : kLinux; }

}  // namespace orvek::platform
