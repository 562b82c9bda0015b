#pragma once
// Files reached beneath a folder without ever leaving it, in one step with
// the reading or writing itself: each folder on the way is held open while
// the next is looked up, so a link swapped in meanwhile cannot redirect the
// write. Links that stay beneath the folder are followed (also absolute ones
// that point inside it); a link that leads out makes the call fail with
// EXDEV. The kernel's openat2 with RESOLVE_BENEATH does the walk where it
// can; otherwise the path is walked component by component with O_NOFOLLOW.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dir_reader.hpp"
#include "platform/file_read.hpp"

namespace orvek::platform {

// What a whole-file write does with a link standing under the file's name.
enum class LinkAtName {
  // A link to a file beneath the root is kept and its target replaced: a
  // project's own files, where a link is the user's choice.
  Follow,
  // The link itself is replaced and whatever it led to (outside, or another
  // file of the project) stays as it was: a file the program keeps in a
  // project (its state folder's records, a file it regenerates).
  Replace,
};

// Replaces `relative` (beneath `root`) whole with `data`, atomically: a
// temporary file in the same folder, then renameat. Missing folders on the
// way are created. A link under the name is treated as `at_name` says. With
// `mode` the file ends with exactly those bits; without, an existing file
// keeps its permission bits and a new one gets 0644 (less the umask). A
// folder under the name is EISDIR. Returns 0 or an errno value (EXDEV: the
// path leads out).
int write_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                       std::string_view data, LinkAtName at_name = LinkAtName::Follow,
                       std::optional<unsigned> mode = std::nullopt);

// Moves the file `from` (made elsewhere, possibly on another file system)
// to the new entry `relative` beneath `root`, creating missing folders on
// the way. Whatever already has that name (a file, a link anywhere) is
// neither replaced nor followed: EEXIST. Returns 0 or an errno value (EXDEV:
// the folders lead out of the root).
int move_new_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                          const std::filesystem::path& from);

// Reads `relative` beneath `root` whole into `out`. Returns 0 or an errno
// value; a pipe, device or socket is refused at once (fs::kNotRegularFile).
int read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, std::string& out);
// The same, bounded: a file of more than `max_bytes` is EFBIG and none of it
// is read.
int read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, std::string& out,
                      std::uint64_t max_bytes);
// Opens `relative` beneath `root` for reading under the same rules, for a
// caller that reads only part of it or reads it in pieces.
int open_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, FileStream& out);

// Stricter: no link at all on the way nor at the end, whatever it leads to
// (ELOOP), and never above the folder (EXDEV). For paths whose links were
// resolved already (a path checked in its canonical form, a folder met by a
// walk): a link met now was put there since, and is not followed. `folder`
// is an open folder (a DirReader's handle); `relative` empty or "." is the
// folder itself. Returns 0 or an errno value; a pipe, device or socket as
// the file is fs::kNotRegularFile, a folder EISDIR.
int open_file_below(int folder, std::string_view relative, FileStream& out);
int open_file_below(const std::filesystem::path& base, const std::filesystem::path& relative, FileStream& out);
// The same for a folder to list (a link as the folder: ELOOP or ENOTDIR).
int open_folder_below(int folder, std::string_view relative, DirReader& out);
int open_folder_below(const std::filesystem::path& base, const std::filesystem::path& relative, DirReader& out);

// `path` (absolute, or relative to the working folder like `root`) as a path
// below `root`, judged by its spelling only; nothing when it names the root
// itself or leads above it. The functions here then decide about links.
std::optional<std::filesystem::path> relative_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& path);

// The entry itself, a link not followed (lstat). Returns 0 or an errno value.
int status_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, struct stat& out);

// What the entry itself is (a link is a Symlink, whatever it leads to).
// Returns 0 or an errno value.
int kind_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, EntryKind& out);

// Makes the folder `relative` and any missing folder above it; an existing
// folder is fine, anything else there is ENOTDIR. Returns 0 or an errno value.
int create_folders_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// Makes the new folder (mode 0777 less the umask) or the new empty file
// (`mode` less the umask) `relative`, creating missing folders above it.
// Whatever already has the name, a link anywhere included, is neither
// replaced nor followed: EEXIST.
int create_new_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);
int create_new_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                            unsigned mode = 0666);

// Makes the new link `relative` leading to `target` (as written, not judged:
// the functions here never follow it out). EEXIST when the name is taken.
int create_link_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                        const std::filesystem::path& target);

// What the link `relative` leads to, as written. Returns 0 or an errno value
// (EINVAL when the entry is no link).
int read_link_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, std::string& out);

// Removes the entry `relative`: a file, a link itself (never what it leads
// to), or a folder with everything in it. Links met inside the folder are
// removed as links; nothing outside the root is touched. Returns 0 or an
// errno value (ENOENT when there is no such entry).
int remove_beneath(const std::filesystem::path& root, const std::filesystem::path& relative);

// Renames the entry `from` to `to`, both beneath `root`; a link at either
// end is renamed or replaced itself, never followed. Without `replace` an
// entry already named `to` is kept: EEXIST. Returns 0 or an errno value.
int rename_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                   const std::filesystem::path& to, bool replace = false);

// Adds `data` to the end of the regular file `relative`, made when missing
// along with the folders above it: with `mode` the file then has exactly
// those bits, also when it was there with wider ones (a private log);
// without, a new file gets 0644 less the umask. A link as the file is not
// followed (ELOOP); a pipe, device or socket is refused at once
// (fs::kNotRegularFile).
int append_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                        std::string_view data, std::optional<unsigned> mode = std::nullopt);

