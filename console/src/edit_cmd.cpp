/*
 * Turns a file and an instruction into one model request, reads the new file text out of the reply
 * and prints the difference as a unified diff. edit_command drives it: it reads the file, opens
 * the project index, gathers related files as context, settles the limits, picks the provider and
 * sends the prompt. The reply is split into lines and searched for fence lines, which yields both
 * the proposed text and whether its block was closed. Nothing is written here; with apply set, a
 * complete proposal is passed on as a plan to apply_edit, which uses the same reply and prompt
 * helpers for its repairs.
 */
#include "edit_cmd.hpp"

#include <filesystem>
#include <system_error>

#include "ask_cmd.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "config/project_config.hpp"
#include "edit_apply.hpp"
#include "inspect_cmd.hpp"
#include "intel/file_context.hpp"
#include "intel/index_builder.hpp"
#include "one_shot_send.hpp"
#include "config/model_catalog.hpp"
#include "provider/request_body.hpp"
#include "terminal.hpp"
#include "unified_diff.hpp"

namespace orvek::console {

namespace stdfs = std::filesystem;

std::optional<EditArgs> parse_edit_args(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  EditArgs parsed;
  // Handles the options that only this command has. Returning false leaves the argument to
  // read_one_shot_options.
  const auto own = [&](const std::string& a) {
    if (a == "--apply") {
      parsed.apply = true;
    } else if (a == "--verify") {
      parsed.verify = true;
    } else if (a == "--revert-on-fail") {
      parsed.revert_on_fail = true;
    } else if (a == "--repair") {
      parsed.repair = kDefaultRepairAttempts;
    } else if (a.starts_with("--repair=")) {
      // The 9 skips "--repair=". A count that cannot be parsed falls back to the default of 2
      // instead of being a usage error.
      parsed.repair = parse_count(std::string_view(a).substr(9)).value_or(kDefaultRepairAttempts);
    } else {
      return false;
    }
    return true;
  };
  const std::vector<std::string> positional =
      read_one_shot_options(args, {parsed.budget, parsed.max_tokens, parsed.model, parsed.dry_run}, own);
  // Positional arguments after the second are ignored, so an instruction of several words has to
  // be quoted.
  if (positional.size() < 2) return std::nullopt;
  parsed.file = positional[0];
  parsed.instruction = positional[1];
  // Asking for repairs implies writing and verifying, as there is nothing to repair otherwise.
  // "--repair=0" leaves both flags as they were given.
  if (parsed.repair != 0) {
    parsed.apply = true;
    parsed.verify = true;
  }
  return parsed;
}

// The last dot decides: "src/app.test.tsx" gives "tsx" and so "typescript". A name without a dot,
// or with its only dot in front such as ".py", gets no tag. The results are literals, so they
// outlive the local `name`.
std::string_view target_fence_tag(std::string_view path) {
  const std::string name = stdfs::path(std::string(path)).filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext == "rs") return "rust";
  if (ext == "ts" || ext == "tsx" || ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") return "typescript";
  if (ext == "py" || ext == "pyw") return "python";
  return "";
}

namespace {

// The lines are views into `reply`, which must outlive them. A "\r" before the line break is
// dropped, and text ending in a line break yields a last empty line: "a\r\nb\n" gives "a", "b" and
// "".
std::vector<std::string_view> reply_lines(std::string_view reply) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t nl = reply.find('\n');
    std::string_view line = reply.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    reply.remove_prefix(nl + 1);
  }
  return lines;
}

// Indented fences count, and so do those with a language tag, such as "```python".
bool is_fence(std::string_view line) { return utf8::trim_start(line).starts_with("```"); }

// The positions of the opening fence and of the closing one (none when the
// block runs to the end of the reply).
struct Fences {
  std::optional<std::size_t> open;
  std::optional<std::size_t> close;
};

// The first fence line opens the block and the next one closes it; the search stops there, so
// later blocks in the reply are ignored.
Fences find_fences(const std::vector<std::string_view>& lines) {
  Fences f;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!is_fence(lines[i])) continue;
    if (!f.open) {
      f.open = i;
    } else {
      f.close = i;
      break;
    }
  }
  return f;
}

}  // namespace

