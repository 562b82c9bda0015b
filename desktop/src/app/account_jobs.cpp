/*
 * Runs the browser sign-in, the password sign-in and the update check on worker threads and
 * reports through channels. Each start function returns if its receiver is already set, so the
 * receiver in App is both the mailbox and the busy mark; the two sign-ins share one and exclude
 * each other. The worker puts the cancel flag in place for its thread and then calls the job,
 * which owns the sender.
 */
#include "app/account_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/utf8.hpp"
#include "host/opener.hpp"
#include "provider/device_wait.hpp"
#include "platform/thread_cancel.hpp"

namespace orvek::desktop {

using namespace std::chrono_literals;

DeviceSignInServices real_device_sign_in_services() {
  DeviceSignInServices s;
  s.start = [] { return provider::start_device_login(); };
  s.poll = [](std::string_view code) { return provider::poll_device_login(code); };
  s.open_browser = [](const std::string& url) { host::open_url_in_browser(url); };
  s.sleep = [](std::chrono::milliseconds d) {
    // In short steps, so a thread's owner that gives up is not kept waiting
    // for the rest of the site's interval.
    const std::atomic<bool>* cancel = platform::thread_cancel();
    // A wait of 120 ms takes steps of about 50, 50 and 20 ms, the last cut to what is left. A wait
    // of zero or less returns at once.
    const auto until = std::chrono::steady_clock::now() + d;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      if (cancel != nullptr && cancel->load()) return;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, 50ms));
    }
  };
  s.now = [] { return std::chrono::steady_clock::now(); };
  return s;
}

void device_sign_in_job(Sender<SignInUpdate> tx, const DeviceSignInServices& services) {
  auto started = services.start();
  if (!started.ok()) {
    tx.send(SignInFailed{started.error()});
    return;
  }
  const provider::DeviceStart& start = *started;
  // Sent before the browser is asked for, so the code and address are on their way even if no
  // browser opens.
  tx.send(SignInDevice{start.user_ziru, start.verification_url_complete});
  services.open_browser(start.verification_url_complete);
  // The wait ends with the code's lifetime, or when the thread's owner (the
  // window, closing) gives it up.
  const std::atomic<bool>* cancel = platform::thread_cancel();
  const auto given_up = [cancel] { return cancel != nullptr && cancel->load(); };
  // The flag is checked on both sides of the sleep: before it, so a cancel during a poll starts no
  // new sleep, and after it, so a cancel during the sleep ends the wait.
  const provider::DeviceWaitEnd end = provider::wait_for_device_approval(
      start, {services.poll,
              [&](std::chrono::milliseconds d) {
                if (given_up()) return false;
                services.sleep(d);
                return !given_up();
              },
              services.now});
  // Nobody is left to read an answer.
  if (given_up()) return;
  // A wait ended by the flag has already returned above, so a GivenUp that gets here is told as an
  // expired code.
  switch (end.kind) {
    case provider::DeviceWaitEnd::Kind::Approved:
      tx.send(SignInDone{end.signed_in});
      return;
    case provider::DeviceWaitEnd::Kind::Denied:
      tx.send(SignInFailed{kCodeRejected});
      return;
    case provider::DeviceWaitEnd::Kind::Expired:
    case provider::DeviceWaitEnd::Kind::GivenUp:
      tx.send(SignInFailed{kCodeExpired});
      return;
  }
}

void password_sign_in_job(Sender<SignInUpdate> tx, std::string email, std::string password,
                          const PasswordSignIn& sign_in) {
  auto signed_in = sign_in(email, password);
  // Comes before the result is looked at, so success and failure both pass through it.
  std::fill(password.begin(), password.end(), '\0');
  if (!signed_in.ok()) {
    tx.send(SignInFailed{signed_in.error()});
    return;
  }
  provider::SignedIn reply = std::move(*signed_in);
  // The reply may lack an account; a default one stands in, so SignInDone from this job carries
  // one.
  if (!reply.account) reply.account = provider::Account{};
  tx.send(SignInDone{std::move(reply)});
}

void check_for_updates(Sender<UpdateCheckResult> tx, const UpdateFetch& fetch) {
  auto info = fetch();
  if (info.ok()) {
    tx.send(UpdateCheckResult{std::move(*info)});
  } else {
    tx.send(UpdateCheckResult{info.error()});
  }
}

void start_device_sign_in(App& app) {
  DeviceSignInServices services = real_device_sign_in_services();
  // The hook, when set, replaces only the opener; the other services stay real.
  if (app.hooks.open_url) services.open_browser = app.hooks.open_url;
  start_device_sign_in(app, std::move(services));
}

void start_device_sign_in(App& app, DeviceSignInServices services) {
  if (app.account.sign_in_rx) return;
  auto [tx, rx] = make_channel<SignInUpdate>();
  // Set before the worker starts, or an early message could arrive with no wake in place.
  rx.set_wake(app.hooks.wake);
  app.account.sign_in_rx.emplace(std::move(rx));
  app.account.status = "Opening your browser…";
  // Its requests and its wait end with the window.
  app.conversation.workers->start([tx = std::move(tx), services = std::move(services), cancel = app.jobs.cancel]() mutable {
    // Named so that it lives until the job returns; the job and the real sleep look the flag up
    // through thread_cancel.
    const platform::ThreadCancel owner(cancel.get());
    device_sign_in_job(std::move(tx), services);
  });
}

void start_password_sign_in(App& app, PasswordSignIn sign_in) {
  if (app.account.sign_in_rx) return;
  std::string email(utf8::trim(app.account.email_text));
  // The password leaves its field before the check, so a missing email costs the typed password
  // too. An email of spaces trims to nothing and counts as missing; the password is not trimmed.
  std::string password = std::move(app.account.password_text);
  // A moved-from string has no specified content, so the field is emptied explicitly.
  app.account.password_text.clear();
  if (email.empty() || password.empty()) {
    app.account.status = kMissingCredentials;
    return;
  }
  auto [tx, rx] = make_channel<SignInUpdate>();
  rx.set_wake(app.hooks.wake);
  app.account.sign_in_rx.emplace(std::move(rx));
  app.account.status = "Signing in…";
  // Its request ends with the window.
  app.conversation.workers->start([tx = std::move(tx), email = std::move(email), password = std::move(password),
                                   sign_in = std::move(sign_in), cancel = app.jobs.cancel]() mutable {
    const platform::ThreadCancel owner(cancel.get());
    password_sign_in_job(std::move(tx), std::move(email), std::move(password), sign_in);
  });
}

void start_update_check(App& app, UpdateFetch fetch) {
  // This receiver is not the sign-in's, so a check and a sign-in can run side by side.
  if (app.settings_screen.update_rx) return;
  auto [tx, rx] = make_channel<UpdateCheckResult>();
  rx.set_wake(app.hooks.wake);
  app.settings_screen.update_rx.emplace(std::move(rx));
  app.settings_screen.update_status = "Checking…";
  // Its request ends with the window.
  app.conversation.workers->start([tx = std::move(tx), fetch = std::move(fetch), cancel = app.jobs.cancel]() mutable {
    const platform::ThreadCancel owner(cancel.get());
    check_for_updates(std::move(tx), fetch);
  });
}

}  // namespace orvek::desktop
