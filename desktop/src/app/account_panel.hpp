#pragma once
// The Settings screen's account section: which of its four states shows,
// what it says, signing out, and taking in a finished sign-in. The sign-in
// jobs themselves are in account_jobs.
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace orvek::desktop {

enum class AccountStage { SignedIn, WaitingForApproval, EmailForm, SignedOut };

inline constexpr const char* kSignedInReady = "Signed in. Orvek Zedra and Orvek Core are ready.";
inline constexpr const char* kSignedInGeneric = "Signed in — Orvek Zedra and Orvek Core are active.";
inline constexpr const char* kSignedOut = "Signed out on this machine.";
inline constexpr const char* kSignInInvitation =
    "Sign in to use Orvek Zedra and Orvek Core. There is no key to paste — your account carries it.";
inline constexpr const char* kWrongCredential = "This machine has the wrong kind of credential.";

// The usable access token of the first managed entry by name (its own key,
// ORVEK_API_KEY or a .env file, in access-token form), or none.
std::optional<std::string> managed_token(const config::Settings& settings);

// Works out the managed service's credential again: on opening the Settings
// screen, after a save, signing in or out, and adding or removing a provider.
void refresh_account(App& app);

// These read what refresh_account last worked out.
AccountStage account_stage(const App& app);
AccountStage account_stage(const AccountState& account);

// The signed-in row: the account's email and name, or the generic text.
std::string signed_in_text(const App& app);
std::string signed_in_text(const AccountState& account);
// "Access token orvek_live_…wxyz": the fixed prefix and the last four
// characters; the rest of the secret never reaches the screen.
std::string access_token_line(std::string_view token);

// The signed-out state's note: the orange warning with the reader's message
// when the stored credential is not an access token, else the invitation.
struct SignedOutNote {
  bool wrong_credential = false;
  std::string text;  // the problem message, or the invitation
};
SignedOutNote signed_out_note(const App& app);
SignedOutNote signed_out_note(const AccountState& account, const config::Settings& settings);

// The host name of the maker's site, for the hover text and the form's note.
std::string site_host();
// "Opens <host> to approve this app"
std::string browser_sign_in_tooltip();
// "Sign in with the email and password you use on <host>."
std::string email_form_note();
// The site's sign-up page.
std::string signup_url();

// "Use email and password" and "Use a browser instead".
void open_email_form(App& app);
void close_email_form(App& app);

// "Sign out": empties the key of every managed entry and saves; a failed
// save is not told.
void sign_out(App& app);

// A finished sign-in: the token goes to the first managed entry by name
// (a new "orvek" entry when there is none, under another name when a
// provider of the user's already has that one), which becomes active when
// none is; then the settings are saved.
void apply_sign_in(App& app, const provider::SignedIn& reply);

}  // namespace orvek::desktop
