#pragma once
// A kernel rule (Landlock) a child program runs under from its first
// instruction: it may start only the programs named, change files only
// beneath the folders named, and open no network connection. Reads stay
// unrestricted. The rule is applied in the child between fork and exec, so it
// holds for everything the child starts in turn, whatever that child reads
// or is told to run.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orvek::platform {

struct Confinement {
  // Files, or folders whose files at any depth, that may be executed (the
  // program itself included); nothing else may be.
  std::vector<std::filesystem::path> may_execute;
  // Folders beneath which files may be written, made, removed, renamed and
  // truncated; nowhere else.
  std::vector<std::filesystem::path> may_change;
  // Single files that may be opened for writing (the null device, say).
  std::vector<std::filesystem::path> may_write;
  // Always, where the kernel can hold them: no TCP connect or bind, no
  // abstract unix socket or signal reaching outside the rule.
};

struct ConfinementSupport {
  int abi = 0;                 // the kernel's Landlock version; 0 when none
  bool holds_network = false;  // TCP connect and bind refused (version 4 on)
  std::string why_not;         // abi == 0: why, in plain words
};

// What this kernel offers, probed once per process (a thread applies a rule
// to itself, so a filter that lets the ruleset be made but not applied is
// seen too).
ConfinementSupport confinement_support();

// The program interpreter (the loader) an ELF program names, resolved to
// the file it is; none for a program that names none or is not ELF.
std::optional<std::filesystem::path> program_interpreter(const std::filesystem::path& elf);

// For the process launcher: the rule as a ruleset descriptor (close-on-exec),
// made before fork, and applying it in the forked child, where only system
// calls may run (0, or the errno of the step that failed).
Result<int> make_ruleset(const Confinement& rule);
int apply_ruleset(int ruleset_fd) noexcept;

namespace testing {
// While on, confinement_support() says the kernel offers none.
void pretend_no_confinement(bool on);
}  // namespace testing

}  // namespace orvek::platform
