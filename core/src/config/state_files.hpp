#pragma once
// The records kept in a project's state folder, written, appended to and
// removed beneath the project root: the state folder and every name in it
// are walked without following a link out, and a record's own name is never
// followed at all (a link a repository committed there is replaced or
// removed itself).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file_lock.hpp"

namespace orvek::config {

// `name` is a path below the state folder, such as "plan.json" or
// "sessions/abc.json". The folders on the way are made when missing.

// Replaces the record whole, atomically; with `mode` the file ends with
// exactly those bits, otherwise an existing record keeps its own. A record
// whose last read failed for a reason that may pass is not replaced.
Status write_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name,
                        std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Adds to the end of the record, made when missing; with `mode` it then has
// exactly those bits, otherwise a new one gets 0644 less the umask. A link
// as the record is refused, not followed.
Status append_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name,
                         std::string_view data, std::optional<unsigned> mode = std::nullopt);

// Removes the record (a link as itself); a missing record is fine. A
// removed record may be written again.
Status remove_state_file(const std::filesystem::path& project_root, const std::filesystem::path& name);

// The most each kind of record is read up to: a record past it is taken as
// unreadable rather than read into memory without end.
inline constexpr std::size_t kSmallRecordLimit = 4u << 20;         // plan, workspace, processes, memory
inline constexpr std::size_t kConversationLimit = 64u << 20;       // a stored conversation
inline constexpr std::size_t kLargeRecordLimit = 256u << 20;       // logs, notebooks, the index cache

// Reads the record whole, no link followed: neither the state folder nor
// the record may be one. Nothing when there is no record. What is plainly
// not a record (a link, a pipe, a device, a socket, a folder, more than
// `limit` bytes) is moved aside, the link itself renamed and what it leads
// to untouched, and the move is recorded for the user (fs::take_moved_aside);
// the error then says why and where it went. Any other failure (an I/O
// error, no permission, out of descriptors or memory) may pass: the record
// is left where it is, the user told the same way, and no save replaces it
// (write_state_file and the guard below refuse) until a read of it succeeds
// or it is removed. A state folder that is a link or no folder is the
// refusal of state_dir_refusal, and nothing is moved.
Result<std::optional<std::string>> read_state_file(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& name, std::size_t limit);

// The same for a record kept elsewhere: `relative` beneath `root`.
Result<std::optional<std::string>> read_stored_file_beneath(const std::filesystem::path& root,
                                                            const std::filesystem::path& relative,
                                                            std::size_t limit);

// Before a record is replaced: one that is plainly not a record, or whose
// text `readable` refuses, is moved aside (as above) so the write does not
// destroy it; a record of only JSON whitespace has nothing to lose. One that
// cannot be read now, or could not be at its last read, is not to be
// written over: the error says so, and the caller does not write.
Status guard_record_before_save(const std::filesystem::path& root, const std::filesystem::path& relative,
                                std::size_t limit, const std::function<bool(std::string_view)>& readable);
// The guard's refusal alone, for a save that reads the record again (to
// keep parts of it) before it writes: that read must not make what the
// program held in the record's place look like the record's own.
Status unread_record_refusal(const std::filesystem::path& root, const std::filesystem::path& relative);
Status guard_state_file_before_save(const std::filesystem::path& project_root, const std::filesystem::path& name,
                                    std::size_t limit, const std::function<bool(std::string_view)>& readable);

// Moves the record aside to "<name>.unreadable-<unix ms>", the entry itself
// renamed (a link stays a link), and records it for the user with `reason`.
Result<std::filesystem::path> move_state_file_aside(const std::filesystem::path& project_root,
                                                    const std::filesystem::path& name, std::string_view reason);

// Holds the lock guarding the record for a read-modify-write ("<name>.lock"
// in the state folder, opened without following a link), waiting up to ten
// seconds for another session to finish its own.
Result<platform::FileLock> lock_state_file(const std::filesystem::path& project_root,
                                           const std::filesystem::path& name);

}  // namespace orvek::config
