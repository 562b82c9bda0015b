#pragma once
// How the process heap grows and shrinks.

namespace orvek::platform {

// For a short-lived program that builds large in-memory tables (a project's
// symbol index holds hundreds of thousands of small strings, read on every
// core): grow each heap in large steps and keep freed memory rather than
// handing it back page by page. Growing in the allocator's default steps
// costs a system call and a round of page faults every few hundred
// kilobytes, which on a warm index dominated the run. Only touched pages
// count towards the resident size, so the peak memory does not grow.
void prefer_large_heap_steps();

}  // namespace orvek::platform
