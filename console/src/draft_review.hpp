#pragma once
// The review of a Gmail draft a run saved: the draft as a card, and the
// user's choice of sending it (after a typed confirmation), editing it,
// having the model revise it, copying it, opening it in Gmail, discarding it
// or keeping it. Every change is written back to the Gmail draft at once.
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "line_editor.hpp"
#include "protocol/run_events.hpp"

namespace orvek::console {

class Terminal;

using protocol::GmailDraftRecord;

// What happens to the draft on the Gmail side. Errors are texts for the user.
class DraftSink {
 public:
  virtual ~DraftSink() = default;
  virtual Status save(const GmailDraftRecord& draft) = 0;  // the current to, subject and body into draft `id`
  virtual Status send(const GmailDraftRecord& draft) = 0;
  virtual Status discard(const GmailDraftRecord& draft) = 0;
};

// The user's Gmail, with the managed service's account key.
class GmailDraftSink : public DraftSink {
 public:
  Status save(const GmailDraftRecord& draft) override;
  Status send(const GmailDraftRecord& draft) override;
  Status discard(const GmailDraftRecord& draft) override;
};

// The developer demo's: each says on standard output what it would do.
class DemoDraftSink : public DraftSink {
 public:
  Status save(const GmailDraftRecord& draft) override;
  Status send(const GmailDraftRecord& draft) override;
  Status discard(const GmailDraftRecord& draft) override;
};

// (instruction, text) → the revised text, or why there is none.
using DraftReviser = std::function<Result<std::string>(const std::string& instruction, const std::string& text)>;

// The demo's reviser: "<text> [revised: <instruction>]".
Result<std::string> demo_draft_callback(const std::string& instruction, const std::string& text);

// What the review reaches besides the terminal; empty members mean the real
// clipboard, the default browser and standard input.
struct DraftReviewIo {
  std::function<Status(std::string_view)> copy;
  std::function<std::string(const std::string& url)> open_browser;
  std::istream* in = nullptr;
};

// The body as the card shows it, wrapped greedily at `width` characters.
std::vector<std::string> wrap_draft_body(std::string_view body, std::size_t width);

// Each recipient of a To text, as the card lists them: split at commas and
// semicolons and at any line break (so text after one shows as a recipient
// of its own); one empty entry when there is none.
std::vector<std::string> draft_recipients(std::string_view to);

// The address of the draft in Gmail on the web.
std::string gmail_draft_address(std::string_view draft_id);

// `editor` may be null: the prompts then read plain lines.
void review_drafts(Terminal& term, const GmailDraftRecord& draft, const DraftReviser& reviser, LineEditor* editor,
                   DraftSink& sink, const DraftReviewIo& io = {});

// Saves the draft and says how it went; whether it was saved.
bool save_reviewed_draft(Terminal& term, DraftSink& sink, const GmailDraftRecord& draft);

// The hidden developer demo of the review, with made-up data; sends nothing.
// `args` are the program's arguments after the command word.
int draft_demo(const std::vector<std::string>& args);

}  // namespace orvek::console
