#include "context_cmd.hpp"

#include <limits>

namespace orvek::console {

std::optional<std::uint64_t> parse_budget_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

ContextArgs parse_context_args(const std::vector<std::string>& args) {
  ContextArgs out;
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    const bool has_next = i + 1 < n;
    if (a == "-b" || a == "--budget") {
      if (has_next) {
        if (auto b = parse_budget_number(args[++i])) out.budget = *b;
      }
    } else if (a.starts_with("--budget=")) {
      if (auto b = parse_budget_number(std::string_view(a).substr(9))) out.budget = *b;
    } else if (a == "-q" || a == "--query") {
      if (has_next)
        out.query = args[++i];
      else
        out.query.reset();
    } else if (a.starts_with("--query=")) {
      out.query = a.substr(8);
    } else if (a == "--prompt") {
      out.prompt = true;
    } else if (a == "--format") {
      out.prompt = has_next && args[++i] == "prompt";
    } else if (a == "--format=prompt") {
      out.prompt = true;
    } else if (a == "--format=summary") {
      out.prompt = false;
    } else if (!out.target) {
      out.target = a;
    }
  }
  if (out.budget == 0) out.budget = 1;
  return out;
}

void print_context_usage(std::ostream& err) {
  err << "Usage: orvek-ziru context <file> [--budget N] [--format summary|prompt]\n"
      << "       orvek-ziru context [path] --query \"...\"\n";
}

}  // namespace orvek::console
