// Taking in background results: scripted channels stand in for the threads.
#include <gtest/gtest.h>

#include "session/session_files.hpp"
#include "app/conversation_bridge.hpp"
#include "app/settings_form.hpp"
#include "app_fixture.hpp"
#include "config/provider_keys.hpp"

namespace orvek::desktop {
namespace {

TEST_F(AppTest, ChatDrainAppendsToTheReplyAndEndsOnDoneErrorOrClose) {
  App app = make_app();
  // Puts the app in the state of a chat run under way and hands the sender to the caller. The
  // caller must hold on to it, since the channel closes when the last sender goes and the drain
  // would then end the run.
  auto start = [&](std::vector<protocol::ChatMessage> transcript) {
    auto [tx, rx] = make_channel<ChatStreamEvent>();
    app.conversation.chat_rx.emplace(std::move(rx));
    app.conversation.transcript = std::move(transcript);
    app.conversation.busy = true;
    // A structured binding is not moved implicitly on return, so without the explicit move this
    // would copy the sender.
    return std::move(tx);
  };
  Repaint r;

  // A chunk while the user's line is last is dropped.
  {
    // With no assistant line at the end there is no reply to append to, and the chunk must not run
    // on into the user's own text. The run itself goes on.
    auto tx = start({{"user", "hi"}});
    tx.send(ChatDelta{"lost"});
    drain_chat_run(app, r);
    EXPECT_EQ(app.conversation.transcript.back().content, "hi");
    EXPECT_TRUE(app.conversation.busy);
  }
  // Chunks, then an error: the partial reply stays, the notice shows.
  {
    // The empty assistant line is where the reply collects. One drain takes in all three messages,
    // in the order they were sent.
    auto tx = start({{"user", "hi"}, {"assistant", ""}});
    tx.send(ChatDelta{"Hel"});
    tx.send(ChatDelta{"lo"});
    tx.send(ChatError{"overloaded"});
    drain_chat_run(app, r);
    EXPECT_EQ(app.conversation.transcript.back().content, "Hello");
    EXPECT_EQ(app.conversation.chat_notice, "overloaded");
    EXPECT_FALSE(app.conversation.busy);
    EXPECT_FALSE(app.conversation.chat_rx);
  }
  // An error before any chunk removes the empty reply.
  {
    // The transcript goes from two lines to one: the user's question stays.
    auto tx = start({{"user", "hi"}, {"assistant", ""}});
    tx.send(ChatError{"no key"});
    drain_chat_run(app, r);
    EXPECT_EQ(app.conversation.transcript.size(), 1u);
  }
  // A thread that ends silently: not busy, nothing saved.
  {
    auto tx = start({{"user", "silent"}, {"assistant", "part"}});
    { auto gone = std::move(tx); }
    drain_chat_run(app, r);
    EXPECT_FALSE(app.conversation.busy);
    EXPECT_FALSE(app.conversation.chat_rx);
    // This must come before the block that ends in ChatDone, which saves to the same project and
    // would leave a transcript here.
    EXPECT_TRUE(session::load_session(project(), protocol::AgentMode::Ziru).transcript.empty());
  }
  // Done records usage and saves the conversation.
  {
    auto tx = start({{"user", "q"}, {"assistant", ""}});
    tx.send(ChatDelta{"answer"});
    tx.send(ChatDone{{100, 20, 0, 0}});
    drain_chat_run(app, r);
    EXPECT_FALSE(app.conversation.busy);
    EXPECT_EQ(conversation::conversation_tokens(app.conversation).input, 100u);
    EXPECT_EQ(conversation::conversation_tokens(app.conversation).output, 20u);
    // The save runs in the background, so the file can be read back only after settling.
    settle(app);
    const auto saved = session::load_session(project(), protocol::AgentMode::Ziru);
    ASSERT_EQ(saved.transcript.size(), 2u);
    EXPECT_EQ(saved.transcript[1].content, "answer");
  }
}

TEST_F(AppTest, SignInStoresTheTokenOnTheFirstManagedEntry) {
  auto managed = config::provider_preset("orvek");
  ASSERT_TRUE(managed);
  // Covers which entry gets the token and which one ends up active. `alpha` wins although `zeta`
  // is added first, so the first entry goes by key. With no managed entry a new one is made, with
  // the next free number when the name is taken: `orvek` and `orvek-2` lead to `orvek-3`. An
  // active choice the user already made is left as it is.
  struct Case {
    std::vector<std::string> managed_keys;
    std::vector<std::string> other_keys;  // entries of the user's own providers
    std::optional<std::string> active;
    std::string expect_key;
    std::string expect_active;
  } cases[] = {
      {{"zeta", "alpha"}, {}, std::nullopt, "alpha", "alpha"},
      {{}, {}, std::nullopt, "orvek", "orvek"},
      {{"alpha"}, {"mine"}, std::string("mine"), "alpha", "mine"},
      // The user's own entry named orvek is kept; the token gets a managed entry of its own.
      {{}, {"orvek", "orvek-2"}, std::string("orvek"), "orvek-3", "orvek"},
  };
  for (const auto& c : cases) {
    App app = make_app();
    app.conversation.settings.providers.clear();  // an earlier case saved its own
    for (const auto& key : c.managed_keys) app.conversation.settings.providers[key] = *managed;
    for (const auto& key : c.other_keys) {
      app.conversation.settings.providers[key] = {config::ProviderKind::OpenAi, "http://127.0.0.1:8080/v1", "", "local"};
    }
    app.conversation.settings.active_provider = c.active;
    // The cases share one settings folder, so saving here also replaces what the case before
    // stored.
    ASSERT_TRUE(save_settings_screen(app));  // the entries as the Settings screen stored them
    app.account.password_text = "secret";
    auto [tx, rx] = make_channel<SignInUpdate>();
    app.account.sign_in_rx.emplace(std::move(rx));
    Repaint r;
    // Nothing has been sent yet, so this drain only asks for another look in 400 ms.
    drain_sign_in(app, r);
    EXPECT_EQ(r.after, std::chrono::milliseconds(400));
    tx.send(SignInDevice{"ABCD", "https://example.invalid/approve"});
    // The device code is drained on its own, because the pending device shows only between the two
    // messages: the final one clears it.
    drain_sign_in(app, r);
    EXPECT_EQ(app.account.status, "Approve this code in your browser to finish signing in.");
    ASSERT_TRUE(app.account.pending_device);
    provider::SignedIn reply{"orvek_live_token", "", provider::Account{"a@b.c", "A", ""}};
    tx.send(SignInDone{reply});
    drain_sign_in(app, r);
    EXPECT_EQ(app.conversation.settings.providers.at(c.expect_key).api_key, "orvek_live_token") << c.expect_key;
    EXPECT_EQ(app.conversation.settings.active_provider.value_or(""), c.expect_active);
    EXPECT_EQ(app.account.status, "Signed in. Orvek Zedra and Orvek Core are ready.");
    // The typed password is not kept once the token has arrived.
    EXPECT_TRUE(app.account.password_text.empty());
    for (const auto& key : c.other_keys) EXPECT_EQ(app.conversation.settings.providers.at(key).base_url, "http://127.0.0.1:8080/v1");
    EXPECT_TRUE(config::is_managed_base(app.conversation.settings.providers.at(c.expect_key).base_url));
    // What is in memory and what is on disk must agree, so the sign-in has to save without a
    // further call.
    EXPECT_EQ(saved_settings(), app.conversation.settings);
    EXPECT_FALSE(app.account.sign_in_rx);
    EXPECT_FALSE(app.account.pending_device);
  }
}

TEST_F(AppTest, UpdateCheckTexts) {
  // The last two flags of the update info choose the text: the first tells whether the version is
  // newer, the second whether a build exists for this platform. A plain string in place of the
  // info is a failed check.
  struct Case {
    UpdateCheckResult result;
    std::string text;
  } cases[] = {
      {host::UpdateInfo{"0.1.23", "", "", "", false, true}, "You are on the current version (0.1.23)."},
      {host::UpdateInfo{"0.2.0", "", "", "", true, false}, "Version 0.2.0 is out, but not yet built for this platform."},
      {host::UpdateInfo{"0.2.0", "", "", "", true, true},
       "Version 0.2.0 is available. Run `orvek-ziru update` to install it."},
      {std::string("timed out"), "Could not check: timed out"},
  };
  for (const auto& c : cases) {
    App app = make_app();
    auto [tx, rx] = make_channel<UpdateCheckResult>();
    app.settings_screen.update_rx.emplace(std::move(rx));
    Repaint r;
    // The first drain finds an empty but open channel, so it must keep the receiver and ask to be
    // called again.
    drain_update_check(app, r);
    EXPECT_EQ(r.after, std::chrono::milliseconds(300));
    tx.send(c.result);
    drain_update_check(app, r);
    EXPECT_EQ(app.settings_screen.update_status, c.text);
    // The receiver is dropped with the result, so one check reports once.
    EXPECT_FALSE(app.settings_screen.update_rx);
  }
}

TEST(Channel, WakesTheWindowOnSendAndWhenTheLastSenderGoes) {
  int wakes = 0;
  auto [tx, rx] = make_channel<int>();
  rx.set_wake([&] { ++wakes; });
  // The second sender keeps the channel open when the first one goes.
  Sender<int> copy = tx;
  tx.send(1);
  EXPECT_EQ(wakes, 1);
  { auto gone = std::move(tx); }
  // The message sent earlier is still delivered after its own sender has gone.
  EXPECT_EQ(rx.try_recv().state, RecvState::Message);
  EXPECT_EQ(rx.try_recv().state, RecvState::Empty);  // a copy still sends
  { auto gone = std::move(copy); }
  // Two wakes in all: one for the message and one for the last sender's end. The first sender's
  // end adds none, because the copy could still send.
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
}

TEST(Channel, SendAfterTheReceiverIsDroppedFails) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  // The failure comes back as a return value, so a thread can notice that nobody is listening any
  // more.
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
}  // namespace orvek::desktop
