// The web tools: fetching, searching, checking pages and opening addresses.
#include "tools/tool_families.hpp"
#include "tools/tool_schema.hpp"
#include "tools/web_tools.hpp"

namespace orvek::tools {

using namespace schema;
using protocol::ToolContext;
using protocol::ToolSet;

namespace {

// Hands the handler a pointer to the run's own cancel flag, not a copy, so a cancel raised during
// a request can be seen. The options must not outlive the context they were made from.
WebToolOptions web_options(const ToolContext& c) {
  WebToolOptions o;
  o.cancel = &c.cancel;
  return o;
}

}  // namespace

// The platform words go unnamed because no description here mentions the system; the parameter
// stays so that all families share one signature. The handlers capture nothing, so they remain
// valid after this function returns. Fields in each record must keep the order in which ToolRecord
// declares them, as designated initialisers require.
void register_web_tools(protocol::ToolRegistry& registry, const platform::OsWords&) {
  // Despite its name this leaves out Chat; tools meant for Chat add it themselves.
  const auto everywhere = ToolSet::Ziru | ToolSet::Work | ToolSet::Motion;
  // The place, not the order of these calls, decides where a tool appears in the list offered to
  // the model, because select_tools_for_mode sorts by it. Take the other families' core places
  // into account when changing one.
  registry.add({.definition = definition(
                    "http_get", "Fetch the text body of an http(s) URL, e.g. an API response or a raw GitHub file.",
                    params({{"url", string_prop()}}, {"url"})),
                .place = protocol::in_core(15),
                .sets = everywhere | ToolSet::Chat,
                .run = [](const ToolContext& c) { return http_get(c.root, c.input, web_options(c)); },
                .label = protocol::arg_label("🌐 Fetching ", "url"),
                .observation = true});
  // The last argument of the label closes the quotation mark that its prefix opens around the
  // query.
  registry.add(
      {.definition = definition(
           "web_search",
           "Search the web and get back titles, URLs, and snippets. Use it to discover the CURRENT docs/API for an "
           "unfamiliar framework or library before writing code, then http_get the best result. Prefer this over "
           "guessing.",
           params({{"query", string_prop()}}, {"query"})),
       .place = protocol::in_core(20),
       .sets = everywhere | ToolSet::Chat,
       .run = [](const ToolContext& c) { return web_search(c.input, web_options(c)); },
       .label = protocol::arg_label("🔍 Searching the web: \"", "query", "\""),
       .observation = true});
  // Not offered in Motion. Only url is required: expect and measure may be left out, and a measure
  // entry needs just its label, so a target can have a lower bound, an upper bound or both. The
  // inner object comes from object_prop, the outer one from params. The url is also listed in
  // argument_texts with its own error text, since a schema alone does not stop a model from
  // leaving it out.
  registry.add(
      {.definition = definition(
           "check_page",
           "ACCEPTANCE CHECK for a running web app: render a URL in a real headless browser (post-JavaScript DOM) and "
           "verify the expected text/content is actually present. Use it to PROVE a feature works before you claim "
           "done — start_app the server first, then check_page. Falls back to the raw HTTP body if no browser is "
           "installed.",
           params({{"url", string_prop()},
                   {"expect", array_prop(string_prop(), "Substrings that must appear on the rendered page.")},
                   {"measure",
                    array_prop(object_prop({{"label", string_prop("On-screen label before the value, e.g. FPS.")},
                                            {"min", number_prop()},
                                            {"max", number_prop()}},
                                           {"label"}),
                               "Numeric targets read off the page — use these for performance or count "
                               "requirements so a target is MEASURED, not merely implemented.")}},
                  {"url"})),
       .place = protocol::in_core(21),
       .sets = ToolSet::Ziru | ToolSet::Work | ToolSet::Chat,
       .run = [](const ToolContext& c) { return check_page(c.root, c.input, web_options(c)); },
       .label = protocol::arg_label("🧪 Checking page ", "url"),
       .argument_texts = protocol::needs_text({{{"url"}, "error: url is required"}}),
       .observation = true});
  // Takes the input alone: without web options, this handler gets no cancel flag. It is left out
  // of Chat, so a chat run cannot open the user's browser through it.
  registry.add({.definition = definition(
                    "open_url",
                    "Open a URL (or local file://) in the user's default browser — use it to preview a running app "
                    "or a built page.",
                    params({{"url", string_prop()}}, {"url"})),
                .place = protocol::in_core(33),
                .sets = everywhere,
                .run = [](const ToolContext& c) { return open_url(c.input); },
                .label = protocol::arg_label("🖥 Opening ", "url"),
                .observation = true,
                .echo_output = true});
  // Offered in the Ziru set only, so the other modes' lists never contain it, even though the
  // description of check_page also speaks of starting a server first.
  registry.add(
      {.definition = definition("http_check",
                                "Poll a URL until it responds (or times out) and report the HTTP status — use it after "
                                "start_app to confirm a server is actually up.",
                                params({{"url", string_prop()}}, {"url"})),
       .place = protocol::in_core(40),
       .sets = protocol::only(ToolSet::Ziru),
       .run = [](const ToolContext& c) { return http_check(c.input, web_options(c)); },
       .label = protocol::arg_label("🩺 Checking ", "url"),
       .observation = true,
       .echo_output = true});
}

}  // namespace orvek::tools
