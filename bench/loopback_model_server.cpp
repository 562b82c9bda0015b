// The tests' loopback model server as a program, so that benchmark scripts can
// time commands that ask a model without reaching the network. Prints its base
// address on the first line, answers every request with the same short text,
// and serves until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "support/model_server.hpp"

int main(int argc, char** argv) {
  const std::string reply = argc > 1 ? argv[1] : "hi";
  orvek::test::ModelServer server;
  if (server.port() == 0) {
    std::cerr << "loopback model server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Far more turns than any benchmark sends; each request takes one.
  for (int i = 0; i < 100000; ++i) server.push(orvek::test::ScriptedTurn::say(reply).usage(12, 1));
  std::cout << server.base_url() << std::endl;
  while (std::getchar() != EOF) {
  }
  return 0;
}
