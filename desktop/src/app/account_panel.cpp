/*
 * Derives the account section's stage and texts from the App's state and changes the stored
 * credential on sign-in and sign-out. refresh_account works out the token and the key problems
 * from the settings and keeps them in the account state, where account_stage and signed_out_note
 * read them. Sign-in and sign-out therefore save first and refresh afterwards; without the refresh
 * the screen would go by the former credential.
 */
#include "app/account_panel.hpp"

#include <algorithm>

#include "app/settings_store.hpp"
#include "config/provider_keys.hpp"
#include "provider/signin.hpp"

namespace orvek::desktop {

namespace {

// The first managed entry by name, or the end.
auto first_managed_entry(const config::Settings& settings) {
  return std::find_if(settings.providers.begin(), settings.providers.end(),
                      [](const auto& named) { return config::is_managed_base(named.second.base_url); });
}

const config::ProviderSettings* first_managed(const config::Settings& settings) {
  auto it = first_managed_entry(settings);
  return it == settings.providers.end() ? nullptr : &it->second;
}

// "orvek", else "orvek-2", "orvek-3", … : the first name no entry has.
std::string free_managed_name(const config::Settings& settings) {
  // With orvek and orvek-2 taken, the loop stops at orvek-3.
  std::string name = "orvek";
  for (int n = 2; settings.providers.count(name) != 0; ++n) name = "orvek-" + std::to_string(n);
  return name;
}

}  // namespace

std::optional<std::string> managed_token(const config::Settings& settings) {
  // Only the first managed entry counts: if its key resolves to nothing, later ones are not tried.
  const config::ProviderSettings* entry = first_managed(settings);
  if (!entry) return std::nullopt;
  std::string key = config::resolve_api_key(*entry);
  if (key.empty()) return std::nullopt;
  return key;
}

void refresh_account(App& app) {
  app.account.token = managed_token(app.conversation.settings);
  // Emptied first, so problems of removed or corrected entries do not linger.
  app.account.managed_key_problems.clear();
  for (const auto& [name, entry] : app.conversation.settings.providers) {
    if (auto problem = config::managed_sign_in_problem(entry)) app.account.managed_key_problems[name] = std::move(*problem);
  }
}

AccountStage account_stage(const App& app) { return account_stage(app.account); }

AccountStage account_stage(const AccountState& account) {
  // The order decides when several hold: a token wins over the rest, and a pending device hides an
  // open email form.
  if (account.token) return AccountStage::SignedIn;
  if (account.pending_device) return AccountStage::WaitingForApproval;
  if (account.email_form_open) return AccountStage::EmailForm;
  return AccountStage::SignedOut;
}

std::string signed_in_text(const App& app) { return signed_in_text(app.account); }

std::string signed_in_text(const AccountState& account) {
  if (account.signed_in && !account.signed_in->email.empty()) {
    return account.signed_in->email + " · " + account.signed_in->name;
  }
  return kSignedInGeneric;
}

std::string access_token_line(std::string_view token) {
  const std::string_view prefix = config::kAccessTokenPrefix;
  std::string shown;
  // Twelve characters must follow what is shown so far, so at least eight stay hidden. Without the
  // prefix, a token of 12 shows its last four and one of 11 only the ellipsis.
  if (token.substr(0, prefix.size()) == prefix) shown = std::string(prefix);
  // Four characters of a short token would be most of it.
  if (token.size() >= shown.size() + 12) shown += "…" + std::string(token.substr(token.size() - 4));
  else shown += "…";
  return "Access token " + shown;
}

SignedOutNote signed_out_note(const App& app) { return signed_out_note(app.account, app.conversation.settings); }

SignedOutNote signed_out_note(const AccountState& account, const config::Settings& settings) {
  if (auto managed = first_managed_entry(settings); managed != settings.providers.end()) {
    // The case is recognised by the message's wording, so changing that phrase where the problem
    // is made would turn the warning into the invitation.
    auto problem = account.managed_key_problems.find(managed->first);
    if (problem != account.managed_key_problems.end() &&
        problem->second.find("not an Orvek access token") != std::string::npos) {
      return {true, problem->second};
    }
  }
  return {false, kSignInInvitation};
}

std::string site_host() {
  // Kept in a named string because url is a view into it.
  const std::string base = provider::site_base_url();
  std::string_view url = base;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path goes before the user part, so an @ in the path is not taken for the end of the user
  // part. From u:p@h:80/x the steps leave u:p@h:80, then h:80, then h.
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (!url.empty() && url.front() == '[') {
    // Colons inside brackets do not start a port: [::1]:80 becomes [::1]. With no closing bracket,
    // npos + 1 wraps to 0 and the host is empty.
    url = url.substr(0, url.find(']') + 1);
  } else {
    url = url.substr(0, url.find(':'));
  }
  return std::string(url);
}

std::string browser_sign_in_tooltip() { return "Opens " + site_host() + " to approve this app"; }

std::string email_form_note() { return "Sign in with the email and password you use on " + site_host() + "."; }

std::string signup_url() { return provider::site_base_url() + "/signup"; }

void open_email_form(App& app) {
  app.account.email_form_open = true;
  app.account.status.clear();
}

void close_email_form(App& app) {
  app.account.email_form_open = false;
  app.account.password_text.clear();
}

void sign_out(App& app) {
  (void)save_settings_change(app, [](config::Settings& settings) {
    for (auto& [name, entry] : settings.providers) {
      if (config::is_managed_base(entry.base_url)) entry.api_key.clear();
    }
  });
  app.account.signed_in.reset();
  app.account.status = kSignedOut;
  // Works the token out again instead of setting it to none, because resolve_api_key decides it,
  // not the stored key alone.
  refresh_account(app);
}

void apply_sign_in(App& app, const provider::SignedIn& reply) {
  const auto take_token = [&token = reply.token](config::Settings& settings) {
    // The search returns a const iterator, so the name is copied and the entry is written through
    // providers[key]. An existing entry keeps its other fields.
    auto managed = first_managed_entry(settings);
    std::string key = managed != settings.providers.end() ? managed->first : free_managed_name(settings);
    if (managed == settings.providers.end()) settings.providers[key] = *config::provider_preset("orvek");
    settings.providers[key].api_key = token;
    if (!settings.active_provider) settings.active_provider = key;
  };
  app.account.signed_in = reply.account.value_or(provider::Account{});
  app.account.email_text.clear();
  app.account.password_text.clear();
  app.account.email_form_open = false;
  // The form is already cleared by now, so a failed save does not bring it back; the status line
  // carries the reason.
  Status saved = save_settings_change(app, take_token);
  refresh_account(app);
  app.account.status = saved.ok() ? std::string(kSignedInReady)
                                  : "Signed in, but settings could not be saved: " + saved.error();
}

}  // namespace orvek::desktop
