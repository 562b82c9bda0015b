/*
 * Exercises the one-shot ask command, from its argument parser to the exit code, the two output
 * streams and the request sent to a provider. The parser cases call parse_ask_args directly; the
 * others go through run, usually with a OneShotSetup that supplies a project folder and a scripted
 * local server. Replies are pushed before run, since the command takes them while it executes, and
 * the recorded requests are read afterwards. Standard output carries the answer, the dry-run
 * request or the assembled prompt, while notices and failures are expected on standard error.
 */
#include "ask_cmd.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/paths.hpp"
#include "config/state_dir.hpp"
#include "one_shot_test_support.hpp"

namespace orvek::console {
namespace {

using testing::OneShotSetup;
using testing::run;
using test::ScriptedTurn;

// A streamed text reply in these fragments.
ScriptedTurn pieces(std::vector<std::string> fragments) {
  // The fragments stay separate so that the reply arrives in steps, which the trimming and cut-off
  // tests below depend on.
  ScriptedTurn t;
  t.text = std::move(fragments);
  return t;
}

// These 48 characters show up as "~12 tokens" in the dry-run header, so changing this text means
// changing that expectation too.
const std::string kParser = "def parse_config(text):\n    return text.split()\n";

// The context section expected for kParser: a heading with the reason for the match, a python
// fence and a blank line. kParser brings its own final newline, so the closing fence needs none in
// front.
std::string parser_block() {
  return "### parser.py (matches query: parse_config)\n```python\n" + kParser + "```\n\n";
}

// Question and path are the first two positional words, wherever options stand between them.
// Without a question the parse gives nothing: in {"--model", "m"} the option consumes "m", so no
// positional word is left.
TEST(AskArgs, OptionsAnywhereAndUnusableValuesUnset) {
  EXPECT_FALSE(parse_ask_args({}));
  EXPECT_FALSE(parse_ask_args({"--dry-run"}));
  EXPECT_FALSE(parse_ask_args({"--model", "m"}));

  // Here "why?" and "dir" fill the two positional slots and "extra" is dropped. A budget of 0 is
  // kept as 0, not treated as unset, and a leading plus sign is accepted, so "+12" becomes 12.
  auto a = parse_ask_args({"--model", "m", "why?", "dir", "extra", "-b", "0", "--max-tokens", "+12", "--dry-run"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->question, "why?");
  EXPECT_EQ(a->path, "dir");
  EXPECT_EQ(a->model, "m");
  EXPECT_EQ(a->budget, 0u);
  EXPECT_EQ(a->max_tokens, 12u);
  EXPECT_TRUE(a->dry_run);

  struct Case {
    std::vector<std::string> args;
    std::optional<std::uint64_t> budget;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value and must survive unchanged; one more
  // must leave the budget unset instead of wrapping to 0. In the third row the 7 is already stored
  // when "x" clears it.
  const Case cases[] = {
      {{"q", "--budget"}, std::nullopt},
      {{"q", "--budget", "-5"}, std::nullopt},
      {{"q", "-b", "7", "--budget", "x"}, std::nullopt},  // a later bad value unsets
      {{"q", "-b", "+"}, std::nullopt},
      {{"q", "-b", ""}, std::nullopt},
      {{"q", "-b", "18446744073709551615"}, 18446744073709551615ull},
      {{"q", "-b", "18446744073709551616"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto p = parse_ask_args(c.args);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->budget, c.budget) << c.args.back();
  }
  // "--budget=5" and unknown dashes are positional; an empty question counts.
  auto e = parse_ask_args({"", "--budget=5", "--model"});
  // The trailing "--model" has no value after it, so the model stays unset and the option does not
  // become a positional word.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->question, "");
  EXPECT_EQ(e->path, "--budget=5");
  EXPECT_FALSE(e->model);
}

// An option alone does not make up for the missing question, so both forms give the usage line and
// exit code 2, with standard output left empty.
TEST(AskCommand, UsageErrorsExitTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"ask"}, {"ask", "--dry-run"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, std::string(kAskUsage) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(AskCommand, DryRunPrintsTheExactRequestAndSendsNothing) {
  OneShotSetup setup;
  // Two files are written but the header must count one: notes.txt has nothing that matches the
  // query, so it must not be sent as context.
  setup.project.write("parser.py", kParser);
  setup.project.write("notes.txt", "nothing indexed here\n");
  auto r = run({"ask", "where is parse_config?", setup.project.path().string(), "--dry-run", "--max-tokens", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "Orvek Ziru ask — model test-model at " + setup.server.base_url() +
                       ", 1 context files (~12 tokens), seed: query \"where is parse_config?\"\n");
  ASSERT_FALSE(r.out.empty());
  // The first newline being the last character proves there is exactly one, at the end, so a
  // script can read the request as a single line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line of compact JSON

  const JsonValue body = JsonValue::parse(r.out);
  // parser_block already ends in a blank line and the separator adds another newline, so two empty
  // lines stand before the dashes. Whitespace counts here, because the whole message is compared.
  const std::string prompt =
      "Here is relevant context from the codebase:\n\n" + parser_block() +
      "\n---\n\nQuestion: where is parse_config?\n\nAnswer using the context above and cite the file paths you "
      "rely on. If the context does not contain enough information to answer, say so explicitly rather than "
      "guessing.";
  // The prompt goes through dump so that its newlines and quotes are escaped before it is placed
  // inside the expected JSON.
  EXPECT_EQ(body["messages"], JsonValue::parse(R"([{"role":"user","content":)" + JsonValue(prompt).dump() + "}]"));
  EXPECT_EQ(body["system"][0]["text"], std::string(kAskSystemPrompt));
  EXPECT_EQ(body["model"], "test-model");
  // The command line asked for 0 tokens, and the request raises that to 1.
  EXPECT_EQ(body["max_tokens"], 1);
  // The printed body leaves the stream key out, although a request that is really sent carries it
  // as true, as the streaming test below checks.
  EXPECT_FALSE(body.contains("stream"));
  EXPECT_TRUE(setup.server.requests().empty());
  // The comparison above uses the same constant on both sides, so it cannot notice an edit to the
  // wording. The fixed length catches edits that change the size.
  EXPECT_EQ(std::string(kAskSystemPrompt).size(), 249u);
}

// The first run builds the index, the second reuses it and the third must notice a new file.
// Identical output from the first two shows that the ranking does not depend on whether the index
// was just built.
TEST(AskCommand, AWarmIndexGivesTheSameRequestAndSeesChanges) {
  OneShotSetup setup;
  setup.project.write(".git/HEAD", "ref: refs/heads/main\n");
  setup.project.write("src/lib.rs", "pub mod config;\npub fn load_config() -> u32 { parse_config() }\n");
  setup.project.write("src/config.rs", "pub fn parse_config() -> u32 { 1 }\n");
  setup.project.write("src/other.rs", "use crate::config;\npub fn unrelated() {}\n");
  const std::vector<std::string> args = {"ask", "how is parse_config used?", setup.project.path().string(),
                                         "--dry-run"};
  const auto cold = run(args);
  ASSERT_EQ(cold.code, 0) << cold.err;
  // Without this file on disk the second run would be another cold one, and the comparison below
  // would prove nothing about reuse.
  ASSERT_TRUE(std::filesystem::exists(setup.project / ".orvek-ziru/index.bin"));
  const auto warm = run(args);
  EXPECT_EQ(warm.code, 0);
  EXPECT_EQ(warm.out, cold.out);
  EXPECT_EQ(warm.err, cold.err);
  EXPECT_NE(cold.out.find("### src/config.rs (matches query: parse_config)"), std::string::npos) << cold.out;

  // The file is added after the index was written. Its symbol parse_config_twice can appear in the
  // output only if the stored index is brought up to date before ranking.
  setup.project.write("src/more.rs", "pub fn parse_config_twice() -> u32 { 2 }\n");
  const auto changed = run(args);
  EXPECT_NE(changed.out.find("### src/more.rs (matches query: parse_config_twice)"), std::string::npos)
      << changed.out;
  EXPECT_TRUE(setup.server.requests().empty());
}

TEST(AskCommand, WithoutProviderPrintsThePromptButFails) {
  // Passing false leaves this setup without a provider, which the expected message confirms.
  OneShotSetup setup(false);
  setup.project.write("parser.py", kParser);
  auto r = run({"ask", "zzqq", setup.project.path().string()});
  // Nothing was answered: a script must not take the prompt for an answer.
  EXPECT_EQ(r.code, 1);
  // Since no file matched, the notice about missing context stands where the header with model and
  // token count would be. The query "zzqq" is chosen to match nothing in parser.py.
  EXPECT_EQ(r.err,
            "No relevant files matched \"zzqq\" — answering without codebase context.\n"
            "No provider configured. Set one up in the desktop app's Settings — a local engine like "
            "http://127.0.0.1:8898/v1 needs no key — or export ANTHROPIC_API_KEY.\n"
            "Printing the assembled prompt instead.\n");
  // With no context blocks the opening sentence's blank line runs straight into the separator. The
  // rest of the prompt is the same as with context.
  EXPECT_EQ(r.out, "Here is relevant context from the codebase:\n\n\n---\n\nQuestion: zzqq\n\nAnswer using the "
                   "context above and cite the file paths you rely on. If the context does not contain enough "
                   "information to answer, say so explicitly rather than guessing.\n");
}

TEST(AskCommand, FilesMovedAsideAreToldInTheOrderTheyWereMet) {
  // The index is met before the settings are needed: a damaged index and
  // damaged settings are told in that order, after what the ranking said.
  OneShotSetup setup;
  const auto state = config::project_state_dir(setup.project.path());
  // The state folder has to exist before the damaged index can be written into it. Both files are
  // written by temporary streams that close at the end of their statement, so their content is on
  // disk before the run.
  std::filesystem::create_directories(state);
  { std::ofstream(state / "index.json") << "{ not json"; }
  { std::ofstream(config::settings_path()) << "active_provider = [broken"; }
  auto r = run({"ask", "zzqq", setup.project.path().string()});
  // The setup does have a provider, but the damaged settings file can no longer name it, so the
  // run ends as if none were configured.
  EXPECT_EQ(r.code, 1);
  // Order is checked by comparing offsets in the error text. A text that is not found gives npos,
  // the largest possible offset, so the index and settings notices are first required to be
  // present.
  const std::size_t no_match = r.err.find("No relevant files matched");
  const std::size_t index = r.err.find(".orvek-ziru/index.json");
  const std::size_t settings = r.err.find("settings.toml");
  const std::size_t no_provider = r.err.find("No provider configured.");
  ASSERT_NE(index, std::string::npos) << r.err;
  ASSERT_NE(settings, std::string::npos) << r.err;
  EXPECT_LT(no_match, index) << r.err;
  EXPECT_LT(index, settings) << r.err;
  EXPECT_LT(settings, no_provider) << r.err;
  EXPECT_TRUE(setup.server.requests().empty());
}

TEST(AskCommand, AReplyCutOffMidStreamIsAFailure) {
  OneShotSetup setup;
  setup.project.write("parser.py", kParser);
  ScriptedTurn cut = pieces({"It is in ", "parser.py, line 1"});
  cut.events_before_end = 4;  // the first piece, then the server hangs up
  setup.server.push(cut);
  // A second reply waits in the queue so that a repeated request would be answered and show up in
  // the count below, which must stay at 1.
  setup.server.push(pieces({"must not be asked"}));
  auto r = run({"ask", "parse_config", setup.project.path().string()});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("the reply was cut off"), std::string::npos) << r.err;
  // The piece that did arrive must not reach standard output, where it could pass for a complete
  // answer.
  EXPECT_EQ(r.out.find("It is in"), std::string::npos) << r.out;
  EXPECT_EQ(setup.server.requests().size(), 1u);
}

TEST(AskCommand, StreamsTheAnswerTrimmedAndSafeForTheTerminal) {
  OneShotSetup setup;
  setup.project.write("parser.py", kParser);
  // The reply mixes what has to be removed: leading spaces, trailing newlines and a terminal title
  // sequence running from the escape to the bell character. What remains is "It is in parser.py."
  // and one newline.
  setup.server.push(pieces({"  It is in ", "parser.py\x1b]0;owned\x07.", "\n\n"}).usage(120, 9));
  auto r = run({"ask", "parse_config", setup.project.path().string(), "--model", "other"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "It is in parser.py.\n");
  EXPECT_NE(r.err.find("model other at"), std::string::npos);
  // The counts come from the usage attached to the scripted reply, and this line must be the last
  // thing on standard error.
  EXPECT_TRUE(r.err.ends_with("\n[tokens: 120 in / 9 out]\n")) << r.err;

  const auto requests = setup.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const JsonValue body = requests[0].json();
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["model"], "other");
  // No --max-tokens was given, so this is the default limit.
  EXPECT_EQ(body["max_tokens"], 4096);
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find(parser_block()), std::string::npos);
}

TEST(AskCommand, ProviderFailuresExitOne) {
  {
    OneShotSetup setup;
    setup.project.write("parser.py", kParser);
    // The provider's error body is unpacked: only its message, "slow down", is printed, not the
    // JSON around it.
    setup.server.push(ScriptedTurn::http_error(429, R"({"error":{"message":"slow down"}})"));
    auto r = run({"ask", "parse_config", setup.project.path().string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("\nslow down\n")) << r.err;
  }
  {
    // Nothing listens: curl fails after its retries and the entry reports it.
    OneShotSetup setup(false);
    config::Settings s;
    // The settings are saved before the run because the command reads its provider from the file,
    // not from this object.
    s.providers["dead"] = config::ProviderSettings{config::ProviderKind::OpenAi, "http://127.0.0.1:9/v1", "", "m"};
    s.active_provider = "dead";
    ASSERT_TRUE(config::save_settings(s).ok());
    auto r = run({"ask", "anything", setup.project.path().string()});
    EXPECT_EQ(r.code, 1);
    // A transport failure comes out in the quoted diagnostic form behind "Error: ", unlike the
    // HTTP failure above, whose message stands on a line of its own.
    EXPECT_NE(r.err.find("Error: Custom { kind: Other, error: \"curl request failed: "), std::string::npos) << r.err;
  }
}

// An empty answer still counts as success: exit code 0 and a lone newline. The scripted reply
// reports no usage, so the token line is left out instead of showing zeros.
TEST(AskCommand, EmptyAnswerWithoutUsagePrintsAnEmptyLine) {
  OneShotSetup setup;
  setup.server.push(pieces({""}));
  auto r = run({"ask", "q", setup.project.path().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(r.err.find("[tokens:"), std::string::npos);
}

}  // namespace
}  // namespace orvek::console
