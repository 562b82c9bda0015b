// The Settings screen's state: the texts Save turns into settings, the file
// it writes (and what another program wrote meanwhile), the provider list,
// the policy boxes and the account section's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "app/account_panel.hpp"
#include "app/composer_choices.hpp"
#include "app/input.hpp"
#include "app/policy_panel.hpp"
#include "app/provider_list.hpp"
#include "app/settings_form.hpp"
#include "app/settings_store.hpp"
#include "app/work_view.hpp"
#include "app_fixture.hpp"
#include "config/paths.hpp"
#include "config/provider_keys.hpp"
#include "support/file_mode.hpp"

namespace orvek::desktop {
namespace {

const std::string kToken = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

using test::mode_of;
namespace stdfs = std::filesystem;

config::ProviderSettings local(std::string model = "qwen") {
  return {config::ProviderKind::OpenAi, "http://127.0.0.1:8080/v1", "", std::move(model)};
}

TEST(SettingsForm, MoneyLimitsAndPatterns) {
  struct Case {
    const char* text;
    std::optional<double> cap;
  } cases[] = {
      {"$ 12.50", 12.5}, {"  $ 12.50  ", 12.5}, {"$$5", 5},    {"5", 5},         {"0.25", 0.25},   {"+3", 3},
      {"12,5", {}},      {"", {}},              {"   ", {}},   {"0", {}},        {"-4", {}},       {"abc", {}},
      {"$", {}},         {"inf", {}},           {"nan", {}},  {"1e400", {}},    {"5 dollars", {}}, {"1,50", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_money_limit(c.text), c.cap) << "'" << c.text << "'";

  EXPECT_EQ(split_patterns("rm -rf /\n\n  curl | sh \r\n"), (std::vector<std::string>{"rm -rf /", "curl | sh"}));
  EXPECT_EQ(split_patterns("a\na\n"), (std::vector<std::string>{"a", "a"}));
  EXPECT_TRUE(split_patterns(" \n\t\n  ").empty());

  EXPECT_EQ(format_limit(10), "10");
  EXPECT_EQ(format_limit(1.5), "1.5");
  EXPECT_EQ(format_limit(0.25), "0.25");
  EXPECT_EQ(format_limit(1e21), "1000000000000000000000");
}

TEST_F(AppTest, SaveWritesWhatWasTypedAndKeepsTheTexts) {
  App app = make_app();
  app.settings_screen.name_text = "  Ada  ";
  app.settings_screen.email_text = "   ";
  app.settings_screen.session_limit_text = "$ 12.50";
  app.settings_screen.daily_limit_text = "12,5";
  app.settings_screen.patterns_text = "rm -rf /\n\n  mkfs \r\n";
  save_settings_screen(app);
  EXPECT_EQ(app.settings_screen.save_status, "Saved to " + config::settings_path().string());
  const config::Settings saved = saved_settings();
  EXPECT_EQ(saved.user.name, std::optional<std::string>("Ada"));
  EXPECT_FALSE(saved.user.email);
  EXPECT_EQ(saved.budget.session_limit, std::optional<double>(12.5));
  EXPECT_FALSE(saved.budget.daily_limit);
  EXPECT_EQ(saved.policy.denied_patterns, (std::vector<std::string>{"rm -rf /", "mkfs"}));
  EXPECT_TRUE(saved.ask_permission);
  EXPECT_EQ(mode_of(config::settings_path()), 0600u);
  EXPECT_EQ(mode_of(config::settings_path().parent_path()), 0700u);
  // The fields show what was typed, not what was stored.
  EXPECT_EQ(app.settings_screen.name_text, "  Ada  ");
  EXPECT_EQ(app.settings_screen.daily_limit_text, "12,5");

  // The next start shows the stored values in their shortest form.
  App again = make_app();
  EXPECT_EQ(again.settings_screen.name_text, "Ada");
  EXPECT_EQ(again.settings_screen.session_limit_text, "12.5");
  EXPECT_EQ(again.settings_screen.daily_limit_text, "");
  EXPECT_EQ(again.settings_screen.patterns_text, "rm -rf /\nmkfs");
}

TEST_F(AppTest, AFailedSaveSaysWhyAndKeepsTheEdits) {
  App app = make_app();
  // A file where the settings folder should be.
  std::filesystem::create_directories(home_.path() / "config");
  std::ofstream(home_.path() / "config" / "orvek-ziru") << "not a folder";
  app.settings_screen.name_text = "Ada";
  save_settings_screen(app);
  EXPECT_TRUE(app.settings_screen.save_status.starts_with("Save failed: ")) << app.settings_screen.save_status;
  EXPECT_EQ(app.conversation.settings.user.name, std::optional<std::string>("Ada"));
  std::filesystem::remove(home_.path() / "config" / "orvek-ziru");
  save_settings_screen(app);
  EXPECT_EQ(app.settings_screen.save_status, "Saved to " + config::settings_path().string());
  EXPECT_EQ(saved_settings().user.name, std::optional<std::string>("Ada"));
}

// The console writes the same file while the window is open: a save keeps
// what the window did not change itself.
TEST_F(AppTest, SaveKeepsWhatAnotherProgramChangedMeanwhile) {
  {
    config::Settings first;
    first.providers["orvek"] = *config::provider_preset("orvek");
    first.providers["local"] = local();
    first.active_provider = "local";
    ASSERT_TRUE(config::save_settings(first).ok());
  }
  App app = make_app();
  // Meanwhile the console signs in, picks another model and adds an entry.
  config::Settings console = saved_settings();
  console.providers["orvek"].api_key = kToken;
  console.providers["local"].model = "llama";
  console.providers["kimi"] = *config::provider_preset("kimi");
  console.active_provider = "orvek";
  ASSERT_TRUE(config::save_settings(console).ok());
  // The window changed the local entry's address and removed nothing.
  app.conversation.settings.providers["local"].base_url = "http://127.0.0.1:9090/v1";
  app.settings_screen.name_text = "Ada";
  save_settings_screen(app);

  const config::Settings saved = saved_settings();
  EXPECT_EQ(saved.providers.at("orvek").api_key, kToken);
  EXPECT_EQ(saved.providers.at("local").model, "llama");
  EXPECT_EQ(saved.providers.at("local").base_url, "http://127.0.0.1:9090/v1");
  EXPECT_EQ(saved.providers.count("kimi"), 1u);
  EXPECT_EQ(saved.active_provider, std::optional<std::string>("orvek"));
  EXPECT_EQ(saved.user.name, std::optional<std::string>("Ada"));
  EXPECT_EQ(app.conversation.settings, saved) << "the window goes on with the joined settings";

  // What the window removes stays removed, and its own choice of provider wins.
  remove_provider(app, "kimi");
  set_active_provider(app, "local");
  save_settings_screen(app);
  EXPECT_EQ(saved_settings().providers.count("kimi"), 0u);
  EXPECT_EQ(saved_settings().active_provider, std::optional<std::string>("local"));
}

// A file that broke while the window was open is kept for the user, not
// overwritten: the save moves it aside and writes the window's copy whole.
TEST_F(AppTest, SaveOverAFileThatBrokeMeanwhileMovesItAside) {
  App app = make_app();
  const auto path = config::settings_path();
  const std::string broken = "ask_permission = 'maybe'\n";
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << broken; }
  app.settings_screen.name_text = "Ada";
  save_settings_screen(app);

  EXPECT_EQ(saved_settings().user.name, std::optional<std::string>("Ada"));
  std::vector<std::filesystem::path> aside;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    if (e.path().filename().string().starts_with("settings.toml.unreadable-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside.front());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

// What the window's close asks about: every section whose Save would store
// something the file does not hold yet, and nothing once it is saved.
TEST_F(AppTest, UnsavedSettingsNameTheSectionsSaveWouldChange) {
  struct Case {
    const char* what;
    std::function<void(App&)> edit;
    std::vector<std::string> unsaved;
  };
  const Case cases[] = {
      {"nothing", [](App&) {}, {}},
      {"a name", [](App& a) { a.settings_screen.name_text = "Ada"; }, {"Your details"}},
      {"blanks around nothing", [](App& a) { a.settings_screen.email_text = "   "; }, {}},
      {"a cap", [](App& a) { a.settings_screen.daily_limit_text = "$5"; }, {"Budget"}},
      {"a text that sets no cap", [](App& a) { a.settings_screen.session_limit_text = "12,5"; }, {}},
      {"a pattern", [](App& a) { a.settings_screen.patterns_text += "\ncurl | sh"; }, {"Policy"}},
      {"a disabled tool", [](App& a) { a.conversation.settings.policy.denied_tools.push_back("git"); }, {"Policy"}},
      {"the ask switch", [](App& a) { a.conversation.settings.ask_permission = !a.conversation.settings.ask_permission; }, {"Policy"}},
      {"a provider", [](App& a) { a.conversation.settings.providers["local"] = local(); }, {"Providers"}},
      {"two sections",
       [](App& a) {
         a.settings_screen.name_text = "Grace";
         a.conversation.settings.active_provider = "local";
       },
       {"Your details", "Providers"}},
      // Saved as they change, never asked about.
      {"the layout", [](App& a) { a.conversation.settings.layout.chat_width = 300; }, {}},
      {"the Work folder", [](App& a) { a.conversation.settings.work_folder = "/elsewhere"; }, {}},
  };
  for (const Case& c : cases) {
    App app = make_app();
    c.edit(app);
    EXPECT_EQ(unsaved_settings(app), c.unsaved) << c.what;
    if (c.unsaved.empty()) continue;
    ASSERT_TRUE(save_settings_screen(app)) << c.what;
    EXPECT_TRUE(unsaved_settings(app).empty()) << c.what;
  }
  EXPECT_EQ(unsaved_settings_question({"Your details", "Budget"}),
            "Your changes to Settings (Your details, Budget) are not saved. Save them before closing?");
}

// The policy boxes and the provider list change the App's settings at once,
// but only "💾 Save" stores them: a save of the layout, the recent projects,
// the Work folder or a composer or account choice writes its own keys, and
// the close question still names the unsaved sections.
TEST_F(AppTest, UnsavedPolicyAndProviderEditsReachTheFileOnlyThroughSave) {
  {
    config::Settings first;
    first.providers["local"] = local();
    first.providers["orvek"] = *config::provider_preset("orvek");
    first.providers["orvek"].api_key = kToken;
    first.active_provider = "local";
    ASSERT_TRUE(config::save_settings(first).ok());
  }
  struct Case {
    const char* what;
    std::function<void(App&)> save;
    std::function<void(const config::Settings&)> stored;  // what that save itself writes
  };
  const stdfs::path elsewhere = home_.path() / "elsewhere";
  stdfs::create_directories(elsewhere);
  const Case cases[] = {
      {"the explorer toggled", [](App& a) { toggle_explorer(a); },
       [](const config::Settings& s) { EXPECT_FALSE(s.layout.explorer_open); }},
      {"a project loaded", [&](App& a) { open_project(a, elsewhere); settle(a); },
       [&](const config::Settings& s) {
         ASSERT_FALSE(s.recent_projects.empty());
         EXPECT_EQ(s.recent_projects.front(), elsewhere.string());
       }},
      {"the Work folder chosen", [&](App& a) { set_work_folder(a, elsewhere.string()); },
       [&](const config::Settings& s) { EXPECT_EQ(s.work_folder, elsewhere.string()); }},
      {"the composer's model", [](App& a) { choose_model(a, "llama"); },
       [](const config::Settings& s) { EXPECT_EQ(s.providers.at("local").model, "llama"); }},
      {"the composer's provider (added but not saved)", [](App& a) { choose_provider(a, "kimi"); },
       [](const config::Settings& s) {
         EXPECT_EQ(s.active_provider, std::optional<std::string>("local"));
         EXPECT_EQ(s.providers.count("kimi"), 0u);
       }},
      {"signing out", [](App& a) { sign_out(a); },
       [](const config::Settings& s) { EXPECT_EQ(s.providers.at("orvek").api_key, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app = make_app();
    set_ask_permission(app, false);
    set_tool_disabled(app.conversation.settings.policy, "write_file", true);
    remove_provider(app, "orvek");
    app.settings_screen.new_provider_kind = "kimi";
    add_provider(app);
    c.save(app);

    const config::Settings stored = saved_settings();
    c.stored(stored);
    EXPECT_TRUE(stored.ask_permission);
    EXPECT_TRUE(stored.policy.denied_tools.empty());
    EXPECT_EQ(stored.providers.count("orvek"), 1u);
    // The run follows the edits before any save, and the close still asks.
    EXPECT_FALSE(app.conversation.settings.ask_permission);
    EXPECT_TRUE(tool_disabled(app.conversation.settings.policy, "write_file"));
    EXPECT_EQ(app.conversation.settings.providers.count("orvek"), 0u);
    EXPECT_EQ(unsaved_settings(app), (std::vector<std::string>{"Policy", "Providers"}));

    // Discarding them at the close leaves the next start as the file was.
    App next = make_app();
    EXPECT_TRUE(next.conversation.settings.ask_permission);
    EXPECT_EQ(next.conversation.settings.providers.count("orvek"), 1u);

    ASSERT_TRUE(save_settings_screen(app));
    EXPECT_FALSE(saved_settings().ask_permission);
    EXPECT_EQ(saved_settings().policy.denied_tools, std::vector<std::string>{"write_file"});
    EXPECT_EQ(saved_settings().providers.count("orvek"), 0u);
    EXPECT_TRUE(unsaved_settings(app).empty());
    // Back to the file the next case starts from.
    ASSERT_TRUE(config::save_settings(next.conversation.settings).ok());
  }
}

TEST_F(AppTest, CtrlSOnTheSettingsScreenSavesAndTheNextEditClearsSavedTo) {
  App app = make_app();
  app.settings_screen.name_text = "Ada";
  KeyPress ctrl_s{.key = Key::S, .ctrl = true, .in_main_window = true};
  app.layout.screen = Screen::Ziru;
  EXPECT_FALSE(handle_shortcut(app, ctrl_s, true));  // no file open: nothing of the editor's either
  EXPECT_FALSE(saved_settings().user.name);
  app.layout.screen = Screen::Settings;
  EXPECT_TRUE(handle_shortcut(app, ctrl_s, true));
  EXPECT_EQ(saved_settings().user.name, "Ada");
  EXPECT_EQ(app.settings_screen.save_status, "Saved to " + config::settings_path().string());
  settings_edited(app);
  EXPECT_EQ(app.settings_screen.save_status, "");
  // A failure stays until the next Save says otherwise.
  app.settings_screen.save_status = "Save failed: disk full";
  settings_edited(app);
  EXPECT_EQ(app.settings_screen.save_status, "Save failed: disk full");
}

TEST(SettingsForm, ABudgetTextThatSetsNoCapIsNoted) {
  for (const char* noted : {"12,5", "-5", "1,000", "abc", "0", "$", "inf"}) {
    EXPECT_EQ(budget_text_note(noted), "Not an amount above 0 — this sets no cap.") << noted;
  }
  for (const char* quiet : {"", "   ", "12.5", "$ 5", "0.01"}) EXPECT_EQ(budget_text_note(quiet), std::nullopt) << quiet;
}

TEST(SettingsMerge, EachSideKeepsItsOwnChanges) {
  config::Settings base;
  base.providers["a"] = local("m1");
  base.providers["b"] = local("m1");
  base.budget.daily_limit = 5;
  config::Settings mine = base, theirs = base;
  mine.providers["a"].model = "mine";   // both change entry a, other fields
  theirs.providers["a"].api_key = "k";
  mine.providers.erase("b");            // mine removes b, theirs leaves it
  theirs.providers["c"] = local();      // theirs adds c
  mine.ask_permission = false;          // only mine
  theirs.budget.daily_limit = 7;        // only theirs
  mine.user.name = "Ada";
  theirs.user.name = "Bob";             // both: mine wins
  const config::Settings out = merge_settings(base, mine, theirs);
  EXPECT_EQ(out.providers.at("a").model, "mine");
  EXPECT_EQ(out.providers.at("a").api_key, "k");
  EXPECT_EQ(out.providers.count("b"), 0u);
  EXPECT_EQ(out.providers.count("c"), 1u);
  EXPECT_FALSE(out.ask_permission);
  EXPECT_EQ(out.budget.daily_limit, std::optional<double>(7));
  EXPECT_EQ(out.user.name, std::optional<std::string>("Ada"));
  // Theirs removed an entry mine did not touch: it goes; one mine edited stays.
  config::Settings removed = base;
  removed.providers.clear();
  config::Settings edited = base;
  edited.providers["b"].model = "kept";
  const config::Settings out2 = merge_settings(base, edited, removed);
  EXPECT_EQ(out2.providers.count("a"), 0u);
  EXPECT_EQ(out2.providers.at("b").model, "kept");
}

TEST_F(AppTest, ProvidersAreAddedMadeActiveAndRemoved) {
  App app = make_app();
  app.conversation.settings.providers.clear();
  app.conversation.settings.active_provider.reset();
  app.settings_screen.new_provider_kind = "openai";
  add_provider(app);  // the first entry becomes active, under the preset's key
  EXPECT_EQ(app.conversation.settings.active_provider, std::optional<std::string>("openai"));
  EXPECT_EQ(app.conversation.settings.providers.at("openai").base_url, "https://api.openai.com/v1");
  EXPECT_FALSE(app.conversation.settings.providers.at("openai").model.empty());

  app.settings_screen.new_provider_kind = "anthropic";
  app.settings_screen.new_provider_name = "  work  ";
  add_provider(app);
  EXPECT_EQ(app.settings_screen.new_provider_name, "");
  EXPECT_EQ(app.settings_screen.new_provider_kind, "anthropic");
  EXPECT_EQ(app.conversation.settings.active_provider, std::optional<std::string>("openai"));
  ASSERT_EQ(app.conversation.settings.providers.count("work"), 1u);
  EXPECT_EQ(app.conversation.settings.providers.at("work").kind, config::ProviderKind::Anthropic);

  // A name already listed is refused: the entry keeps its key and the
  // typed name stays for another try.
  app.conversation.settings.providers["work"].api_key = "sk-old";
  for (const char* typed : {"work", " work "}) {
    app.settings_screen.new_provider_kind = "openai";
    app.settings_screen.new_provider_name = typed;
    add_provider(app);
    EXPECT_EQ(app.conversation.settings.providers.at("work").api_key, "sk-old") << typed;
    EXPECT_EQ(app.conversation.settings.providers.at("work").kind, config::ProviderKind::Anthropic) << typed;
    EXPECT_EQ(app.settings_screen.new_provider_name, typed);
    EXPECT_EQ(app.settings_screen.new_provider_error, provider_name_taken_text("work"));
  }
  app.settings_screen.new_provider_name.clear();  // the preset's key, "openai", is listed too
  add_provider(app);
  EXPECT_EQ(app.settings_screen.new_provider_error, provider_name_taken_text("openai"));
  app.settings_screen.new_provider_name = "work 2";
  add_provider(app);
  EXPECT_EQ(app.settings_screen.new_provider_error, "");
  EXPECT_EQ(app.conversation.settings.providers.count("work 2"), 1u);
  remove_provider(app, "work 2");
  app.settings_screen.new_provider_kind = "custom";  // not a preset: nothing happens
  add_provider(app);
  EXPECT_EQ(app.conversation.settings.providers.size(), 2u);

  set_active_provider(app, "work");
  remove_provider(app, "openai");  // not the active one
  EXPECT_EQ(app.conversation.settings.active_provider, std::optional<std::string>("work"));
  app.settings_screen.new_provider_kind = "zai";
  add_provider(app);
  remove_provider(app, "work");  // the active one: the first remaining name
  EXPECT_EQ(app.conversation.settings.active_provider, std::optional<std::string>("zai"));
  remove_provider(app, "zai");
  EXPECT_FALSE(app.conversation.settings.active_provider);
  EXPECT_TRUE(app.conversation.settings.providers.empty());
}

TEST(ProviderList, LabelsAndModelChoices) {
  EXPECT_EQ(provider_kind_label("orvek"), "Orvek (managed)");
  EXPECT_EQ(provider_kind_label("zai"), "z.ai / GLM");
  EXPECT_EQ(provider_kind_label("other"), "Custom");
  ASSERT_EQ(offered_presets().size(), 5u);
  EXPECT_EQ(wire_format_label(config::ProviderKind::OpenAi), "OpenAI-compatible");

  config::ProviderSettings managed = *config::provider_preset("orvek");
  const std::vector<ModelOption> options = model_options(managed);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].label, "Orvek Zedra (Ziru)");
  EXPECT_EQ(options[0].tooltip, "The build model — for agent runs, refactors and multi-step work.");
  EXPECT_EQ(options[1].label, "Orvek Core");

  config::ProviderSettings entry = local("");
  EXPECT_EQ(model_picker_text(entry), "choose…");
  entry.model = "orvek-core";
  EXPECT_EQ(model_picker_text(entry), "Orvek Core");
  EXPECT_TRUE(model_options(local()).front().tooltip.empty());
}

TEST(PolicyPanel, ToolBoxesFollowTheListExactly) {
  config::Policy policy;
  for (const char* name : kPolicyToolNames) EXPECT_FALSE(tool_disabled(policy, name));
  set_tool_disabled(policy, "git", true);
  set_tool_disabled(policy, "run_command", true);
  EXPECT_EQ(policy.denied_tools, (std::vector<std::string>{"git", "run_command"}));

  // Written by hand: "Git" is not the box's name; doubles go together.
  policy.denied_tools = {"Git", "web_search", "git", "git"};
  EXPECT_TRUE(tool_disabled(policy, "git"));
  set_tool_disabled(policy, "git", false);
  EXPECT_EQ(policy.denied_tools, (std::vector<std::string>{"Git", "web_search"}));
  EXPECT_FALSE(tool_disabled(policy, "git"));
  set_tool_disabled(policy, "git", true);
  EXPECT_EQ(policy.denied_tools, (std::vector<std::string>{"Git", "web_search", "git"}));
}

TEST_F(AppTest, PolicySwitchAndResetChangeOnlyWhatTheySay) {
  App app = make_app();
  EXPECT_TRUE(app.conversation.settings.ask_permission) << "asks unless the file says otherwise";
  set_ask_permission(app, false);
  EXPECT_FALSE(app.conversation.settings.ask_permission);
  EXPECT_TRUE(saved_settings().ask_permission) << "nothing is written before a save";
  app.settings_screen.patterns_text = "my pattern";
  reset_patterns_to_defaults(app);
  EXPECT_EQ(split_patterns(app.settings_screen.patterns_text), config::default_denied_patterns());
  EXPECT_EQ(app.settings_screen.patterns_text.find("my pattern"), std::string::npos);
  EXPECT_EQ(std::count(app.settings_screen.patterns_text.begin(), app.settings_screen.patterns_text.end(), '\n'), 11);
}

TEST_F(AppTest, AccountSectionStates) {
  test::ScopedEnv no_key("ORVEK_API_KEY", nullptr);
  App app = make_app();
  app.conversation.settings.providers.clear();
  EXPECT_EQ(account_stage(app), AccountStage::SignedOut);
  EXPECT_EQ(signed_out_note(app).text, kSignInInvitation);
  open_email_form(app);
  EXPECT_EQ(account_stage(app), AccountStage::EmailForm);
  app.account.pending_device = std::make_pair("ABCD", "https://site/approve");
  EXPECT_EQ(account_stage(app), AccountStage::WaitingForApproval);
  app.account.pending_device.reset();
  app.account.password_text = "secret";
  close_email_form(app);
  EXPECT_EQ(app.account.password_text, "");
  EXPECT_EQ(account_stage(app), AccountStage::SignedOut);

  // A stored key of the wrong kind: the orange warning with the reader's message.
  app.conversation.settings.providers["orvek"] = *config::provider_preset("orvek");
  app.conversation.settings.providers["orvek"].api_key = "sk-ant-not-a-token";
  refresh_account(app);
  SignedOutNote note = signed_out_note(app);
  EXPECT_TRUE(note.wrong_credential);
  EXPECT_NE(note.text.find("not an Orvek access token"), std::string::npos) << note.text;

  // Two managed entries: the first by name decides, sign-out empties both.
  app.conversation.settings.providers["backup"] = *config::provider_preset("orvek");
  app.conversation.settings.providers["backup"].api_key = kToken;
  ASSERT_TRUE(save_settings_screen(app));  // stored, so that sign-out has keys to empty in the file
  refresh_account(app);
  EXPECT_EQ(account_stage(app), AccountStage::SignedIn);
  EXPECT_EQ(signed_in_text(app), kSignedInGeneric);
  app.account.signed_in = provider::Account{"ada@example.com", "Ada", "Org"};
  EXPECT_EQ(signed_in_text(app), "ada@example.com · Ada");
  sign_out(app);
  EXPECT_EQ(app.account.status, kSignedOut);
  EXPECT_EQ(app.conversation.settings.providers.at("orvek").api_key, "");
  EXPECT_EQ(app.conversation.settings.providers.at("backup").api_key, "");
  EXPECT_FALSE(app.account.signed_in);
  EXPECT_EQ(saved_settings().providers.at("backup").api_key, "");
  EXPECT_EQ(saved_settings().providers.at("orvek").api_key, "");
  EXPECT_EQ(account_stage(app), AccountStage::SignedOut);

  // A token from the environment signs the section in when the screen opens;
  // signing out cannot end that.
  test::ScopedEnv env_key("ORVEK_API_KEY", kToken.c_str());
  go_to_screen(app, Screen::Settings);
  EXPECT_EQ(account_stage(app), AccountStage::SignedIn);
  sign_out(app);
  EXPECT_EQ(account_stage(app), AccountStage::SignedIn);
  EXPECT_EQ(app.account.status, kSignedOut);
}

TEST(AccountPanel, TheTokenLineShowsOnlyThePrefixAndTheLastFour) {
  EXPECT_EQ(access_token_line(kToken), "Access token orvek_live_…0123");
  const std::string line = access_token_line(kToken);
  EXPECT_EQ(line.find("abcdefghijklmnop"), std::string::npos);

  test::ScopedEnv site("ORVEK_SITE_URL", "https://user@accounts.example.test:8443/base/");
  EXPECT_EQ(site_host(), "accounts.example.test");
  EXPECT_EQ(browser_sign_in_tooltip(), "Opens accounts.example.test to approve this app");
  EXPECT_EQ(email_form_note(), "Sign in with the email and password you use on accounts.example.test.");
  EXPECT_EQ(signup_url(), "https://user@accounts.example.test:8443/base/signup");
}

}  // namespace
}  // namespace orvek::desktop
