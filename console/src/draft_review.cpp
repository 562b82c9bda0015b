/*
 * Runs the review of a mail draft at the prompt: a card shows it, a choice is read, and an action
 * sends, edits, revises, copies, opens, discards or keeps it. The review works on its own copy of
 * the draft and reaches the mailbox only through a DraftSink, which is either Gmail or a demo that
 * prints what it would do. A flag records whether the last save failed, and the actions that rely
 * on Gmail's copy save again first. Each action returns whether the loop goes on.
 */
#include "draft_review.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "config/service_hosts.hpp"
#include "connectors/gmail_tools.hpp"
#include "connectors/mail_headers.hpp"
#include "connectors/google_transport.hpp"
#include "field_editor.hpp"
#include "host/opener.hpp"
#include "line_editor_tty.hpp"
#include "platform/terminal_input.hpp"
#include "provider/signin.hpp"
#include "slash_run.hpp"
#include "standard_streams.hpp"
#include "terminal.hpp"

namespace orvek::console {

namespace {

// Takes a string piece and not a char, because the rule is drawn with a character of several
// bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A text as a quoted literal, with quotation marks, backslashes and control
// characters escaped (a line feed shows as \n).
std::string quoted_literal(std::string_view text) { return json::compact(Json(utf8::decode_lossy(text))); }

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The recipients in one line, for the questions about sending.
std::string recipient_list(std::string_view to) {
  std::string out;
  for (const auto& recipient : draft_recipients(to)) out += (out.empty() ? "" : ", ") + strip_control_sequences(recipient);
  return out;
}

// The review's state: its own copy of the draft and whether Gmail holds an
// older version of it.
struct Review {
  Terminal& term;
  // A copy: edits and revisions change this one, and the caller's record stays as it was.
  GmailDraftRecord draft;
  const DraftReviser& reviser;
  // May be null, as when the demo could not create an editor.
  LineEditor* editor;
  DraftSink& sink;
  const DraftReviewIo& io;
  // True after a failed save, when this copy is newer than the one in Gmail. Keep, send and open
  // try the save again while it is set.
  bool unsaved = false;

  bool color() const { return term.color(); }
  bool tc() const { return term.truecolor(); }
  std::istream& in() const { return io.in != nullptr ? *io.in : standard_input(); }

  // An empty optional means no answer was given, which is different from an empty answer: in run()
  // an empty line means keep, and in edit() a missing one cancels.
  std::optional<std::string> ask(std::string_view prompt, std::string_view initial) {
    return prompt_line(editor, prompt, initial, in());
  }
  // Keys pressed before a question appeared do not answer it.
  void drop_typed_ahead() {
    // Only for the real keyboard. When the answers come from a stream in io.in, standard input is
    // not what is being read and is left alone.
    if (io.in == nullptr) platform::discard_typed_ahead(platform::kStandardInput);
  }

  void print_card() {
    // The lower bound also protects the unsigned subtractions below: at 40 columns the body still
    // gets 34. At 80 the rule is 76 characters after an indent of two, and the body wraps at 74.
    const unsigned width = std::clamp(terminal_width(), 40u, 100u);
    const std::string rule = "  " + dim(color(), repeat("─", width - 4));
    term.print_line("");
    term.print_line(rule);
    // Every address the message goes to on a line of its own: a recipient
    // can never hide as the tail of a long wrapped line.
    const std::vector<std::string> recipients = draft_recipients(draft.to);
    // draft_recipients returns at least one entry, so the "To" label appears even when no address
    // is set.
    for (std::size_t i = 0; i < recipients.size(); ++i)
      term.print_line("  " + (i == 0 ? dim(color(), "To") : std::string("  ")) + "  " +
                      bold(color(), strip_control_sequences(recipients[i])));
    term.print_line("  " + dim(color(), "Re") + "  " + bold(color(), strip_control_sequences(draft.subject)));
    term.print_line(rule);
    // Control sequences go before wrapping, so they neither count towards the line length nor
    // reach the terminal.
    for (const auto& line : wrap_draft_body(strip_control_sequences(draft.body), width - 6)) term.print_line("  " + line);
    term.print_line(rule);
    if (unsaved)
      term.print_line(yellow(color(), tc(), "  not yet saved to Gmail \u2014 [s] will try again before sending"));
    const auto key = [this](std::string_view k) { return accent(color(), tc(), k); };
    term.print_line("  " + key("[s]") + "end \u00b7 " + key("[e]") + "dit \u00b7 " + key("[r]") +
                    "evise with Orvek \u00b7 " + key("[c]") + "opy \u00b7 " + key("[o]") + "pen in Gmail \u00b7 " +
                    key("[d]") + "iscard \u00b7 " + key("[\u21b5]") + " keep");
  }

