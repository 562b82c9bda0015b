#pragma once
// One scripted agent run that both front ends replay, so a request made in
// the desktop and the same request made in the console can be held to the
// same files: a plan, a command that asks first, a written file, a reply.
#include <string>
#include <utility>

#include "support/model_server.hpp"

namespace orvek::test {

inline constexpr const char* kTwoFilesReply =
    "## Done\n\nWrote **hello.py** and *made.txt*, see `hello()`.\n\n```python\ndef hello():\n    return 1\n```\n\n"
    "- first\n- second\n\n| File | Lines |\n|---|---|\n| hello.py | 2 |";
inline constexpr const char* kTwoFilesCommand = "printf made > made.txt";
inline constexpr const char* kMadeText = "made";
inline constexpr const char* kHelloText = "def hello():\n    return 1\n";

inline void push_two_files_run(ModelServer& server) {
  auto call = [](std::string id, std::string name, std::string args) {
    return ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
  };
  server.push(call("p1", "update_plan",
                   R"({"goal":"greet","steps":[{"title":"make the files","status":"active"},)"
                   R"({"title":"say what was made","status":"todo"}]})"));
  server.push(call("c1", "run_command", R"({"command":"printf made > made.txt"})"));
  server.push(call("c2", "write_file", R"({"path":"hello.py","contents":"def hello():\n    return 1\n"})"));
  server.push(call("p2", "update_plan",
                   R"({"goal":"greet","steps":[{"title":"make the files","status":"done"},)"
                   R"({"title":"say what was made","status":"done"}]})"));
  server.push(ScriptedTurn::say(kTwoFilesReply));
  // The run looks its work over before it ends; each look gets the same answer.
  for (int i = 0; i < 3; ++i) server.push(ScriptedTurn::say(kTwoFilesReply));
}

}  // namespace orvek::test
