/*
 * Answers one question about a codebase from the command line: the words are parsed, the files
 * that fit the budget are ranked and rendered into a prompt, and the prompt goes to the chosen
 * provider in a single request. The provider process and the index are started side by side and
 * meet again before the ranking. Results go to `out`, while notices, the header and the token line
 * go to `err`, so the answer can be piped on its own. Text from the question, the files or the
 * model is stripped of control sequences before it is printed.
 */
#include "ask_cmd.hpp"

#include <limits>
#include <thread>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "cli.hpp"
#include "config/project_config.hpp"
#include "intel/index_builder.hpp"
#include "one_shot_send.hpp"
#include "config/model_catalog.hpp"
#include "provider/request_body.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace stdfs = std::filesystem;

// Accepts decimal digits after at most one plus sign. Empty text, a lone "+", a minus sign, spaces
// and values beyond 64 bits all give nullopt.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. At the last digit of
    // 18446744073709551615 the value so far equals (max - 5) / 10 and passes; a final 6 lowers
    // that limit by one and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Cuts the text at each CRLF and puts the pair back itself, so the stripping never sees it; a
// carriage return or line feed on its own goes through strip_control_sequences like the rest.
std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const std::size_t at = text.find("\r\n");
    if (at == std::string_view::npos) break;
    out += strip_control_sequences(text.substr(0, at));
    out += "\r\n";
    text.remove_prefix(at + 2);
  }
  out += strip_control_sequences(text);
  return out;
}

// Words that are not shared options are offered to `own` first, and become positional when it is
// unset or returns false. `into` is const but its members refer to the caller's variables, so
// those must outlive the call.
std::vector<std::string> read_one_shot_options(const std::vector<std::string>& args, const OneShotOptions& into,
                                               const std::function<bool(const std::string& word)>& own) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (a == "--budget" || a == "-b" || a == "--max-tokens") {
      // The following word is consumed even when it is no valid count, so in `--budget x why` only
      // `why` is positional. A bad or absent value leaves the option unset, clearing an earlier
      // one too; otherwise the last use wins.
      std::optional<std::uint64_t> value = next ? parse_count(*next) : std::nullopt;
      (a == "--max-tokens" ? into.max_tokens : into.budget) = value;
      ++i;
    } else if (a == "--model") {
      into.model = next ? std::optional<std::string>(*next) : std::nullopt;
      ++i;
    } else if (a == "--dry-run") {
      into.dry_run = true;
    } else if (!own || !own(a)) {
      positional.push_back(a);
    }
  }
  return positional;
}

// The first positional is the question and the second the folder; later ones are ignored. Without
// a question there is nothing to ask, so the result is nullopt.
std::optional<AskArgs> parse_ask_args(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  AskArgs parsed;
  const std::vector<std::string> positional =
      read_one_shot_options(args, {parsed.budget, parsed.max_tokens, parsed.model, parsed.dry_run});
  if (positional.empty()) return std::nullopt;
  parsed.question = positional[0];
  if (positional.size() > 1) parsed.path = positional[1];
  return parsed;
}

std::string ask_user_prompt(std::string_view context, std::string_view question) {
  std::string prompt = "Here is relevant context from the codebase:\n\n";
  prompt += context;
  prompt += "\n---\n\nQuestion: ";
  prompt += question;
  prompt +=
      "\n\nAnswer using the context above and cite the file paths you rely on. If the context does not "
      "contain enough information to answer, say so explicitly rather than guessing.";
  return prompt;
}

std::string endpoint_place(std::string_view base_url) {
  if (config::is_managed_base(base_url)) return "the Orvek managed service";
  return std::string(base_url);
}

std::string ask_header(const provider::ProviderChoice& choice, const intel::ContextPack& pack) {
  return "Orvek Ziru ask — model " + config::model_display_name(choice.model) + " at " +
         endpoint_place(choice.base_url) + ", " + std::to_string(pack.included.size()) + " context files (~" +
         std::to_string(pack.used) + " tokens), seed: " + pack.target;
}

