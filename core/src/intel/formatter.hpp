#pragma once
// Reformats a text in memory with the formatter of its file's language
// (rustfmt, gofmt, black or prettier), fed through standard input.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orvek::intel {

struct FormatterCommand {
  std::string program;            // searched on PATH; also the name shown in messages
  std::vector<std::string> args;
};

inline constexpr std::chrono::seconds kFormatterTimeLimit{120};

std::optional<FormatterCommand> formatter_command(const std::filesystem::path& file);
bool has_formatter(const std::filesystem::path& file);

// The formatted text, or an error text for the user. Bounded by `limit` and
// stopped by `cancel`.
Result<std::string> format_source(const std::filesystem::path& file, std::string_view text,
                                  const std::atomic<bool>* cancel = nullptr,
                                  std::chrono::milliseconds limit = kFormatterTimeLimit);

}  // namespace orvek::intel
