// Sign-in and update-check threads, driven with scripted sites and a clock
// that moves only when the job sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "app/account_jobs.hpp"
#include "app/conversation_bridge.hpp"
#include "app_fixture.hpp"
#include "platform/thread_cancel.hpp"

namespace orvek::desktop {
namespace {

using namespace std::chrono_literals;
using Kind = provider::DevicePoll::Kind;

// Stands in for the sign-in site, the browser and the clock at once. Time moves only in the sleep
// callback, so a ten-minute code lifetime passes without real waiting, and the vectors record what
// the job did for the test to compare.
struct ScriptedSite {
  std::optional<std::string> start_error;
  std::uint64_t expires_in = 600, interval = 0;
  std::deque<provider::DevicePoll> polls;  // then Pending for ever
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::string> opened;
  std::chrono::steady_clock::time_point clock{};

  // The callbacks capture this object by pointer, so the site must outlive the services built from
  // it. Scripted values are read when a callback runs, which lets a test set them any time before
  // it starts the job.
  DeviceSignInServices services() {
    DeviceSignInServices s;
    s.start = [this]() -> Result<provider::DeviceStart> {
      if (start_error) return Error{*start_error};
      return provider::DeviceStart{"dev-123", "ABCD-EFGH", "https://site.test/activate?code=ABCD", expires_in, interval};
    };
    s.poll = [this](std::string_view code) {
      EXPECT_EQ(code, "dev-123");
      if (polls.empty()) return provider::DevicePoll{};
      auto next = polls.front();
      polls.pop_front();
      return next;
    };
    s.open_browser = [this](const std::string& url) { opened.push_back(url); };
    // Moving the clock here is what lets a job that is never answered reach its deadline. With a
    // still clock, a site that stays pending would keep the job polling for ever.
    s.sleep = [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      clock += d;
    };
    s.now = [this] { return clock; };
    return s;
  }
};

// Runs the job on the calling thread, so every message is already queued when the job returns and
// try_recv can empty the channel without waiting. Any state other than a message ends the loop.
std::vector<SignInUpdate> run_device(ScriptedSite& site) {
  auto [tx, rx] = make_channel<SignInUpdate>();
  device_sign_in_job(std::move(tx), site.services());
  std::vector<SignInUpdate> out;
  for (;;) {
    auto got = rx.try_recv();
    if (got.state != RecvState::Message) break;
    out.push_back(std::move(*got.value));
  }
  return out;
}

// Gives a readable placeholder for other kinds of update, so a wrong outcome shows up as a text
// mismatch instead of a null dereference.
std::string failure(const SignInUpdate& u) {
  auto* f = std::get_if<SignInFailed>(&u);
  return f ? f->text : "(not a failure)";
}

TEST(DeviceSignIn, ShowsTheCodeThenPollsThroughErrorsUntilApproved) {
  ScriptedSite site;
  site.interval = 0;  // polled once a second
  provider::DevicePoll approved{Kind::Approved, {"tok", "https://api", provider::Account{"a@b.c", "A", ""}}, ""};
  // One poll of each kind: pending, a network failure, then approval. The failure must neither end
  // the job nor produce a message, which is why just two messages are expected: the code and the
  // final reply.
  site.polls = {provider::DevicePoll{}, provider::DevicePoll{Kind::Failed, {}, "network down"}, approved};
  auto messages = run_device(site);
  ASSERT_EQ(messages.size(), 2u);
  auto* device = std::get_if<SignInDevice>(&messages[0]);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->code, "ABCD-EFGH");
  EXPECT_EQ(device->address, "https://site.test/activate?code=ABCD");
  EXPECT_EQ(site.opened, std::vector<std::string>{"https://site.test/activate?code=ABCD"});
  auto* done = std::get_if<SignInDone>(&messages[1]);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->reply.token, "tok");
  // Three polls give three sleeps, so the job waits before each poll, the first included. The
  // interval of 0 is raised to one second, which keeps it from polling in a tight loop.
  EXPECT_EQ(site.sleeps, (std::vector<std::chrono::milliseconds>{1s, 1s, 1s}));
}

