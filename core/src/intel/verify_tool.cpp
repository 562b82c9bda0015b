#include "intel/verify_tool.hpp"

#include <toml++/toml.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "protocol/output_cap.hpp"

namespace orvek::intel {

namespace {

constexpr std::string_view kNoSteps =
    "no verification commands were detected for this project (no build/test ladder found). Use "
    "run_command to build or test it directly.";

// Reads the list of steps out of a `verify` value given as a table or, by
// position, as an array whose first item is the list. Anything else: invalid.
std::optional<std::vector<std::string>> read_steps(const toml::node& verify) {
  const toml::node* steps = nullptr;
  if (const auto* table = verify.as_table()) {
    for (const auto& [key, value] : *table) {
      if (key.str() != "steps") return std::nullopt;  // unknown keys make the file invalid
    }
    steps = table->get("steps");
  } else if (const auto* array = verify.as_array()) {
    if (!array->empty()) steps = array->get(0);
  } else {
    return std::nullopt;
  }
  std::vector<std::string> out;
  if (!steps) return out;
  const auto* list = steps->as_array();
  if (!list) return std::nullopt;
  for (const auto& item : *list) {
    const auto* s = item.as_string();
    if (!s) return std::nullopt;
    out.push_back(s->get());
  }
  return out;
}

}  // namespace

std::vector<VerifyStep> steps_from_config(const std::vector<std::string>& commands) {
  std::vector<VerifyStep> steps;
  for (const std::string& command : commands) {
    std::string name;
    std::string_view rest = utf8::trim_start(command);
    std::size_t i = 0;
    while (i < rest.size()) {
      std::size_t length = 1;
      char32_t cp = utf8::decode_at(rest, i, &length);
      if (utf8::is_white_space(cp)) break;
      i += length == 0 ? 1 : length;
    }
    name = std::string(rest.substr(0, i));
    steps.push_back({name.empty() ? "step" : name, command});
  }
  return steps;
}

std::vector<std::string> configured_verify_steps(const std::filesystem::path& root) {
  for (const char* file : {"orvek-ziru.toml", ".orvek-ziru.toml"}) {
    auto text = fs::read_file(root / file);
    if (!text.ok()) continue;
#if TOML_EXCEPTIONS
    toml::table doc;
    try {
      doc = toml::parse(text.value());
    } catch (const toml::parse_error&) {
      return {};
    }
#else
    toml::parse_result parsed = toml::parse(text.value());
    if (!parsed) return {};
    toml::table doc = std::move(parsed).table();
#endif
    {
      for (const auto& [key, value] : doc) {
        if (key.str() != "defaults" && key.str() != "verify" && key.str() != "policy") return {};
      }
      const toml::node* verify = doc.get("verify");
      if (!verify) return {};
      return read_steps(*verify).value_or(std::vector<std::string>{});
    }
  }
  return {};
}

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel) {
  return run_verify_tool(root, cancel, default_profile_sources());
}

std::string run_verify_tool(const std::filesystem::path& root, const std::atomic<bool>& cancel,
                            const ProfileSources& sources, std::chrono::milliseconds step_limit) {
  auto profile = build_project_profile(root, sources);
  if (!profile.ok()) return "error: " + profile.error();

  std::vector<std::string> configured = configured_verify_steps(profile->root);
  std::vector<VerifyStep> steps =
      configured.empty() ? verification_ladder(profile->markers) : steps_from_config(configured);
  if (steps.empty()) return std::string(kNoSteps);

  VerificationRun run = run_verification_steps(profile->root, steps, cancel, step_limit);
  std::string report = "verification ";
  report += run.all_passed ? "PASSED" : "FAILED";
  report += '\n';
  for (const StepResult& r : run.results) {
    report += r.passed ? "[PASS] " : "[FAIL] ";
    report += r.command + " (" + std::to_string(r.duration_ms) + " ms)\n";
    if (!r.passed) {
      report += r.stderr_tail.empty() ? r.stdout_tail : r.stderr_tail;
      report += '\n';
    }
  }
  return tools::truncate_tool_output(report);
}

}  // namespace orvek::intel
