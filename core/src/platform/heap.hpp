#pragma once
// How the process heap grows and shrinks.

#include <optional>
#include <string>
#include <string_view>

namespace orvek::platform {

// For a short-lived program that builds large in-memory tables (a project's
// symbol index holds hundreds of thousands of small strings, read on every
// core): grow each heap in large steps and keep freed memory rather than
// handing it back page by page. Growing in the allocator's default steps
// costs a system call and a round of page faults every few hundred
// kilobytes, which on a warm index dominated the run. Only touched pages
// count towards the resident size, so the peak memory does not grow.
void prefer_large_heap_steps();

// Backs the heap with transparent huge pages where the system grants them
// only on request. Reading a large project index touches a few hundred
// megabytes of fresh heap; with 4 KiB pages that is one page fault per page,
// which cost as much as the rest of the run. The C library asks for huge
// pages only when told so in its start-up settings (GLIBC_TUNABLES), so the
// program starts itself once more, in place (same process, same arguments),
// with that setting added. The started image puts the caller's settings back
// (`restore_heap_settings`), so nothing the program runs inherits them.
// Returns only when the program was not restarted: huge pages are always on
// or never available, the caller already chose a huge-page setting, or the
// restart failed (then everything is as before).
void prefer_huge_heap_pages(char** argv);

// In the restarted image: the environment as the caller gave it. A no-op in
// a program that was not restarted. `prefer_huge_heap_pages` calls it.
void restore_heap_settings();

// The setting text to start with, given the system's huge-page mode (the
// contents of /sys/kernel/mm/transparent_hugepage/enabled) and the caller's
// GLIBC_TUNABLES (none when unset); none when a restart would change
// nothing.
std::optional<std::string> huge_page_tunables(std::string_view thp_mode, const char* caller_tunables);

}  // namespace orvek::platform
