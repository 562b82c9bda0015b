#include "process/process_registry.hpp"

#include <cerrno>
#include <random>
#include <system_error>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "config/state_dir.hpp"
#include "config/state_files.hpp"
#include "platform/file_lock.hpp"
#include "platform/process_tree.hpp"

namespace orvek::process {
namespace {

constexpr const char* kRegistryFile = "processes.json";

Result<TrackedProcess> decode_entry(const Json& value) {
  auto rec = json::Record::open_struct(value, "TrackedProcess", {"pid", "command", "started", "log", "process_start", "token"});
  if (!rec) return std::move(rec).take_error();
  TrackedProcess p;
  auto pid = rec->require("pid");
  if (!pid) return std::move(pid).take_error();
  auto pid_value = json::as_u32(*pid.value());
  if (!pid_value) return std::move(pid_value).take_error();
  p.pid = pid_value.value();
  for (auto [field, target] : {std::pair{"command", &p.command}, {"started", &p.started}, {"log", &p.log}}) {
    auto text = rec->string(field);
    if (!text) return std::move(text).take_error();
    *target = std::move(text).value();
  }
  if (const Json* start = rec->find("process_start"); start != nullptr && !start->is_null()) {
    auto ticks = json::as_u64(*start);
    if (!ticks) return std::move(ticks).take_error();
    p.process_start = ticks.value();
  }
  if (const Json* token = rec->find("token"); token != nullptr && !token->is_null()) {
    auto text = rec->string("token");
    if (!text) return std::move(text).take_error();
    p.token = std::move(text).value();
  }
  return p;
}

constexpr std::size_t kTokenDigits = 32;

bool well_formed_token(std::string_view token) {
  if (token.size() != kTokenDigits) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string new_app_token() {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(kTokenDigits);
  while (token.size() < kTokenDigits) {
    std::uint32_t bits = random();
    for (int i = 0; i < 8; ++i, bits >>= 4) token += kDigits[bits & 0xF];
  }
  return token;
}

std::filesystem::path registry_path(const std::filesystem::path& project_root) {
  return config::project_state_dir(project_root) / kRegistryFile;
}

Result<std::vector<TrackedProcess>> decode_processes(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  const Json& root = parsed.value();
  if (!root.is_array()) return json::invalid_type(root, "a sequence");
  std::vector<TrackedProcess> list;
  list.reserve(root.size());
  for (const Json& item : root) {
    auto entry = decode_entry(item);
    if (!entry) return std::move(entry).take_error();
    list.push_back(std::move(entry).value());
  }
  return list;
}

std::string encode_processes(const std::vector<TrackedProcess>& list) {
  Json root = Json::array();
  for (const auto& p : list) {
    Json o = Json::object();
    o["pid"] = p.pid;
    o["command"] = p.command;
    o["started"] = p.started;
    o["log"] = p.log;
    if (p.process_start) o["process_start"] = *p.process_start;
    if (!p.token.empty()) o["token"] = p.token;
    root.push_back(std::move(o));
  }
  return json::pretty(root);
}

std::vector<TrackedProcess> load_processes(const std::filesystem::path& project_root) {
  // A registry that cannot be read is moved aside by the read, which tells the user.
  if (config::state_dir_refusal(project_root)) return {};
  auto text = config::read_state_file(project_root, kRegistryFile, config::kSmallRecordLimit);
  if (!text || !text.value()) return {};
  auto list = decode_processes(*text.value());
  if (!list) return {};
  return std::move(list).value();
}

namespace {

// The caller holds the registry's lock, or does not need it.
void write_processes(const std::filesystem::path& project_root, const std::vector<TrackedProcess>& list) {
  // Keep what we could not read for the user: one that is not a registry is
  // moved aside, and one that cannot be read now, or could not be when it
  // was loaded, is not written over.
  if (!config::guard_state_file_before_save(project_root, kRegistryFile, config::kSmallRecordLimit,
                                            [](std::string_view text) { return decode_processes(text).ok(); }))
    return;
  (void)config::write_state_file(project_root, kRegistryFile, encode_processes(list));
}

// The registry's lock, taken only in a state folder that is a real one: a
// folder that is a link is not written at all, not even a lock file.
Result<platform::FileLock> lock_registry(const std::filesystem::path& project_root) {
  if (auto dir = config::ensure_project_state_dir(project_root); !dir) return std::move(dir).take_error();
  return config::lock_state_file(project_root, kRegistryFile);
}

}  // namespace

void save_processes(const std::filesystem::path& project_root, const std::vector<TrackedProcess>& list) {
  auto lock = lock_registry(project_root);
  if (!lock) return;
  write_processes(project_root, list);
}

std::vector<TrackedProcess> update_processes(const std::filesystem::path& project_root,
                                             const std::function<void(std::vector<TrackedProcess>&)>& change) {
  auto lock = lock_registry(project_root);
  std::vector<TrackedProcess> list = load_processes(project_root);
  change(list);
  // Without the lock the change is not written: a blind write could drop
  // another session's entries.
  if (lock) write_processes(project_root, list);
  return list;
}

Proof prove_tracked(const TrackedProcess& entry) {
  const auto pid = static_cast<pid_t>(entry.pid);
  if (entry.pid == 0 || pid <= 0 || !platform::is_process_alive(pid)) return Proof::Gone;
  // Without the recorded start nothing tells a later process with the pid
  // from the one recorded; without the token nothing ties either to us.
  if (!entry.process_start || !well_formed_token(entry.token)) return Proof::NotOurs;
  const auto now = platform::process_start_ticks(pid);
  if (!now || *now != *entry.process_start) return Proof::Gone;
  if (!platform::process_environment_holds(pid, kAppTokenVariable, entry.token)) {
    // A process on its way out has let go of its environment before it
    // becomes a zombie: the one recorded has ended, it is not someone else's.
    const bool ended = platform::is_process_exiting(pid) || platform::process_start_ticks(pid) != entry.process_start;
    return ended ? Proof::Gone : Proof::NotOurs;
  }
  // The pid may have ended and been handed out again while we read.
  return platform::process_start_ticks(pid) == entry.process_start ? Proof::Ours : Proof::Gone;
}

bool is_tracked_alive(const TrackedProcess& entry) { return prove_tracked(entry) == Proof::Ours; }

bool is_own_entry(const std::filesystem::path& project_root, const TrackedProcess& entry) {
  if (!entry.process_start || !well_formed_token(entry.token)) return false;
  const std::filesystem::path log(entry.log);
  if (!log.is_absolute()) return false;
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(project_root, ec), ec);
  if (ec) return false;
  // The folder as named under the real root, not followed: a state folder or
  // logs folder that is itself a link leads elsewhere.
  const std::filesystem::path logs = config::project_state_dir(root) / "logs";
  const std::filesystem::path real_log = std::filesystem::weakly_canonical(log, ec);
  if (ec) return false;
  if (real_log == logs || !fs::path_is_within(real_log, logs)) return false;
  return prove_tracked(entry) != Proof::NotOurs;
}

OwnProcesses load_own_processes(const std::filesystem::path& project_root) {
  OwnProcesses out;
  for (TrackedProcess& entry : load_processes(project_root)) {
    if (is_own_entry(project_root, entry)) {
      out.list.push_back(std::move(entry));
    } else {
      ++out.ignored;
    }
  }
  return out;
}

}  // namespace orvek::process
