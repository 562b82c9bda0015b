#pragma once
// Every built-in address of the managed service, in one place, all on one
// host: the web site (sign-in, downloads, the account dashboard) and the
// managed API. Each can still be overridden where it is used (environment
// variables), these are only the defaults.
#include <string_view>

namespace orvek::config {

inline constexpr std::string_view kServiceHost = "orvekziru.com";

// The web site, with its scheme and without a trailing "/".
inline constexpr std::string_view kServiceSite = "https://orvekziru.com";
// Where releases and their manifest live.
inline constexpr std::string_view kServiceDownloadSite = "https://orvekziru.com/download";
// The account dashboard as shown to people: written without a scheme.
inline constexpr std::string_view kServiceDashboard = "orvekziru.com/dashboard";
// The managed API base (https, path "/v1").
inline constexpr std::string_view kServiceApiBase = "https://api.orvekziru.com/v1";

// Google's pages the console sends the user to (https, no trailing "/"): the
// OAuth sign-in, the account's list of granted apps, and Gmail on the web.
inline constexpr std::string_view kGoogleAccountsSite = "https://accounts.google.com";
inline constexpr std::string_view kGooglePermissionsPage = "https://myaccount.google.com/permissions";
inline constexpr std::string_view kGmailWebSite = "https://mail.google.com";

}  // namespace orvek::config