// Returns 0 for an answer or a dry run, and 1 when no provider could be chosen or the send gave no
// reply; folder, index and send errors are passed to the caller.
Result<int> ask_command(const AskArgs& args, std::ostream& out, std::ostream& err) {
  stdfs::path folder;
  if (args.path) {
    folder = *args.path;
  } else {
    auto here = current_folder();
    if (!here.ok()) return std::move(here).take_error();
    folder = here.value();
  }
  // An invalid file counts as none here: the answer does not depend on it.
  const config::Config cfg = config::config_or_default(config::load_project_config(folder));
  const std::optional<std::string> model = args.model ? args.model : cfg.defaults.model;
  // The command line comes before the project's defaults, and those before the built-in constant;
  // an explicit 0 is raised to 1. The token limit below follows the same order.
  std::uint64_t budget = args.budget.value_or(cfg.defaults.budget.value_or(kOneShotContextBudget));
  if (budget == 0) budget = 1;
  std::uint64_t max_tokens = args.max_tokens.value_or(cfg.defaults.max_tokens.value_or(kAskDefaultMaxTokens));
  if (max_tokens == 0) max_tokens = 1;

  // The provider is settled first so that curl can start at once and load
  // while the index is opened and the prompt made; it waits for the body on
  // a pipe. It is started from this thread, which outlives it (it dies with
  // its starter), while the index opens on another, so that not even its
  // start holds the index up.
  std::vector<std::string> held_notices;
  // A failed choice is not returned here: the prompt is still assembled, so that it can be printed
  // in place of an answer.
  auto choice = one_shot_provider_held(model, held_notices);
  // Only the files that fit become records; the rest of the index is read
  // where it lies.
  std::optional<Result<intel::ProjectIndex>> opened;
  std::thread opener([&] { opened = intel::open_project_index(folder); });
  std::optional<net::StartedFetch> started;
  if (choice.ok() && !args.dry_run) started = start_one_shot(choice.value());
  // `opened` is written by the other thread, so nothing may read it before this join.
  opener.join();
  Result<intel::ProjectIndex>& index = *opened;
  if (!index.ok()) return std::move(index).take_error();
  const intel::ContextPack pack =
      intel::rank_context_files(index.value().view(), args.question, budget, intel::PackDetail::IncludedOnly);
  if (pack.included.empty()) {
    err << "No relevant files matched \"" << strip_control_sequences(args.question)
        << "\" — answering without codebase context.\n";
  }
  const std::string context = intel::render_context_files(index.value().root, pack);
  std::string prompt = ask_user_prompt(context, args.question);

  print_held_notices(held_notices, err);
  if (!choice.ok()) {
    err << strip_control_sequences(choice.error()) << "\n"
        << "Printing the assembled prompt instead.\n";
    // Flushed before `out` is written, so the explanation comes ahead of the prompt when both
    // streams share a terminal.
    err.flush();
    out << terminal_safe(prompt) << "\n";
    // The prompt is printed for pasting elsewhere, but no question was answered.
    return 1;
  }
  err << strip_control_sequences(ask_header(choice.value(), pack)) << "\n";
  err.flush();

  const provider::ChatRequest request =
      one_shot_request(choice.value().model, std::string(kAskSystemPrompt), std::move(prompt), max_tokens);

  // Prints the request body as JSON after the same ranking and prompt building as a real run, but
  // without sending it; no fetch was started above either.
  if (args.dry_run) {
    out << terminal_safe(json::compact(provider::chat_request_body(choice.value().kind, request))) << "\n";
    return 0;
  }

  auto sent = send_one_shot(choice.value(), request, err, started ? &*started : nullptr);
  if (!sent.ok()) return std::move(sent).take_error();
  // A send can succeed as a call and still hold no reply, which ends with status 1 and nothing on
  // `out`.
  if (!sent.value()) return 1;
  const provider::ModelReply& reply = *sent.value();
  out << terminal_safe(utf8::trim(reply.text)) << "\n";
  out.flush();
  print_token_line(reply, err);
  return 0;
}

}  // namespace orvek::console
