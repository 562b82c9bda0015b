// The review of a saved Gmail draft, driven through a scripted line editor:
// which choices lead where, what reaches the sink, and what the card shows.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "capture_io.hpp"
#include "draft_review.hpp"
#include "support/scoped_env.hpp"
#include "terminal.hpp"

namespace orvek::console {
namespace {

// Answers each prompt with the next scripted entry (none: Ctrl-C), and keeps
// the prompts and their pre-filled texts.
class ScriptedEditor : public LineEditor {
 public:
  explicit ScriptedEditor(std::deque<std::optional<std::string>> answers) : answers_(std::move(answers)) {}
  // Prompt and initial text are noted before the answer is chosen, so the prompt that ended a
  // review is on record too.
  LineRead read_line(std::string_view prompt, std::string_view initial) override {
    prompts.emplace_back(prompt);
    initials.emplace_back(initial);
    // A used-up script reports the end of input, so a review that asks more often than expected
    // finishes instead of hanging. An empty optional inside the script is Ctrl-C, which is a
    // different case.
    if (answers_.empty()) return {LineRead::Kind::EndOfInput, {}, {}};
    auto next = std::move(answers_.front());
    answers_.pop_front();
    if (!next) return {LineRead::Kind::Interrupted, {}, {}};
    return {LineRead::Kind::Line, std::move(*next), {}};
  }
  std::vector<std::string> prompts, initials;

 private:
  std::deque<std::optional<std::string>> answers_;
};

// Stands in for Gmail. Each call is noted before its outcome is decided, so failed attempts appear
// in the list as well, and tests can count retries.
struct RecordingSink : DraftSink {
  std::vector<std::string> calls;  // "save:<to>|<subject>|<body>", "send:<id>", "discard:<id>"
  std::deque<bool> save_results;   // the next saves' outcomes; empty: success
  bool send_ok = true, discard_ok = true;
  Status save(const GmailDraftRecord& d) override {
    calls.push_back("save:" + d.to + "|" + d.subject + "|" + d.body);
    bool ok = true;
    // Outcomes are used up one per save; once the list is empty, saves succeed.
    if (!save_results.empty()) {
      ok = save_results.front();
      save_results.pop_front();
    }
    if (!ok) return make_error("could not reach Google");
    return {};
  }
  Status send(const GmailDraftRecord& d) override {
    calls.push_back("send:" + d.id);
    if (!send_ok) return make_error("Invalid To header");
    return {};
  }
  Status discard(const GmailDraftRecord& d) override {
    calls.push_back("discard:" + d.id);
    if (!discard_ok) return make_error("Not Found");
    return {};
  }
};

const GmailDraftRecord kDraft{"d1", "sam@example.com", "Contract", "Hi Sam,\n\nSigned copy by Thursday."};

// Holds what one review needs and what it leaves behind. The terminal writes into text through a
// reference, so text must be declared before it, and the object must stay where it is while in
// use.
struct Review {
  std::string text;
  Terminal term{false, testing::capture_io(text)};
  RecordingSink sink;
  std::vector<std::string> revised_with;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  // Takes precedence over the 100 columns the captured terminal reports, which makes the rules of
  // the card 56 characters wide.
  test::ScopedEnv columns{"COLUMNS", "60"};

  // Runs one whole review and returns the screen. Text and the call lists are added to and never
  // cleared, so a fresh Review is used for each script.
  std::string run(std::deque<std::optional<std::string>> answers, GmailDraftRecord draft = kDraft,
                  bool revise_ok = true) {
    ScriptedEditor editor(std::move(answers));
    // The instruction is noted even when the revision is made to fail.
    DraftReviser reviser = [&](const std::string& instruction, const std::string& body) -> Result<std::string> {
      revised_with.push_back(instruction);
      if (!revise_ok) return make_error("the model returned nothing to use");
      // The two blanks at the end are there to show whether a revised body is trimmed on its way
      // to the sink.
      return body + "\n\nBest, Alex  ";
    };
    DraftReviewIo io;
    io.copy = [this](std::string_view t) -> Status {
      copied.emplace_back(t);
      return {};
    };
    io.open_browser = [this](const std::string& url) {
      opened.push_back(url);
      return "opened " + url + " in the default browser";
    };
    review_drafts(term, draft, reviser, &editor, sink, io);
    // The editor lives only as long as this call, so its records are copied out for the checks
    // that follow.
    prompts = editor.prompts;
    initials = editor.initials;
    return text;
  }
  std::vector<std::string> prompts, initials;

