// The tools that reach outside the project: Google Drive and Gmail of the
// connected account, and the user's own mail account. Their handlers are in
// the connectors area.
#include "config/settings.hpp"
#include "connectors/drive_tools.hpp"
#include "connectors/gmail_tools.hpp"
#include "connectors/google_connection.hpp"
#include "connectors/mail_tools.hpp"
#include "protocol/output_cap.hpp"
#include "provider/signin.hpp"
#include "tools/tool_args.hpp"
#include "tools/tool_families.hpp"
#include "tools/tool_paths.hpp"
#include "tools/tool_schema.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// The sets shared by every record in this family, so mail and Google tools are offered in the same
// places.
constexpr auto kOutside = ToolSet::Ziru | ToolSet::Work;

// Turns a service result into the text of a tool answer. Only a successful text is ever capped; an
// error is passed on whole behind "error: ". Callers ask for the cap where the length depends on
// outside content, such as a message or a search, and not for the short confirmations of a save, a
// draft or a sent mail.
std::string answer(const Result<std::string>& result, bool capped) {
  if (!result.ok()) return "error: " + result.error();
  return capped ? protocol::truncate_tool_output(result.value()) : result.value();
}

// Absent when blank after trimming.
std::optional<std::string> optional_text(const JsonValue& input, std::string_view key) {
  std::string text = string_arg(input, key);
  // The test trims but the value does not: a text with blanks around it is returned as it was
  // given.
  if (is_blank(text)) return std::nullopt;
  return text;
}

// Every Google tool needs the managed service's key first; without it Google
// is not contacted.
template <typename Call>
std::string with_account_key(bool capped, Call&& call) {
  // Fetched for each call and not kept. When there is no key, its error becomes the answer and
  // call is never invoked.
  auto key = provider::managed_account_key();
  if (!key.ok()) return "error: " + key.error();
  // call runs before this function returns, so the lambdas may capture the context by reference
  // and take the key as a reference to the local result.
  return answer(call(key.value()), capped);
}

std::string drive_read(const ToolContext& c) {
  // The return type is spelled out because the lambda returns an error in one place and a service
  // result in another, which could not be deduced as one type.
  return with_account_key(true, [&](const std::string& key) -> Result<std::string> {
    // Stays empty when save_as is missing or blank, and the service is then told that no target
    // was named.
    std::optional<std::filesystem::path> save_as;
    if (auto given = optional_text(c.input, "save_as")) {
      // A download lands in the project like every other write.
      auto resolved = resolve_project_path(c.root, *given);
      // Leaves before Drive is asked for the file. The error becomes a failed Result, and answer
      // puts "error: " in front of it.
      if (!resolved.ok()) return std::move(resolved).take_error();
      save_as = resolved.value();
    }
    // The root goes along even when save_as is set, as the service may have to place a download
    // itself: files that do not come back as text are saved in the workspace.
    return connectors::drive_read_tool(key, string_arg(c.input, "file_id"), save_as, c.root);
  });
}

// Saves the draft and words the answer here, since the service returns the draft's fields and not
// a finished text. The answer says outright that nothing was sent, so that the model does not
// report it as sent, and ends with the draft's id.
std::string gmail_draft(const ToolContext& c) {
  return with_account_key(false, [&](const std::string& key) -> Result<std::string> {
    auto draft = connectors::gmail_draft_tool(key, string_arg(c.input, "to"), string_arg(c.input, "subject"),
                                              string_arg(c.input, "body"));
    // The fields may only be read from a successful result, so this has to come before value()
    // below.
    if (!draft.ok()) return std::move(draft).take_error();
    const auto& d = draft.value();
    return "Draft saved in Gmail for " + d.to + " \u2014 \"" + d.subject +
           "\".\nIt is not sent. The user will review it and decide.\nid: " + d.id;
  });
}

// The account is read afresh for every call, so a [mail] table added while
// the program runs is used at once.
std::optional<config::MailSettings> mail_account() { return config::load_settings().mail; }

// Shared by draft_mail and send_mail, which bind send to false and true in their records. Both
// read the same three arguments, and only the service called differs. Swapping the flag would send
// mail that was meant as a draft, without the confirmation that only send_mail's record asks for.
std::string mail_message(const ToolContext& c, bool send) {
  const std::string to = string_arg(c.input, "to"), subject = string_arg(c.input, "subject"),
                    body = string_arg(c.input, "body");
  return answer(send ? connectors::send_mail_tool(mail_account(), to, subject, body)
                     : connectors::draft_mail_tool(mail_account(), to, subject, body),
                false);
}