  // Sets the flag from the outcome both ways, so a later save that works also clears an earlier
  // failure.
  void save() { unsaved = !save_reviewed_draft(term, sink, draft); }

  // Each returns whether the review goes on.
  bool keep() {
    if (unsaved && !save_reviewed_draft(term, sink, draft)) {
      term.print_line(red(color(), tc(), "  kept \u2014 but Gmail has the older version; the edit could not be saved"));
      return false;
    }
    term.print_line(dim(color(), "  kept in your Gmail drafts"));
    return false;
  }

  bool send() {
    // The save has to come first: the Gmail sink sends by the draft's id, so what goes out is the
    // text Gmail holds and not this copy.
    if (unsaved) {
      if (!save_reviewed_draft(term, sink, draft)) {
        term.print_line(
            red(color(), tc(), "  not sent \u2014 the edit could not be saved, so Gmail still has the old version"));
        // The review goes on, with the edit still in this copy, so the user can try again.
        return true;
      }
      unsaved = false;
    }
    // Comes after the save and right before the question, so that keys pressed while the save was
    // running cannot confirm the sending.
    drop_typed_ahead();
    // A cancelled question becomes an empty answer and so means no; only "y" or "yes", in either
    // case, sends. The recipients are named again in the question itself.
    const std::string answer = utf8::ascii_lower(
        utf8::trim(ask("  send to " + recipient_list(draft.to) + "? [y/N] \u203a ", "").value_or("")));
    if (answer == "y" || answer == "yes") {
      if (auto sent = sink.send(draft); sent.ok()) {
        term.print_line("  " + green(color(), tc(), "✔") + " sent to " + recipient_list(draft.to));
      } else {
        term.print_line(red(color(), tc(), "  could not send: " + strip_control_sequences(sent.error())));
      }
      // After a yes the review ends even if sending failed; the error has been printed by then.
      return false;
    }
    term.print_line(dim(color(), "  not sent \u2014 still in your drafts"));
    unsaved = false;
    return true;
  }

  bool edit() {
    term.print_line(dim(color(),
                        "  Edit in place \u2014 arrows move, Enter keeps a field, Alt+Enter adds a line, Ctrl+C cancels"));
    // The fields are asked in turn, each only if the one before was answered, so a cancel at any
    // point leaves the body empty. The draft is not touched until all three are in.
    auto to = ask("  To  \u203a ", draft.to);
    std::optional<std::string> subject, body;
    if (to) subject = ask("  Re  \u203a ", draft.subject);
    if (subject) body = ask("  ", draft.body);
    if (!body) {
      term.print_line(dim(color(), "  edit cancelled \u2014 nothing changed"));
      return true;
    }
    // The address and subject lose white space at both ends, the body only at its end, so an
    // indented first line stays.
    std::string new_to(utf8::trim(*to)), new_subject(utf8::trim(*subject)), new_body(utf8::trim_end(*body));
    // Compared after trimming, so added spaces around a field alone do not cause a save.
    if (new_to == draft.to && new_subject == draft.subject && new_body == draft.body) {
      term.print_line(dim(color(), "  no changes"));
      return true;
    }
    draft.to = std::move(new_to);
    draft.subject = std::move(new_subject);
    draft.body = std::move(new_body);
    // The new text stays in the draft even if this fails; the card then shows the notice about the
    // unsaved version.
    save();
    return true;
  }

  bool revise() {
    auto instruction = ask("  What should change? \u203a ", "");
    // Cancelling or giving no instruction goes quietly back to the card.
    if (!instruction || utf8::trim(*instruction).empty()) return true;
    term.print_line(dim(color(), "  revising\u2026"));
    // Only the body is handed over and replaced. The recipients and the subject cannot be changed
    // by a revision.
    auto revised = reviser(std::string(utf8::trim(*instruction)), draft.body);
    if (!revised.ok()) {
      term.print_line(red(color(), tc(), "  could not revise: " + strip_control_sequences(revised.error())));
      return true;
    }
    draft.body = std::move(revised).value();
    save();
    return true;
  }

  bool copy() {
    const std::string text = "To: " + draft.to + "\nSubject: " + draft.subject + "\n\n" + draft.body;
    // Unlike the /copy command, this has no OSC 52 fallback: if no clipboard tool takes the text,
    // the error is shown and the review goes on.
    const Status copied = io.copy ? io.copy(text) : copy_to_clipboard(text);
    if (copied.ok()) {
      term.print_line("  " + green(color(), tc(), "✔") + " copied");
    } else {
      term.print_line(dim(color(), "  " + strip_control_sequences(copied.error())));
    }
    return true;
  }

