// Not a test: opens the window against the loopback model server with a
// scripted run, for looking at it under Xvfb.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/app.hpp"
#include "app/dialogs.hpp"
#include "support/model_server.hpp"
#include "ui/main_window.hpp"

using namespace orvek;
using orvek::test::ScriptedTurn;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  test::ModelServer server;
  auto call = [](std::string id, std::string name, std::string args) {
    return ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
  };
  server.push(call("p1", "update_plan", R"({"goal":"greet","steps":[{"title":"Write the greeting module","status":"active"},{"title":"Run it once","status":"todo"},{"title":"Explain the result","status":"todo"}]})").usage(1200, 80));
  server.push(call("c2", "write_file", R"({"path":"greet.py","contents":"def greet(name: str) -> str:\n    # Say hello to someone.\n    return f\"Hello, {name}!\"\n\n\nif __name__ == \"__main__\":\n    print(greet(\"world\"))\n"})").usage(1500, 120));
  server.push(call("c1", "run_command", R"({"command":"python3 greet.py > out.txt"})").usage(1600, 40));
  server.push(call("p2", "update_plan", R"({"goal":"greet","steps":[{"title":"Write the greeting module","status":"done"},{"title":"Run it once","status":"done"},{"title":"Explain the result","status":"done"}]})").usage(1700, 30));
  const char* reply =
      "## Done\n\nI wrote **greet.py** with a small `greet()` function and ran it once; it printed *Hello, world!*.\n\n"
      "```python\ndef greet(name: str) -> str:\n    return f\"Hello, {name}!\"\n```\n\n"
      "- `greet.py` holds the function and a main block\n- `out.txt` has the output of one run\n\n"
      "| File | Lines |\n|---|---|\n| greet.py | 7 |\n| out.txt | 1 |\n\n> Run it again with `python3 greet.py`.";
  for (int i = 0; i < 3; ++i) server.push(ScriptedTurn::say(reply).usage(1800, 200));

  const std::filesystem::path project = argc > 1 ? argv[1] : "/tmp/look-project";
  std::filesystem::create_directories(project);
  auto app = desktop::App::create(project);
  app.settings.providers["loopback"] = {.kind = config::ProviderKind::Anthropic, .base_url = server.base_url(),
                                        .api_key = "sk-test", .model = "claude-sonnet-4-5"};
  app.settings.active_provider = "loopback";
  app.screen = desktop::Screen::Chat;
  app.agent_mode = true;
  app.dark_mode = std::getenv("LOOK_LIGHT") == nullptr;
  desktop::ui::MainWindow window(app);
  // LOOK_SIZE=760x460 opens the window at that size (default 1400x900).
  int width = 1400, height = 900;
  if (const char* size = std::getenv("LOOK_SIZE")) std::sscanf(size, "%dx%d", &width, &height);
  window.resize(width, height);
  window.show();
  QTimer::singleShot(500, [&] {
    app.composer_text = "Write a greeting module in Python and run it once";
    app.hooks.send_message(app);
    window.show_state();
  });
  const int allow_after = std::atoi(std::getenv("LOOK_ALLOW_MS") ? std::getenv("LOOK_ALLOW_MS") : "4000");
  QTimer::singleShot(allow_after, [&] {
    desktop::answer_permission(app, desktop::ApprovalAnswer::Allow);
    window.show_state();
  });
  if (std::getenv("LOOK_ZIRU")) {
    QTimer::singleShot(allow_after + 4000, [&] {
      app.screen = desktop::Screen::Ziru;
      window.show_state();
    });
  }
  return qt.exec();
}