// A file written bit by bit that replaces its entry in one step when done,
// for writers that cannot hold the whole content at once. Until commit()
// the content is in a work file beside the entry; a writer dropped without
// commit() removes it, and the entry stays as it was.
class BeneathWriter {
 public:
  BeneathWriter() = default;
  BeneathWriter(BeneathWriter&& other) noexcept;
  BeneathWriter& operator=(BeneathWriter&& other) noexcept;
  BeneathWriter(const BeneathWriter&) = delete;
  BeneathWriter& operator=(const BeneathWriter&) = delete;
  ~BeneathWriter();

  // The open work file, for write(2) and friends (-1 when not open).
  int fd() const { return fd_; }
  // Writes all of `data`; 0 or an errno value.
  int write(std::string_view data);
  // Flushes the work file to disk and puts it in the entry's place. Returns
  // 0 or an errno value; either way the writer is closed afterwards.
  int commit();
  // Drops the work file; the entry stays as it was.
  void discard();

 private:
  friend int open_writer_beneath(const std::filesystem::path&, const std::filesystem::path&, BeneathWriter&,
                                 LinkAtName, std::optional<unsigned>);
  int dir_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string tmp_;
};

// Opens `relative` beneath `root` for writing from the start, under the same
// rules as write_file_beneath (missing folders made, a link under the name
// treated as `at_name` says, permission bits kept or set to `mode`). Returns
// 0 or an errno value; on success `out` holds the open writer.
int open_writer_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                        BeneathWriter& out, LinkAtName at_name = LinkAtName::Follow,
                        std::optional<unsigned> mode = std::nullopt);

// Opens the folder `relative` beneath `root` (empty or "." for the root
// itself) for listing. A link as the folder is not followed: ENOTDIR, also
// for a link to a folder. Returns 0 or an errno value.
int open_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, DirReader& out);

// The same for a folder the user may have made a link to another folder of
// the project: a link as the folder (or on the way) counts as the folder it
// leads to, as long as that lies beneath `root`. EXDEV when a link leads
// out, ENOENT when one leads nowhere, ENOTDIR when the end is no folder; a
// link to the root itself opens the root.
int open_linked_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                               DirReader& out);

// Where that folder really is: its path below `root` with every link on the
// way resolved (empty for the root itself), for handing to a program that
// opens it by name. Errors as above.
int linked_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                          std::filesystem::path& real);

// Copies the regular file `from` to the new entry `to`, both beneath `root`,
// with `from`'s permission bits. The holes of a sparse file stay holes. A
// copy whose data is more than the free space there is refused before a
// byte is written (ENOSPC). `from` as a link is not followed (ELOOP, so the
// caller can copy the link itself) unless `follow_link`: then the file it
// leads to is copied, as long as it lies beneath `root` (EXDEV when it leads
// out, ENOENT when it leads nowhere, EISDIR to a folder). A pipe, device or
// socket is refused at once (fs::kNotRegularFile); `to` already taken is
// EEXIST. A failed copy leaves no part of `to` behind.
int copy_file_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                      const std::filesystem::path& to, bool follow_link = false);

// The bytes a copy of the regular file `relative` would take on disk (its
// data, not its holes), and the free space in the folder holding it, for a
// caller that asks before a large copy; `follow_link` as for
// copy_file_beneath. Returns 0 or an errno value.
int copy_cost_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::uint64_t& data_bytes, std::uint64_t& free_bytes, bool follow_link = false);

// The program's own records in a project (its state folder): unlike the
// functions above, no link is followed anywhere, neither on the way nor as
// the entry itself, even one that stays beneath the root. A link on the way
// fails with ELOOP or ENOTDIR, a link as the entry with ELOOP.

// Opens `relative` with `flags` (O_NOFOLLOW and O_CLOEXEC are added; with
// O_CREAT the new file gets `mode` less the umask). Missing folders on the
// way are not made. Returns 0 and the descriptor in `fd`, or an errno value.
int open_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, int flags,
                          unsigned mode, int& fd);

// Reads the regular file `relative` whole, when it holds at most `limit`
// bytes (EFBIG otherwise). A pipe, device or socket is refused at once
// (fs::kNotRegularFile), a folder with EISDIR. Returns 0 or an errno value.
int read_file_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                               std::size_t limit, std::string& out);

// Makes the folder `relative` and the missing ones above it (mkdirat, each
// looked at without following a link); with `mode` the last one then has
// exactly those bits. Anything but a folder on the way, a link to a folder
// included, is ENOTDIR. Returns 0 or an errno value.
int create_folders_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                    std::optional<unsigned> mode = std::nullopt);

// Opens the lock file `relative` for an advisory lock, made (0600) when
// missing; a folder of that name is opened itself. Returns 0 and the
// descriptor in `fd`, or an errno value.
int open_lock_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& relative, int& fd);

// Renames the entry `from` to the free name `to` (EEXIST when taken); a link
// is renamed itself. Returns 0 or an errno value.
int rename_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                            const std::filesystem::path& to);

// Reads the last `max_bytes` of the regular file `relative` (no link
// followed, as above) into `out`, and its whole size into `total`. A pipe,
// device or socket is refused at once (fs::kNotRegularFile).
int read_tail_nofollow_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                               std::size_t max_bytes, std::string& out, std::uint64_t& total);

}  // namespace orvek::platform