  bool open() {
    // The browser shows Gmail's copy, so a pending edit is saved first. A failure only adds a
    // warning, and the draft is opened anyway.
    if (unsaved && !save_reviewed_draft(term, sink, draft)) {
      term.print_line(red(color(), tc(), "  Gmail has the older version \u2014 the edit could not be saved"));
    }
    const std::string url = gmail_draft_address(draft.id);
    const std::string result = io.open_browser ? io.open_browser(url) : host::open_url_in_browser(url);
    if (result.starts_with("error:")) {
      term.print_line(dim(color(), "  " + strip_control_sequences(result)));
    } else {
      term.print_line("  " + green(color(), tc(), "✔") + " opened in Gmail");
    }
    // Opening ends the review here whether or not the browser started.
    return false;
  }

  bool discard() {
    // Carried out without a further question, and the review ends even when the discard failed.
    if (auto gone = sink.discard(draft); gone.ok()) {
      term.print_line(dim(color(), "  discarded"));
    } else {
      term.print_line(red(color(), tc(), "  could not discard: " + strip_control_sequences(gone.error())));
    }
    return false;
  }

  void run() {
    for (;;) {
      // The card is drawn again on every round, so the result of an edit or revision is seen
      // before the next choice.
      print_card();
      drop_typed_ahead();
      auto answer = ask("  \u203a ", "");
      if (!answer) {
        term.print_line(dim(color(), "  kept in your Gmail drafts"));
        return;
      }
      const std::string choice = utf8::ascii_lower(utf8::trim(*answer));
      // Stays true for an answer that matches no choice, so a typing mistake brings the card back
      // instead of ending the review.
      bool more = true;
      if (choice.empty() || choice == "k" || choice == "keep") more = keep();
      else if (choice == "s" || choice == "send") more = send();
      else if (choice == "e" || choice == "edit") more = edit();
      else if (choice == "r" || choice == "revise") more = revise();
      else if (choice == "c" || choice == "copy") more = copy();
      else if (choice == "o" || choice == "open") more = open();
      else if (choice == "d" || choice == "discard") more = discard();
      else
        term.print_line(dim(color(), "  \"" + strip_control_sequences(choice) + "\" is not one of the choices"));
      if (!more) return;
    }
  }
};

}  // namespace

Status GmailDraftSink::save(const GmailDraftRecord& draft) {
  // The key is looked up for every call and not kept in the sink, and a failed lookup is returned
  // before any request is made.
  auto key = provider::managed_account_key();
  if (!key.ok()) return std::move(key).take_error();
  auto updated = connectors::update_gmail_draft(key.value(), draft);
  if (!updated.ok()) return std::move(updated).take_error();
  return {};
}

Status GmailDraftSink::send(const GmailDraftRecord& draft) {
  auto key = provider::managed_account_key();
  if (!key.ok()) return std::move(key).take_error();
  // Only the id is passed on. The subject, recipients and body in the record play no part, so
  // changes must have been saved beforehand.
  auto sent = connectors::send_gmail_draft(key.value(), draft.id);
  if (!sent.ok()) return std::move(sent).take_error();
  return {};
}

Status GmailDraftSink::discard(const GmailDraftRecord& draft) {
  auto key = provider::managed_account_key();
  if (!key.ok()) return std::move(key).take_error();
  return connectors::discard_gmail_draft(key.value(), draft.id);
}

// Always reports success, so in the demo the unsaved state never arises.
Status DemoDraftSink::save(const GmailDraftRecord& draft) {
  write_stdout("    [demo] would save to Gmail: " + quoted_literal(draft.subject) + " / " + quoted_literal(draft.body) +
               "\n");
  return {};
}

Status DemoDraftSink::send(const GmailDraftRecord& draft) {
  write_stdout("    [demo] would send to " + draft.to + "\n");
  return {};
}

Status DemoDraftSink::discard(const GmailDraftRecord&) {
  write_stdout("    [demo] would discard\n");
  return {};
}

Result<std::string> demo_draft_callback(const std::string& instruction, const std::string& text) {
  // Makes the revision visible without a model: "Hi" with the instruction "shorter" becomes "Hi
  // [revised: shorter]".
  return text + " [revised: " + instruction + "]";
}

std::vector<std::string> draft_recipients(std::string_view to) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets an empty text pass through once, with an empty piece. At the last piece end is the
  // size, so start moves one past it and the loop stops.
  while (start <= to.size()) {
    // Line breaks separate recipients as well, so an address after one gets its own entry. A CR LF
    // pair leaves an empty piece between its two characters.
    std::size_t end = to.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = to.size();
    for (auto& recipient : connectors::split_recipients(to.substr(start, end - start))) out.push_back(std::move(recipient));
    start = end + 1;
  }
  // The list is never empty: with no recipients it holds one empty string, which callers can show
  // as a blank line.
  if (out.empty()) out.emplace_back();
  return out;
}