TEST(DeviceSignIn, EndsWithTheRightWordsForEachOutcome) {
  {
    ScriptedSite site;
    site.start_error = "The sign-in service could not be reached.";
    auto messages = run_device(site);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(failure(messages[0]), "The sign-in service could not be reached.");
    EXPECT_TRUE(site.opened.empty());
  }
  {
    ScriptedSite site;
    site.interval = 5;
    site.polls = {provider::DevicePoll{Kind::Denied, {}, ""}};
    auto messages = run_device(site);
    EXPECT_EQ(failure(messages.back()), kCodeRejected);
    // A single five-second sleep shows that the site's own interval is used when it is above the
    // minimum, and that a denial stops the polling at once.
    EXPECT_EQ(site.sleeps, std::vector<std::chrono::milliseconds>{5s});
  }
  {
    ScriptedSite site;
    site.polls = {provider::DevicePoll{Kind::Expired, {}, ""}};
    EXPECT_EQ(failure(run_device(site).back()), kCodeExpired);
  }
  {
    // Given up by the thread's owner: the code shows, then nothing more.
    ScriptedSite site;
    // The flag is declared before its guard, so it is still alive when the guard is destroyed. The
    // guard covers this thread, which is also where run_device runs the job.
    const std::atomic<bool> cancelled{true};
    const platform::ThreadCancel owner(&cancelled);
    auto messages = run_device(site);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SignInDevice>(messages[0]));
    EXPECT_TRUE(site.sleeps.empty());
  }
  {
    // A lifetime under a minute still waits a minute before giving up.
    ScriptedSite site;
    site.expires_in = 30;
    site.interval = 1;
    auto messages = run_device(site);
    EXPECT_EQ(failure(messages.back()), kCodeExpired);
    // The lifetime of 30 is raised to 60 seconds. Sleeping one second at a time, the job still
    // polls with the clock at exactly 60; the 61st sleep takes it to 61, past the deadline.
    EXPECT_EQ(site.sleeps.size(), 61u);  // 60 polls, then the sleep that passes the deadline
  }
}

TEST_F(AppTest, PasswordSignInNeedsBothFieldsAndNeverKeepsThePassword) {
  App app = make_app();
  settle(app);
  // Filled by the site callback during a request. It is read further down, once both replies have
  // been drained.
  std::vector<std::pair<std::string, std::string>> sent;
  auto site = [&](std::string_view email, std::string_view password) -> Result<provider::SignedIn> {
    sent.emplace_back(email, password);
    if (password == "wrong") return Error{"Wrong email or password."};
    return provider::SignedIn{"tok-9", "https://api", std::nullopt};
  };
  app.account.email_text = "";
  app.account.password_text = "secret";
  // The empty email is refused before any request: no receiver is created, and the later count of
  // two entries in `sent` confirms the site was not called. The password field is cleared even so.
  start_password_sign_in(app, site);
  EXPECT_EQ(app.account.status, kMissingCredentials);
  EXPECT_TRUE(app.account.password_text.empty());
  EXPECT_FALSE(app.account.sign_in_rx);

  app.account.email_text = "  me@work.test ";
  app.account.password_text = "wrong";
  start_password_sign_in(app, site);
  EXPECT_EQ(app.account.status, "Signing in…");
  EXPECT_TRUE(app.account.password_text.empty());
  // The reply reaches the state only through drain_sign_in, so the test keeps draining until the
  // receiver is gone, which marks the attempt as finished.
  ASSERT_TRUE(test::eventually([&] {
    Repaint r;
    drain_sign_in(app, r);
    return !app.account.sign_in_rx;
  }));
  EXPECT_EQ(app.account.status, "Wrong email or password.");
  EXPECT_EQ(app.account.email_text, "  me@work.test ");  // the field keeps what was typed

  app.account.password_text = "   ";  // blanks are a password
  // The email is not typed again: this attempt relies on the field having survived the failed one.
  start_password_sign_in(app, site);
  ASSERT_TRUE(test::eventually([&] {
    Repaint r;
    drain_sign_in(app, r);
    return !app.account.sign_in_rx;
  }));
  ASSERT_EQ(sent.size(), 2u);
  // The email is trimmed for the request, while the password is passed on exactly as typed.
  EXPECT_EQ(sent[0], (std::pair<std::string, std::string>{"me@work.test", "wrong"}));
  EXPECT_EQ(sent[1].second, "   ");
  EXPECT_EQ(app.account.status, "Signed in. Orvek Zedra and Orvek Core are ready.");
  ASSERT_TRUE(app.account.signed_in);  // an answer without an account still signs in
  EXPECT_EQ(app.account.signed_in->email, "");
  EXPECT_EQ(saved_settings().providers.at("orvek").api_key, "tok-9");
}