std::string list_mail(const ToolContext& c) {
  // 15 is also the default named in the tool's description, so the two have to change together. A
  // missing account is not tested here; the empty optional goes to the service.
  auto listed = connectors::list_mail_tool(mail_account(), count_arg(c.input, "count").value_or(15));
  // answer cannot be used here: a successful result holds the messages themselves, which
  // inbox_listing must first turn into text.
  if (!listed.ok()) return "error: " + listed.error();
  return protocol::truncate_tool_output(connectors::inbox_listing(listed.value()));
}

std::string read_mail(const ToolContext& c) {
  // Without an index the newest message is read, as positions count from 1 at the top of the
  // inbox.
  return answer(connectors::read_mail_tool(mail_account(), count_arg(c.input, "index").value_or(1)), true);
}

std::string drive_search(const ToolContext& c) {
  return with_account_key(true, [&](const std::string& key) {
    // Ten results when no limit is given. The schema does not mention this default, and
    // gmail_search uses the same one.
    return connectors::drive_search_tool(key, string_arg(c.input, "query"), count_arg(c.input, "limit").value_or(10));
  });
}

// Uploads a workspace file. A blank name or folder is handed on as absent and not as an empty
// text, so that the service can fall back to the file's own name. The answer is a short one and is
// not capped.
std::string drive_save(const ToolContext& c) {
  return with_account_key(false, [&](const std::string& key) {
    return connectors::drive_save_tool(key, join_to_root(c.root, string_arg(c.input, "path")),
                                       optional_text(c.input, "name"), optional_text(c.input, "folder"));
  });
}

// The query is passed on unchanged, because the tool promises Gmail's own search syntax. The ids
// in the result are what gmail_read takes.
std::string gmail_search(const ToolContext& c) {
  return with_account_key(true, [&](const std::string& key) {
    return connectors::gmail_search_tool(key, string_arg(c.input, "query"), count_arg(c.input, "limit").value_or(10));
  });
}

// Capped, because a message can be of any length.
std::string gmail_read(const ToolContext& c) {
  return with_account_key(
      true, [&](const std::string& key) { return connectors::gmail_read_tool(key, string_arg(c.input, "id")); });
}

}  // namespace