// Wraps each line of the body on its own. At width 10, "aaaa bbbb cc" becomes "aaaa bbbb" (4 + 4 +
// 1 = 9) and "cc", since 9 + 2 + 1 = 12 is too long. Runs of white space shrink to one space, and
// a word longer than the width is left whole on its own line.
std::vector<std::string> wrap_draft_body(std::string_view body, std::size_t width) {
  std::vector<std::string> out;
  if (body.empty()) return out;
  // Only one final line feed is dropped, so a body that ends in a line break does not gain a blank
  // line; further ones still show.
  if (body.back() == '\n') body.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const auto newline = body.find('\n', start);
    std::string_view line = body.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Words at runs of white space; lengths in characters.
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < line.size();) {
      std::size_t length = 1;
      const char32_t cp = utf8::decode_at(line, i, &length);
      if (utf8::is_white_space(cp)) {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no guaranteed content, so it is cleared before the next word is
        // collected.
        word.clear();
      } else {
        word.append(line.substr(i, length));
      }
      i += length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    // A line without words stays as an empty line, which keeps the gaps between paragraphs: "a", a
    // blank line and "b" give three entries.
    if (words.empty()) {
      out.emplace_back();
    } else {
      std::string current;
      std::size_t current_length = 0;
      for (auto& w : words) {
        // Measured before the word is moved away below.
        const std::size_t w_length = utf8::char_count(w);
        if (current.empty()) {
          current = std::move(w);
          current_length = w_length;
        } else if (current_length + w_length + 1 <= width) {
          current += ' ';
          current += w;
          current_length += w_length + 1;
        } else {
          out.push_back(std::move(current));
          current = std::move(w);
          current_length = w_length;
        }
      }
      out.push_back(std::move(current));
    }
    if (newline == std::string_view::npos) break;
    start = newline + 1;
  }
  return out;
}

std::string gmail_draft_address(std::string_view draft_id) {
  // The id comes from Gmail, but it lands in an address handed to the browser.
  return std::string(config::kGmailWebSite) + "/mail/u/0/#drafts?compose=" + connectors::percent_encode(draft_id);
}

void review_drafts(Terminal& term, const GmailDraftRecord& draft, const DraftReviser& reviser, LineEditor* editor,
                   DraftSink& sink, const DraftReviewIo& io) {
  Review review{term, draft, reviser, editor, sink, io};
  review.run();
}

// Prints the outcome in both cases, so callers add only what the failure means for their own
// action.
bool save_reviewed_draft(Terminal& term, DraftSink& sink, const GmailDraftRecord& draft) {
  const bool color = term.color();
  if (auto saved = sink.save(draft); !saved.ok()) {
    term.print_line(red(color, term.truecolor(), "  could not save to Gmail: " + strip_control_sequences(saved.error())));
    return false;
  }
  term.print_line("  " + green(color, term.truecolor(), "✔") + " saved to your Gmail draft");
  return true;
}

int draft_demo(const std::vector<std::string>& args) {
  // The words count wherever they stand among the arguments, and unknown ones are ignored.
  const auto has = [&args](std::string_view word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  const GmailDraftRecord draft{
      "demo", "sam.lee@example.com", "Contract \u2014 signed copy",
      "Hi Sam,\n\nThanks for sending the contract over so quickly. Everything looks right to me.\n\nThe signed copy "
      "will follow by Thursday."};
  if (has("outer")) {
    // Lives only in this block, so this editor has let go of the terminal before the review's own
    // is created.
    TtyLineEditor outer(platform::kStandardInput, platform::kStandardOutput, nullptr);
    const LineRead read = outer.read_line("\u203a ", "");
    // A read that ends in anything but a line is shown as an empty one.
    const std::string line = read.kind == LineRead::Kind::Line ? read.text : std::string();
    write_stdout("  (outer read " + quoted_literal(line) + ")\n");
  }
  Terminal term = Terminal::detect();
  if (has("slow")) {
    term.print_line("  (pretending to work for three seconds \u2014 type now to test type-ahead)");
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  FieldEditor editor = new_field_editor();
  DemoDraftSink sink;
  // The editor object keeps ownership and has to stay alive through the call. If it could not be
  // made, the review gets null and runs without it.
  review_drafts(term, draft, demo_draft_callback, editor.ok() ? editor.value().get() : nullptr, sink);
  return 0;
}

}  // namespace orvek::console
