/*
 * Builds a curl command line from a request and runs it as a child process. curl_invocation checks
 * the URL and decides what goes into the arguments, onto standard input and onto descriptor 3;
 * run_curl adds a deadline and a cancel flag, runs the child and turns its end into a reply or an
 * error. Secret headers and text bodies stay out of the argument list.
 */
#include "web/curl_request.hpp"

#include "provider/curl_command.hpp"
#include "provider/endpoint.hpp"

namespace orvek::docs {

namespace {

// Beyond curl's own limit, how long we wait before stopping it ourselves; a
// connect limit alone would otherwise let a trickling server hold us forever.
constexpr std::uint32_t kMaxTimeGrace = 10;
// Added when only connecting is limited, since the transfer itself then has no curl limit: a
// connect limit of 30 gives a guard of 150 seconds.
constexpr std::uint32_t kConnectOnlyGuard = 120;

bool is_web_url(const std::string& url) { return url.starts_with("http://") || url.starts_with("https://"); }


}  // namespace

Result<CurlInvocation> curl_invocation(const CurlRequest& request) {
  if (!is_web_url(request.url)) return make_error("only http(s) URLs are allowed");
  CurlInvocation inv;
  auto& args = inv.spawn.args;
  inv.spawn.program = "curl";
  args = {"-sS"};
  args.push_back(request.limit_kind == CurlLimit::MaxTime ? "--max-time" : "--connect-timeout");
  args.push_back(std::to_string(request.limit_secs));
  if (!request.method.empty()) args.insert(args.end(), {"-X", request.method});
  if (request.follow_redirects) args.insert(args.end(), {"-L", "--proto-redir", "=http,https"});
  if (!request.user_agent.empty()) args.insert(args.end(), {"-A", request.user_agent});
  std::string config;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    if (provider::is_secret_header(name)) {
      // The config is empty only before the first secret header, so "-K" is passed once however
      // many secret headers follow.
      if (config.empty()) args.insert(args.end(), {"-K", std::string(provider::kSecretConfigPath)});
      config += "header = " + provider::curl_config_quote(line) + "\n";
    } else {
      args.insert(args.end(), {"-H", std::move(line)});
    }
  }
  switch (request.body_kind) {
    case CurlBody::None: break;
    case CurlBody::File: args.insert(args.end(), {"--data-binary", "@" + request.body}); break;
    case CurlBody::Text:
    case CurlBody::Stdin:
      args.insert(args.end(), {"--data-binary", "@-"});
      // "@-" makes curl read the body from standard input, so these bytes must reach the child
      // through run_curl.
      inv.stdin_data = request.body;
      break;
  }
  // Brackets and braces in a real address are not curl's URL patterns.
  args.push_back("--globoff");
  args.push_back(request.url);
  if (!config.empty()) inv.spawn.fd3_data = std::move(config);
  inv.spawn.stdin_mode = platform::Input::Pipe;
  inv.spawn.stdout_mode = platform::Output::Pipe;
  inv.spawn.stderr_mode = platform::Output::Pipe;
  return inv;
}

Result<CurlReply> run_curl(const CurlRequest& request) {
  auto inv = curl_invocation(request);
  if (!inv) return std::move(inv).take_error();
  platform::RunOptions run;
  run.cancel = request.cancel;
  run.stdin_data = std::move(inv->stdin_data);
  // The guard must outlast curl's own limit so that curl can report its timeout first: a maximum
  // time of 30 gives 40 seconds.
  const std::uint32_t guard = request.limit_kind == CurlLimit::MaxTime ? request.limit_secs + kMaxTimeGrace
                                                                       : request.limit_secs + kConnectOnlyGuard;
  run.timeout = std::chrono::seconds(guard);
  auto out = platform::run(std::move(inv->spawn), run);
  if (!out) return make_error("could not run curl: " + out.error());
  if (out->end == platform::RunEnd::Cancelled) return make_error("curl failed: cancelled");
  if (out->end == platform::RunEnd::TimedOut) {
    return make_error("curl failed: no answer within " + std::to_string(guard) + " seconds");
  }
  CurlReply reply;
  reply.exit_code = out->exit_code;
  reply.body = std::move(out->out);
  reply.error = std::move(out->err);
  return reply;
}

}  // namespace orvek::docs