  // The lines printed after the last card's key line.
  std::vector<std::string> tail() const {
    const auto at = text.rfind("[↵] keep\n");
    std::vector<std::string> out;
    // Without a card the search starts at the beginning, so everything printed is returned.
    std::size_t from = at == std::string::npos ? 0 : at + std::string("[↵] keep\n").size();
    // Text after the last line break is not a finished line and is dropped.
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
      out.push_back(text.substr(from, nl - from));
    return out;
  }
  // Each card ends in one key line, so counting those tells how many times the card was shown.
  std::size_t cards() const {
    std::size_t n = 0;
    // Moving on by one byte is enough to keep the same match from being found again.
    for (std::size_t at = 0; (at = text.find("[↵] keep", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

TEST(DraftReview, TheCardShowsTheDraftWrappedToTheTerminal) {
  Review r;
  r.run({std::nullopt});
  // Two blanks and 56 strokes: the 60 columns less 4.
  const std::string rule = "  " + [] {
    std::string s;
    for (int i = 0; i < 56; ++i) s += "─";
    return s;
  }();
  // The empty line inside the body still gets its indent of two blanks. Ctrl-C at the choice
  // leaves the draft in Gmail and says so.
  EXPECT_EQ(r.text, "\n" + rule + "\n  To  sam@example.com\n  Re  Contract\n" + rule +
                        "\n  Hi Sam,\n  \n  Signed copy by Thursday.\n" + rule +
                        "\n  [s]end · [e]dit · [r]evise with Orvek · [c]opy · [o]pen in Gmail · [d]iscard · [↵] keep\n"
                        "  kept in your Gmail drafts\n");
  EXPECT_EQ(r.prompts, std::vector<std::string>{"  › "});
  EXPECT_TRUE(r.sink.calls.empty());
}

// Every recipient has a line of its own, so none can hide in the wrapped
// tail of another, nor behind a line break.
TEST(DraftReview, TheCardListsEveryRecipient) {
  Review r;
  GmailDraftRecord draft = kDraft;
  // Commas, semicolons and line breaks separate recipients, but a comma inside quotes does not:
  // "Smith, Bob" stays whole. The semicolon, the blank and the line break in a row give no empty
  // entries, so three recipients remain.
  draft.to = "sam@example.com, \"Smith, Bob\" <bob@example.com>; \r\nBcc: mallory@example.net";
  r.run({"s", "n", std::nullopt}, draft);
  EXPECT_NE(r.text.find("\n  To  sam@example.com\n      \"Smith, Bob\" <bob@example.com>\n"
                        "      Bcc: mallory@example.net\n  Re  Contract\n"),
            std::string::npos)
      << r.text;
  // Prompt 0 is the choice and prompt 1 the confirmation, which names all three on one line,
  // joined by commas.
  EXPECT_EQ(r.prompts.at(1),
            "  send to sam@example.com, \"Smith, Bob\" <bob@example.com>, Bcc: mallory@example.net? [y/N] › ");
  // A blank field gives one empty entry, not an empty list.
  EXPECT_EQ(draft_recipients("  "), std::vector<std::string>{""});
  EXPECT_EQ(draft_recipients("a@x\nb@y;c@z"), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
}

TEST(DraftReview, BodyWrapping) {
  struct Case {
    std::string body;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // With width 9, "one two" takes 7 and "three" no longer fits, while "three four" would need 10.
  // A word longer than the width is left whole on a line of its own. The accented case is 9
  // characters but 17 bytes, so characters are what counts. A line break at the end adds no
  // further line.
  const Case cases[] = {
      {"", 10, {}},
      {"one two three four", 9, {"one two", "three", "four"}},
      {"  spaced   out\twords ", 40, {"spaced out words"}},
      {"a\r\n\r\nb\n", 10, {"a", "", "b"}},
      {"short averyveryverylongword end", 10, {"short", "averyveryverylongword", "end"}},
      {"\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9", 9, {"\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9"}},
      {"   \n", 10, {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_draft_body(c.body, c.width), c.lines) << c.body;
}

TEST(DraftReview, TheRuleFollowsTheTerminalWidthWithinItsBounds) {
  // The rule is the width less 4, held between 36 and 96: 30 columns would give 26 and are raised
  // to 36, 200 would give 196 and are cut to 96. A value that is no number gives 96. The first
  // entry spells out the pair type for the others.
  for (const auto& [columns, rule] : {std::pair{"30", 36}, {"100", 96}, {"200", 96}, {"x", 96}}) {
    Review r;
    // Has to come after the Review, which sets COLUMNS to 60 itself; the later setting is the one
    // in force.
    test::ScopedEnv width("COLUMNS", columns);
    r.run({std::nullopt});
    // The screen opens with a line break, so the rule starts at index 1.
    const std::string line = r.text.substr(1, r.text.find('\n', 1) - 1);
    // size() counts bytes and each stroke takes three in UTF-8: a rule of 36 makes 2 + 108 = 110.
    EXPECT_EQ(line.size(), 2 + 3u * static_cast<std::size_t>(rule)) << columns;
  }
}

TEST(DraftReview, SendingAsksFirstAndOnlyYesSends) {
  struct Case {
    std::string choice, confirmation;
    bool sent;
  };
  // Case and surrounding blanks don't matter, but the word must match as a whole: " Yes " sends,
  // "yep" does not, and an empty answer means no.
  const Case cases[] = {{"SEND", " Yes ", true}, {"s", "y", true}, {"s", "yep", false}, {"send", "", false}};
  for (const auto& c : cases) {
    Review r;
    // The closing Ctrl-C is reached only when nothing was sent and the card has come back.
    r.run({c.choice, c.confirmation, std::nullopt});
    EXPECT_EQ(r.prompts.at(1), "  send to sam@example.com? [y/N] › ");
    if (c.sent) {
      EXPECT_EQ(r.sink.calls, std::vector<std::string>{"send:d1"});
      EXPECT_EQ(r.tail(), std::vector<std::string>{"  ✔ sent to sam@example.com"});
      EXPECT_EQ(r.prompts.size(), 2u) << "the review ends once sent";
    } else {
      EXPECT_TRUE(r.sink.calls.empty()) << c.confirmation;
      EXPECT_NE(r.text.find("  not sent — still in your drafts\n"), std::string::npos);
      EXPECT_EQ(r.cards(), 2u);
    }
  }
  // A failed send ends the review as well: another round would print a new card, and the tail
  // would then start after that one.
  Review failed;
  failed.sink.send_ok = false;
  failed.run({"s", "y"});
  EXPECT_EQ(failed.tail(), std::vector<std::string>{"  could not send: Invalid To header"});
}

TEST(DraftReview, EditingSavesTheTrimmedFieldsAndUnchangedFieldsSaveNothing) {
  Review r;
  // The answers go to the choice, To, Re and the body in turn, and the last one ends the review at
  // the next choice.
  r.run({"e", "  alex@example.com ", " New subject ", "Body line\n\n", std::nullopt});
  // Index 0 belongs to the choice prompt, so the three fields are at 1 to 3.
  EXPECT_EQ(r.initials.at(1), "sam@example.com");
  EXPECT_EQ(r.initials.at(2), "Contract");
  EXPECT_EQ(r.initials.at(3), kDraft.body);
  EXPECT_EQ(r.prompts.at(1), "  To  › ");
  EXPECT_EQ(r.prompts.at(2), "  Re  › ");
  EXPECT_EQ(r.prompts.at(3), "  ");
  EXPECT_EQ(r.sink.calls, std::vector<std::string>{"save:alex@example.com|New subject|Body line"});
  EXPECT_NE(r.text.find("  ✔ saved to your Gmail draft\n"), std::string::npos);
  EXPECT_NE(r.text.find("  To  alex@example.com\n  Re  New subject\n"), std::string::npos) << "the card shows the edit";

  Review same;
  same.run({"edit", kDraft.to, kDraft.subject, kDraft.body, ""});
  EXPECT_NE(same.text.find("  no changes\n"), std::string::npos);
  EXPECT_TRUE(same.sink.calls.empty());

  // Ctrl-C at the body drops the fields already answered.
  Review cancelled;
  // The first Ctrl-C gives up the edit, the second ends the review.
  cancelled.run({"e", "other@example.com", "Other", std::nullopt, std::nullopt});
  EXPECT_NE(cancelled.text.find("  edit cancelled — nothing changed\n"), std::string::npos);
  EXPECT_EQ(cancelled.cards(), 2u);
  // The scripted editor echoes nothing, so the new address could reach the screen only through a
  // card or message that had taken it over.
  EXPECT_EQ(cancelled.text.find("other@example.com"), std::string::npos);
  EXPECT_TRUE(cancelled.sink.calls.empty());
}

TEST(DraftReview, AFailedSaveIsRetriedBeforeSendingAndBlocksTheSend) {
  Review r;
  r.sink.save_results = {false, false, true};
  // The edit's save fails. The first "s" tries it again, fails and returns to the card; the second
  // "s" saves, asks, and "y" sends.
  r.run({"e", kDraft.to, kDraft.subject, "Changed", "s", "s", "y"});
  EXPECT_NE(r.text.find("  could not save to Gmail: could not reach Google\n"), std::string::npos);
  EXPECT_NE(r.text.find("  not yet saved to Gmail — [s] will try again before sending\n"), std::string::npos);
  EXPECT_NE(r.text.find("  not sent — the edit could not be saved, so Gmail still has the old version\n"),
            std::string::npos);
  // Edit's save, the failed retry (no confirmation asked), the good retry, the send.
  const std::string saved = "save:sam@example.com|Contract|Changed";
  EXPECT_EQ(r.sink.calls, (std::vector<std::string>{saved, saved, saved, "send:d1"}));
  std::size_t confirmations = 0;
  for (const auto& p : r.prompts) confirmations += p.starts_with("  send to") ? 1 : 0;
  EXPECT_EQ(confirmations, 1u);

  // Keep retries too; Ctrl-C at the choice does not.
  Review kept;
  kept.sink.save_results = {false, false};
  // The empty answer keeps the draft, which brings the second save attempt; its failure doesn't
  // hold the review open.
  kept.run({"e", kDraft.to, kDraft.subject, "Changed", ""});
  EXPECT_EQ(kept.tail().back(), "  kept — but Gmail has the older version; the edit could not be saved");
  EXPECT_EQ(kept.sink.calls.size(), 2u);
  Review interrupted;
  interrupted.sink.save_results = {false};
  interrupted.run({"e", kDraft.to, kDraft.subject, "Changed", std::nullopt});
  EXPECT_EQ(interrupted.tail(), std::vector<std::string>{"  kept in your Gmail drafts"});
  EXPECT_EQ(interrupted.sink.calls.size(), 1u);
}

TEST(DraftReview, RevisingReplacesOnlyTheBody) {
  Review r;
  // The instruction is trimmed before it reaches the reviser. The second "r" gets an empty
  // instruction, so neither the reviser nor the sink is called for it.
  r.run({"r", "  sign it off  ", "r", "", std::nullopt});
  EXPECT_EQ(r.revised_with, std::vector<std::string>{"sign it off"});
  EXPECT_EQ(r.prompts.at(1), "  What should change? › ");
  EXPECT_NE(r.text.find("  revising…\n"), std::string::npos);
  // The body exactly as returned, trailing blanks included.
  EXPECT_EQ(r.sink.calls, std::vector<std::string>{"save:sam@example.com|Contract|" + kDraft.body + "\n\nBest, Alex  "});

  Review failed;
  failed.run({"r", "shorter", std::nullopt}, kDraft, false);
  EXPECT_NE(failed.text.find("  could not revise: the model returned nothing to use\n"), std::string::npos);
  EXPECT_TRUE(failed.sink.calls.empty());
}

TEST(DraftReview, CopyOpenDiscardAndOtherAnswers) {
  Review r;
  // Answers are lower-cased before they are compared, which is why "Keep!" is quoted back as
  // "keep!". The script then runs out, which ends the review.
  r.run({"x", "Keep!", "c", "o"});
  EXPECT_NE(r.text.find("  \"x\" is not one of the choices\n"), std::string::npos);
  EXPECT_NE(r.text.find("  \"keep!\" is not one of the choices\n"), std::string::npos);
  EXPECT_EQ(r.copied, std::vector<std::string>{"To: sam@example.com\nSubject: Contract\n\n" + kDraft.body});
  EXPECT_NE(r.text.find("  ✔ copied\n"), std::string::npos);
  // The draft's id in the link makes Gmail open that very draft.
  EXPECT_EQ(r.opened, std::vector<std::string>{"https://mail.google.com/mail/u/0/#drafts?compose=d1"});
  EXPECT_EQ(r.tail().back(), "  ✔ opened in Gmail");
  EXPECT_TRUE(r.sink.calls.empty());

  Review discarded;
  discarded.run({"D"});
  // A single answer is enough: unlike sending, discarding asks nothing further.
  EXPECT_EQ(discarded.sink.calls, std::vector<std::string>{"discard:d1"});
  EXPECT_EQ(discarded.tail(), std::vector<std::string>{"  discarded"});
  EXPECT_EQ(discarded.prompts.size(), 1u) << "no confirmation";
  Review refused;
  refused.sink.discard_ok = false;
  refused.run({"d"});
  EXPECT_EQ(refused.tail(), std::vector<std::string>{"  could not discard: Not Found"});
}

TEST(DraftReview, WithoutAnEditorAnswersAreReadAsLines) {
  std::string text;
  Terminal term{false, testing::capture_io(text)};
  RecordingSink sink;
  // Line by line: choose edit, keep To, give a new subject, keep the body, keep the draft.
  std::istringstream in("e\n\nNew subject\n\n\n");
  DraftReviewIo io;
  io.in = &in;
  // With no editor, answers come from io.in, so the stream has to outlive this call.
  review_drafts(term, kDraft, demo_draft_callback, nullptr, sink, io);
  // An empty line keeps a pre-filled field; the final empty line keeps the draft.
  EXPECT_EQ(sink.calls, std::vector<std::string>{"save:sam@example.com|New subject|" + kDraft.body});
  EXPECT_TRUE(text.ends_with("  kept in your Gmail drafts\n"));
}

TEST(DraftReview, TheDemoRevisesAndSaysWhatItWouldDo) {
  EXPECT_EQ(demo_draft_callback("warmer", "Hi").value(), "Hi [revised: warmer]");
}

}  // namespace
}  // namespace orvek::console