// Closing the window ends a sign-in under way instead of waiting for it:
// the device sign-in's wait between polls (a site that asks for five
// seconds between them and never answers) and the password sign-in's
// request, which sees the window's cancel.
TEST_F(AppTest, ClosingTheWindowEndsASignInUnderWay) {
  struct Case {
    const char* what;
    std::function<void(App&)> start;
  };
  // Shared ownership, because the callback handed to the sign-in keeps its own copy of the
  // pointer.
  auto request_saw_cancel = std::make_shared<std::atomic<bool>>(false);
  const Case cases[] = {
      {"browser",
       [](App& app) {
         // Starts from the real services so that the sleep and the clock are real ones. Only the
         // calls that would reach the network or open a browser are replaced.
         DeviceSignInServices services = real_device_sign_in_services();
         services.start = []() -> Result<provider::DeviceStart> {
           return provider::DeviceStart{"dev-1", "ABCD-EFGH", "https://site.test/activate", 600, 5};
         };
         services.poll = [](std::string_view) { return provider::DevicePoll{}; };
         services.open_browser = [](const std::string&) {};
         start_device_sign_in(app, std::move(services));
       }},
      {"password",
       [request_saw_cancel](App& app) {
         app.account.email_text = "me@work.test";
         app.account.password_text = "secret";
         start_password_sign_in(app, [request_saw_cancel](std::string_view, std::string_view) -> Result<provider::SignedIn> {
           // As a request to the site does: it ends when the thread's owner cancels.
           const std::atomic<bool>* cancel = platform::thread_cancel();
           // Bounds the loop, so a cancel that never arrives makes the test fail instead of hang.
           const auto give_up = std::chrono::steady_clock::now() + 60s;
           while (std::chrono::steady_clock::now() < give_up) {
             if (cancel != nullptr && cancel->load()) {
               request_saw_cancel->store(true);
               return Error{"cancelled"};
             }
             std::this_thread::sleep_for(10ms);
           }
           return Error{"no answer"};
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    App app = make_app();
    settle(app);
    c.start(app);
    ASSERT_TRUE(app.account.sign_in_rx);
    // Gives the worker time to get into its wait or request, so that closing interrupts work in
    // progress.
    std::this_thread::sleep_for(200ms);  // under way
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(close_requests(app));
    // A password request that missed the cancel would run for its full 60 seconds, far over this
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 6s);
  }
  // Only the password case can set this flag, and it does so before returning its error.
  EXPECT_TRUE(request_saw_cancel->load());
}

TEST_F(AppTest, UpdateCheckRunsOnceAtATimeAndReportsBothWays) {
  App app = make_app();
  settle(app);
  int calls = 0;
  start_update_check(app, [&]() -> Result<host::UpdateInfo> {
    ++calls;
    return Error{"could not resolve host"};
  });
  EXPECT_EQ(app.settings_screen.update_status, "Checking…");
  // Ignored, because the first check's receiver is still set. Nothing has been drained between the
  // two calls, so this holds however quickly the first thread finished.
  start_update_check(app, [&]() -> Result<host::UpdateInfo> {
    ++calls;
    return host::UpdateInfo{};
  });
  ASSERT_TRUE(test::eventually([&] {
    Repaint r;
    drain_update_check(app, r);
    return !app.settings_screen.update_rx;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(app.settings_screen.update_status, "Could not check: could not resolve host");

  host::UpdateInfo info;
  info.latest = "0.1.23";
  // Accepted this time, since draining the failed check cleared the receiver. Only `latest` is
  // filled in, and that is reported as being up to date.
  start_update_check(app, [&]() -> Result<host::UpdateInfo> { return info; });
  ASSERT_TRUE(test::eventually([&] {
    Repaint r;
    drain_update_check(app, r);
    return !app.settings_screen.update_rx;
  }));
  EXPECT_EQ(app.settings_screen.update_status, "You are on the current version (0.1.23).");
}

}  // namespace
}  // namespace orvek::desktop