// Registers two groups that differ in when they are offered. The mail tools have core places and
// no availability test, and read the account when they are called. The Google tools have places of
// their own and share the connected test. Handlers that need no extra flag are given directly as
// functions; drafting and sending share mail_message through small lambdas.
void register_connector_tools(protocol::ToolRegistry& registry, const platform::OsWords& words) {
  // The recipient check is the mail service's first; its words answer a call without one.
  const auto needs_recipient = protocol::needs_text({{{"to"}, "error: a recipient is required"}});
  // Put into the descriptions below, so that the model names the mail program of the system it
  // runs on.
  const std::string mail_app = words.mail_app;

  // The description tells the model to hand the position to read_mail. That position only holds
  // for the inbox as it was listed; mail arriving in between moves the messages down.
  registry.add({.definition = definition(
                    "list_mail",
                    "List recent Inbox messages from the user's " + mail_app +
                        " (newest first): position, read/unread, date, sender, subject. Use the position with "
                        "read_mail.",
                    params({{"count", integer_prop("How many (default 15).")}})),
                .place = protocol::in_core(9),
                .sets = kOutside,
                .run = list_mail,
                .label = protocol::fixed_label("📬 Reading the inbox"),
                .observation = true});
  // The label is a lambda of its own because index is an integer, which text_or_number can show.
  registry.add(
      {.definition =
           definition("read_mail",
                      "Read one Inbox message in full (headers and body) by its position from list_mail, where 1 is "
                      "the newest.",
                      params({{"index", integer_prop()}}, {"index"})),
       .place = protocol::in_core(10),
       .sets = kOutside,
       .run = read_mail,
       .label = [](const JsonValue& input) { return "✉ Opening message " + protocol::text_or_number(input, "index"); },
       .observation = true});
  // Sets no approval of its own, in contrast to send_mail below, since a draft stays in the
  // mailbox until the user sends it.
  registry.add({.definition = definition(
                    "draft_mail",
                    "Save a reply or new message to the user's " + mail_app +
                        " **Drafts** — it is NOT sent. Always prefer this so the user reviews before anything "
                        "leaves their mailbox.",
                    params({{"to", string_prop("Recipient(s), semicolon-separated.")},
                            {"subject", string_prop()},
                            {"body", string_prop()}},
                           {"to", "subject", "body"})),
                .place = protocol::in_core(11),
                .sets = kOutside,
                .run = [](const ToolContext& c) { return mail_message(c, false); },
                .label = protocol::arg_label("📝 Drafting an email to ", "to"),
       .argument_texts = needs_recipient});
  // Mail that leaves is always put to the user first, whatever they allowed.
  registry.add({.definition = definition(
                    "send_mail",
                    "SEND an email immediately from the user's " + mail_app +
                        ". Only use this when the user has explicitly asked you to send; otherwise use draft_mail. "
                        "The user is always asked to confirm before it goes.",
                    params({{"to", string_prop()}, {"subject", string_prop()}, {"body", string_prop()}},
                           {"to", "subject", "body"})),
                .place = protocol::in_core(12),
                .sets = kOutside,
                .run = [](const ToolContext& c) { return mail_message(c, true); },
                .approval = protocol::always(protocol::Approval::AskEveryTime),
                .label = protocol::arg_label("📤 SENDING an email to ", "to"),
       .argument_texts = needs_recipient});

  // Held as a function and not as a value, so that the connection is asked about whenever a
  // record's availability is tested and not once at registration.
  const auto connected = [] { return connectors::google_connected(); };
  // The third argument of arg_label closes the quotation mark that the first one opens. The ids
  // returned here are the file_id of drive_read.
  registry.add(
      {.definition = definition(
           "drive_search",
           "Find files in the connected Google Drive by name. Returns each file's name, kind, modified "
           "date and id. Use it before drive_read, and before drive_save when the user says to update "
           "something that already exists rather than add another copy.",
           params({{"query", string_prop("Words from the file name.")}, {"limit", integer_prop()}}, {"query"})),
       .place = protocol::in_google(1),
       .sets = kOutside,
       .run = drive_search,
       .label = protocol::arg_label("📁 Searching Drive: \"", "query", "\""),
       .available = connected,
       .observation = true});
  // Marked as an observation, yet it can put a file into the project. writes therefore names
  // save_as as the argument that holds the target path; it must match the name in the schema and
  // the one drive_read reads.
  registry.add({.definition = definition(
                    "drive_read",
                    "Read a Drive file by id (from drive_search). Google Docs, Sheets and Slides come back as text. "
                    "Anything else is downloaded to the workspace and the path returned — call read_doc on that "
                    "path to get the text of a Word file or PDF.",
                    params({{"file_id", string_prop()},
                            {"save_as", string_prop("Optional path to download to instead of returning text.")}},
                           {"file_id"})),
                .place = protocol::in_google(2),
                .sets = kOutside,
                .run = drive_read,
                .writes = protocol::path_argument("save_as"),
                .label = protocol::fixed_label("📄 Reading from Drive"),
                .available = connected,
                .observation = true});
  // Reads a local file but changes the user's Drive, so it is not marked as an observation. Only
  // path is required; drive_save handles the other two when they are blank.
  registry.add({.definition = definition(
                    "drive_save",
                    "Upload a file from the workspace to the connected Google Drive and return its link. Use it "
                    "after write_doc/write_sheet/write_deck when the user asked for the result in Drive. The file "
                    "must exist on disk first — write it, then save it.",
                    params({{"path", string_prop("Local file to upload.")},
                            {"name", string_prop("Name in Drive; defaults to the file name.")},
                            {"folder", string_prop("Optional Drive folder id.")}},
                           {"path"})),
                .place = protocol::in_google(3),
                .sets = kOutside,
                .run = drive_save,
                .label = protocol::arg_label("📤 Saving to Drive: ", "path"),
                .available = connected});
  // The label closes its quotation mark the same way as drive_search.
  registry.add({.definition =
                    definition("gmail_search",
                               "Search the connected Gmail account using Gmail's own query syntax (from:, subject:, "
                               "has:attachment, newer_than:7d). Returns sender, subject, date, a snippet and an id for "
                               "gmail_read.",
                               params({{"query", string_prop()}, {"limit", integer_prop()}}, {"query"})),
                .place = protocol::in_google(4),
                .sets = kOutside,
                .run = gmail_search,
                .label = protocol::arg_label("📧 Searching mail: \"", "query", "\""),
                .available = connected,
                .observation = true});
  // The label is fixed, since the id would tell the user nothing.
  registry.add({.definition =
                    definition("gmail_read", "Read one Gmail message in full by id (from gmail_search), as plain text.",
                               params({{"id", string_prop()}}, {"id"})),
                .place = protocol::in_google(5),
                .sets = kOutside,
                .run = gmail_read,
                .label = protocol::fixed_label("📨 Reading a message"),
                .available = connected,
                .observation = true});
  // The run loop saves gmail_draft itself so the draft reaches the review;
  // the handler serves any other caller of the executor.
  registry.add({.definition = definition(
                    "gmail_draft",
                    "Save a draft in the connected Gmail account. It is ALWAYS a draft and never sent — say so "
                    "when you report it, so the user knows to open Gmail and send it themselves.",
                    params({{"to", string_prop()}, {"subject", string_prop()}, {"body", string_prop()}},
                           {"to", "subject", "body"})),
                .place = protocol::in_google(6),
                .sets = kOutside,
                .run = gmail_draft,
                .label = protocol::arg_label("📝 Drafting mail to ", "to"),
                .available = connected,
                .reports_draft = true});
}

}  // namespace orvek::tools
