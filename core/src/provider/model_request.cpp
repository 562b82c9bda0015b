/*
 * Builds the request for a model turn: address and headers are copied, the body is moved in.
 */
#include "provider/model_request.hpp"

namespace orvek::provider {

net::Request model_request(std::string_view url, const Headers& headers, std::string body) {
  net::Request request;
  request.url = std::string(url);
  request.headers = headers;
  request.body = std::move(body);
  request.connect_timeout = std::chrono::seconds(30);
  return request;
}

}  // namespace orvek::provider