std::string extract_ziru_block(std::string_view reply) {
  const std::vector<std::string_view> lines = reply_lines(reply);
  const Fences f = find_fences(lines);
  if (!f.open) return std::string(utf8::trim(reply)) + "\n";
  const std::size_t end = f.close.value_or(lines.size());
  std::string block;
  for (std::size_t i = *f.open + 1; i < end; ++i) {
    if (i > *f.open + 1) block += '\n';
    block += lines[i];
  }
  if (!block.empty()) block += '\n';
  return block;
}

bool has_complete_ziru_block(std::string_view reply) { return find_fences(reply_lines(reply)).close.has_value(); }

std::string target_file_block(std::string_view path, std::string_view tag, std::string_view contents) {
  std::string block = "TARGET FILE: ";
  block += path;
  block += "\n```";
  block += tag;
  block += "\n";
  block += contents;
  // Without this line break the closing fence would be glued to the last line of a file that does
  // not end in one.
  if (contents.empty() || contents.back() != '\n') block += "\n";
  block += "```";
  return block;
}

std::string edit_user_prompt(std::string_view context, std::string_view path, std::string_view tag,
                             std::string_view contents, std::string_view instruction) {
  std::string prompt(context);
  prompt += "You are editing this file.\n\n";
  prompt += target_file_block(path, tag, contents);
  prompt += "\n\nINSTRUCTION: ";
  prompt += instruction;
  prompt += "\n\nReturn the COMPLETE updated contents of ";
  prompt += path;
  prompt += " in a single fenced code block, and nothing else. Preserve all unrelated code exactly.";
  return prompt;
}

namespace {

// The related files of the target, without the target itself (it has its own
// block), as prompt text; empty when the file is not indexed.
std::string related_context(const intel::ProjectIndex& index, std::string_view file, std::uint64_t budget) {
  const intel::IndexView& view = index.view();
  std::vector<std::string> relative;
  relative.reserve(view.file_count());
  for (std::size_t i = 0; i < view.file_count(); ++i) relative.emplace_back(view.path(i));
  // The typed name is matched to an indexed path, and that path is used from here on, as the pack
  // is built from the index's own spelling.
  const std::optional<std::size_t> match = find_indexed_file(relative, file);
  if (!match) return {};
  std::optional<intel::ContextPack> pack =
      intel::context_pack_for_file(view, relative[*match], budget, intel::PackDetail::IncludedOnly);
  if (!pack) return {};
  // The target is removed after the pack was built to the budget, and nothing is added in its
  // place, so the context can come out smaller than the budget allows.
  std::erase_if(pack->included, [&](const intel::ContextFile& f) {
    return intel::same_project_path(f.path.generic_string(), relative[*match]);
  });
  return intel::render_context_files(index.root, *pack);
}

}  // namespace

