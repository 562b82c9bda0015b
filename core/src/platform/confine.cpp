#include "platform/confine.hpp"

#include <elf.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/fs.hpp"

namespace orvek::platform {
namespace {

// The system headers of the oldest system we build on know only the first
// version's rights; the later ones are the kernel's fixed numbers.
constexpr std::uint64_t kTruncate = 1ULL << 14;        // version 3
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;       // version 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;    // version 4
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;  // version 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;        // version 6

// The ruleset's attributes as the newest kernels take them; the size given
// tells an older kernel which fields it is asked to read.
struct RulesetAttributes {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};

constexpr std::uint64_t kChangeRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                        LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                        LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
                                        LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_SYM;
// Device nodes are made nowhere: nothing confined has a reason to.
constexpr std::uint64_t kDeviceRights = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
// The rights a rule on a single file (not a folder) may carry.
constexpr std::uint64_t kFileRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | kTruncate;

std::atomic<bool> pretending_none{false};

int landlock_version(int& error) {
  const long v = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  error = v < 0 ? errno : 0;
  return v < 0 ? 0 : static_cast<int>(v);
}

// The rights a ruleset of this version handles, and so forbids where no rule
// allows them.
RulesetAttributes handled(int abi) {
  RulesetAttributes attributes;
  attributes.handled_access_fs = LANDLOCK_ACCESS_FS_EXECUTE | kChangeRights | kDeviceRights;
  if (abi >= 2) attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) attributes.handled_access_fs |= kTruncate;
  if (abi >= 4) attributes.handled_access_net = kNetBindTcp | kNetConnectTcp;
  if (abi >= 6) attributes.scoped = kScopeAbstractUnix | kScopeSignal;
  return attributes;
}

std::size_t attributes_size(int abi) {
  if (abi >= 6) return sizeof(RulesetAttributes);
  if (abi >= 4) return 2 * sizeof(std::uint64_t);
  return sizeof(std::uint64_t);
}

Result<int> create_ruleset(int abi) {
  const RulesetAttributes attributes = handled(abi);
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attributes, attributes_size(abi), 0U);
  if (fd < 0) return make_error("the kernel rule could not be made: " + fs::os_error_text(errno));
  return static_cast<int>(fd);
}

// Allows `rights` (less those a single file cannot carry, for a file)
// beneath `path`. A path that does not exist is left out: what it would
// have allowed stays forbidden.
Status add_rule(int ruleset, const std::filesystem::path& path, std::uint64_t rights, std::uint64_t handled_fs) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return make_error(path.string() + ": " + fs::os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return make_error(path.string() + ": " + fs::os_error_text(e));
  }
  rights &= handled_fs;
  if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
  if (rights == 0) {
    ::close(fd);
    return {};
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  const long r = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U);
  const int e = errno;
  ::close(fd);
  if (r != 0) return make_error(path.string() + ": the kernel rule could not name it: " + fs::os_error_text(e));
  return {};
}

std::string why_unavailable(int error) {
  switch (error) {
    case ENOSYS:
      return "this kernel offers no Landlock (it is older than Linux 5.13, built without it, or a container "
             "hides it)";
    case EOPNOTSUPP:
      return "Landlock is built into this kernel but was not turned on at boot";
    default:
      return "the system refused Landlock (" + fs::os_error_text(error) + ")";
  }
}

ConfinementSupport probe() {
  ConfinementSupport support;
  int error = 0;
  const int abi = landlock_version(error);
  if (abi <= 0) {
    support.why_not = why_unavailable(error == 0 ? ENOSYS : error);
    return support;
  }
  // Made and applied once, on a thread of its own that ends right after,
  // so a filter that allows the one call but not the other is found here
  // rather than at every command.
  auto ruleset = create_ruleset(abi);
  if (!ruleset) {
    support.why_not = ruleset.error();
    return support;
  }
  int applied = 0;
  std::thread([&applied, fd = ruleset.value()] { applied = apply_ruleset(fd); }).join();
  ::close(ruleset.value());
  if (applied != 0) {
    support.why_not = why_unavailable(applied);
    return support;
  }
  support.abi = abi;
  support.holds_network = abi >= 4;
  return support;
}

template <class Header, class ProgramHeader>
std::optional<std::string> interpreter_of(int fd) {
  Header header{};
  if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > 256) return std::nullopt;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ProgramHeader entry{};
    const auto at = static_cast<off_t>(header.e_phoff + i * sizeof(ProgramHeader));
    if (::pread(fd, &entry, sizeof entry, at) != static_cast<ssize_t>(sizeof entry)) return std::nullopt;
    if (entry.p_type != PT_INTERP) continue;
    if (entry.p_filesz == 0 || entry.p_filesz > 4096) return std::nullopt;
    std::string name(static_cast<std::size_t>(entry.p_filesz), '\0');
    if (::pread(fd, name.data(), name.size(), static_cast<off_t>(entry.p_offset)) !=
        static_cast<ssize_t>(name.size())) {
      return std::nullopt;
    }
    name.resize(std::strlen(name.c_str()));
    return name;
  }
  return std::nullopt;
}

}  // namespace

ConfinementSupport confinement_support() {
  static const ConfinementSupport probed = probe();
  if (pretending_none.load()) {
    return {0, false, "Landlock is turned off for this test"};
  }
  return probed;
}

Result<int> make_ruleset(const Confinement& rule) {
  const ConfinementSupport support = confinement_support();
  if (support.abi <= 0) return make_error("the kernel rule cannot be applied: " + support.why_not);
  auto ruleset = create_ruleset(support.abi);
  if (!ruleset) return ruleset;
  const std::uint64_t handled_fs = handled(support.abi).handled_access_fs;
  const std::uint64_t change = (kChangeRights | LANDLOCK_ACCESS_FS_REFER | kTruncate);
  const auto add_all = [&](const std::vector<std::filesystem::path>& paths, std::uint64_t rights) -> Status {
    for (const auto& path : paths) {
      if (auto added = add_rule(ruleset.value(), path, rights, handled_fs); !added) return added;
    }
    return {};
  };
  Status added = add_all(rule.may_execute, LANDLOCK_ACCESS_FS_EXECUTE);
  if (added) added = add_all(rule.may_change, change);
  if (added) added = add_all(rule.may_write, LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate);
  if (!added) {
    ::close(ruleset.value());
    return make_error(added.error());
  }
  return ruleset;
}

int apply_ruleset(int ruleset_fd) noexcept {
  // The kernel takes a rule from a program that cannot gain privileges on
  // exec (a set-user-id program would otherwise run under a rule it did not
  // expect).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, ruleset_fd, 0U) != 0) return errno;
  return 0;
}

std::optional<std::filesystem::path> program_interpreter(const std::filesystem::path& elf) {
  const int fd = ::open(elf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char ident[EI_NIDENT] = {};
  std::optional<std::string> name;
  if (::pread(fd, ident, sizeof ident, 0) == static_cast<ssize_t>(sizeof ident) &&
      std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
    if (ident[EI_CLASS] == ELFCLASS64) name = interpreter_of<Elf64_Ehdr, Elf64_Phdr>(fd);
    if (ident[EI_CLASS] == ELFCLASS32) name = interpreter_of<Elf32_Ehdr, Elf32_Phdr>(fd);
  }
  ::close(fd);
  if (!name || name->empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(*name, ec);
  if (ec) return std::nullopt;
  return resolved;
}

namespace testing {
void pretend_no_confinement(bool on) { pretending_none.store(on); }
}  // namespace testing

}  // namespace orvek::platform
