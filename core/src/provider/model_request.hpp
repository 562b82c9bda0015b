#pragma once
// The HTTP request that carries one model turn: the body on standard input,
// the key headers kept off the command line by the client.
#include <string>
#include <string_view>

#include "net/request.hpp"
#include "provider/endpoint.hpp"

namespace orvek::provider {

// A POST of `body` to `url` with the connect limit every model request has
// (30 s); nothing else limits a turn but the caller's stall limit and Stop.
net::Request model_request(std::string_view url, const Headers& headers, std::string body);

}  // namespace orvek::provider