// Gives 2 for an unusable file or when no provider can be chosen, 1 when the model declines or an
// incomplete reply was to be applied, and 0 for a dry run, a shown diff or no change. Otherwise
// the code comes from apply_edit.
Result<int> edit_command(const EditArgs& args, std::ostream& out, std::ostream& err) {
  const stdfs::path file(args.file);
  std::error_code ec;
  const stdfs::file_status status = stdfs::status(file, ec);
  if (ec || !stdfs::exists(status) || stdfs::is_directory(status)) {
    err << "Not a readable file: " << strip_control_sequences(args.file) << "\n";
    return 2;
  }
  auto read = fs::read_file(file);
  if (!read.ok()) return std::move(read).take_error();
  // The text goes into a JSON request, which cannot carry invalid UTF-8.
  if (!utf8::is_valid(read.value())) return make_error("stream did not contain valid UTF-8");
  const std::string old_text = std::move(read).value();

  stdfs::path folder = file.parent_path();
  // A bare name such as "main.cpp" has no parent path, so the index is opened from the current
  // folder.
  if (folder.empty()) folder = ".";
  auto index = intel::open_project_index(folder);
  if (!index.ok()) return std::move(index).take_error();
  const stdfs::path root = index.value().root;

  const config::Config cfg = config::config_or_default(config::load_project_config(root));
  // The command line wins over the project's configuration, which wins over the built-in default.
  // A zero from either is raised to 1 for both limits.
  const std::optional<std::string> model = args.model ? args.model : cfg.defaults.model;
  std::uint64_t budget = args.budget.value_or(cfg.defaults.budget.value_or(kOneShotContextBudget));
  if (budget == 0) budget = 1;
  std::uint64_t max_tokens = args.max_tokens.value_or(cfg.defaults.max_tokens.value_or(kEditDefaultMaxTokens));
  if (max_tokens == 0) max_tokens = 1;

  const std::string context = related_context(index.value(), args.file, budget);
  const std::string tag(target_fence_tag(args.file));
  const std::string prompt = edit_user_prompt(context, args.file, tag, old_text, args.instruction);

  // Needed for a dry run too, because the request body depends on the provider's kind and model.
  auto choice = one_shot_provider(model, err);
  if (!choice.ok()) {
    err << strip_control_sequences(choice.error()) << "\n"
        << "Or use --dry-run to inspect the request.\n";
    return 2;
  }
  err << strip_control_sequences("Orvek Ziru edit — model " + config::model_display_name(choice.value().model) +
                                 " at " + endpoint_place(choice.value().base_url) + ", target " + args.file +
                                 " (+" + std::to_string(context.size()) + " context bytes)")
      << "\n";
  err.flush();

  const provider::ChatRequest request =
      one_shot_request(choice.value().model, std::string(kEditSystemPrompt), prompt, max_tokens);

  if (args.dry_run) {
    out << terminal_safe(json::compact(provider::chat_request_body(choice.value().kind, request))) << "\n";
    return 0;
  }

  auto sent = send_one_shot(choice.value(), request, err);
  if (!sent.ok()) return std::move(sent).take_error();
  // A reply that is absent without an error means the model declined.
  if (!sent.value()) return 1;
  const provider::ModelReply& reply = *sent.value();
  const std::string proposed = extract_ziru_block(reply.text);

  const std::optional<std::string> diff = render_unified_diff(old_text, proposed, args.file);
  // This comes before the token line and the apply check, so an unchanged file ends with 0 even
  // with --apply, and no verification is run.
  if (!diff) {
    err << "No changes proposed — the file already satisfies the instruction.\n";
    return 0;
  }
  out << terminal_safe(*diff);
  // Flushed before the notes that follow, so the diff stays ahead of them when both streams share
  // a terminal.
  out.flush();
  print_token_line(reply, err);

  if (!args.apply) {
    err << "\nProposed diff shown above. Re-run with --apply to write the changes.\n";
    return 0;
  }
  // The last gate before the write, as apply_edit writes `proposed_text` unchecked. It comes after
  // the diff, so the user still sees what a cut-off reply held.
  if (!has_complete_ziru_block(reply.text)) {
    err << "\n" << incomplete_reply_note(reply, max_tokens) << "\n";
    return 1;
  }

  // The plan carries the settled values, not the raw options, so repairs use the same model, token
  // limit and system prompt as the edit. `old_text` is the text read before the request and is
  // what a revert restores.
  EditApplyPlan plan;
  plan.file = file;
  plan.project_root = root;
  plan.old_text = old_text;
  plan.display_path = args.file;
  plan.instruction = args.instruction;
  plan.tag = tag;
  plan.system_prompt = std::string(kEditSystemPrompt);
  plan.model = choice.value().model;
  plan.max_tokens = max_tokens;
  plan.repair = args.repair;
  plan.choice = choice.value();
  plan.verify = args.verify;
  plan.revert_on_fail = args.revert_on_fail;
  plan.proposed_text = proposed;
  return apply_edit(plan, out, err);
}

}  // namespace orvek::console
