/*
 * Asks the managed service how much of the daily quota is used and checks the reply strictly. The
 * query sends the token as a bearer header and hands the body to the parser, replacing the
 * parser's error with its own wording. A missing or malformed needed count fails the whole reply,
 * so no partly filled result comes back.
 */
#include "provider/allowance.hpp"

#include <cerrno>
#include <chrono>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "config/provider_settings.hpp"
#include "net/client.hpp"
#include "provider/endpoint.hpp"

namespace orvek::provider {
namespace {

// Takes whole numbers from zero up: 5 passes, while -1, 5.5 and the text "5" give none.
std::optional<std::uint64_t> count_of(const Json& v) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) return std::nullopt;
  return v.get<std::uint64_t>();
}


}  // namespace

Result<Allowance> parse_allowance(std::string_view body) {
  auto parsed = json::parse_strict(utf8::decode_lossy(body));
  if (!parsed.ok()) return make_error("unusable allowance reply");
  const auto& v = parsed.value();
  const Json* limit = nullptr;
  const Json* used = nullptr;
  const Json* remaining = nullptr;
  if (v.is_object()) {
    // Reading an absent key through a const object is undefined, so each key is looked for first.
    if (v.contains("limit")) limit = &v["limit"];
    if (v.contains("used")) used = &v["used"];
    if (v.contains("remaining")) remaining = &v["remaining"];
  } else if (v.is_array()) {
    // [100, 40] leaves `remaining` unset and [100, 40, 60] sets it to 60; other lengths fail.
    if (v.size() < 2 || v.size() > 3) return make_error("unusable allowance reply");
    limit = &v[0];
    used = &v[1];
    if (v.size() == 3) remaining = &v[2];
  } else {
    return make_error("unusable allowance reply");
  }
  if (limit == nullptr || used == nullptr) return make_error("unusable allowance reply");
  auto l = count_of(*limit);
  auto u = count_of(*used);
  if (!l || !u) return make_error("unusable allowance reply");
  Allowance a{*l, *u, std::nullopt};
  // Null counts as absent here, but any other value that is not a count fails the reply.
  if (remaining != nullptr && !remaining->is_null()) {
    auto r = count_of(*remaining);
    if (!r) return make_error("unusable allowance reply");
    a.remaining = *r;
  }
  return a;
}

std::string allowance_url() {
  std::string base = resolve_api_base(config::kManagedBaseUrl);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // With the trailing slashes gone, a base ending in "/v1//" gives "/v1/allowance".
  return base + "/allowance";
}

Result<Allowance> query_allowance(std::string_view token) {
  net::Request request;
  request.url = allowance_url();
  request.headers = {{"authorization", "Bearer " + std::string(token)}};
  request.max_time = std::chrono::seconds(10);
  request.deadline = std::chrono::seconds(15);
  auto out = net::fetch(request);
  if (!out.ok()) return std::move(out).take_error();
  const net::Response& r = out.value();
  if (!r.transferred()) return make_error("could not reach the allowance service");
  auto a = parse_allowance(r.body);
  if (!a.ok()) return make_error("the allowance service replied unexpectedly");
  return a;
}

}  // namespace orvek::provider
