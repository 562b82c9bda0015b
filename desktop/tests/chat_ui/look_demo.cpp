// Not a test: opens the window against the loopback model server with a
// scripted run, for looking at it under Xvfb. LOOK_SCREEN=workflows, work or
// motion shows that screen instead (LOOK_WORK names the Work folder).
// LOOK_SHOTS=<folder> lets the run end, then saves a picture of every screen
// and every tab of the Ziru screen there and quits.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "app/dialogs.hpp"
#include "support/model_server.hpp"
#include "ui/main_window.hpp"

using namespace orvek;
using orvek::test::ScriptedTurn;

// Queues a fixed series of model turns on a local server, points a freshly created app at that
// server, and drives the window from single-shot timers while the Qt event loop runs. The
// environment picks one of two paths: a single screen left open with no message sent, or a chat
// run with a timed message and permission answer. The later timers are offsets from the permission
// answer's time, so moving that moves them as well. Server, app and window are locals that the
// timer callbacks reach by reference, which holds because the loop runs inside this function.
int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  test::ModelServer server;
  auto call = [](std::string id, std::string name, std::string args) {
    return ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
  };
  server.push(call("p1", "update_plan", R"({"goal":"greet","steps":[{"title":"Write the greeting module","status":"active"},{"title":"Run it once","status":"todo"},{"title":"Explain the result","status":"todo"}]})").usage(1200, 80));
  // The contents come to seven lines and the command below leaves one in out.txt; the table in the
  // closing reply quotes both counts, so change them together.
  server.push(call("c2", "write_file", R"({"path":"greet.py","contents":"def greet(name: str) -> str:\n    # Say hello to someone.\n    return f\"Hello, {name}!\"\n\n\nif __name__ == \"__main__\":\n    print(greet(\"world\"))\n"})").usage(1500, 120));
  server.push(call("c1", "run_command", R"({"command":"python3 greet.py > out.txt"})").usage(1600, 40));
  server.push(call("p2", "update_plan", R"({"goal":"greet","steps":[{"title":"Write the greeting module","status":"done"},{"title":"Run it once","status":"done"},{"title":"Explain the result","status":"done"}]})").usage(1700, 30));
  const char* reply =
      "## Done\n\nI wrote **greet.py** with a small `greet()` function and ran it once; it printed *Hello, world!*.\n\n"
      "```python\ndef greet(name: str) -> str:\n    return f\"Hello, {name}!\"\n```\n\n"
      "- `greet.py` holds the function and a main block\n- `out.txt` has the output of one run\n\n"
      "| File | Lines |\n|---|---|\n| greet.py | 7 |\n| out.txt | 1 |\n\n> Run it again with `python3 greet.py`.";
  // Four tool turns come before this, so one copy closes the run and two stay queued for further
  // requests.
  for (int i = 0; i < 3; ++i) server.push(ScriptedTurn::say(reply).usage(1800, 200));

  // QApplication has already taken its own options, such as -platform, out of argv, so the first
  // argument left is the project folder.
  const std::filesystem::path project = argc > 1 ? argv[1] : "/tmp/look-project";
  std::filesystem::create_directories(project);
  auto app = desktop::App::create(project);
  app.conversation.settings.providers["loopback"] = {.kind = config::ProviderKind::Anthropic, .base_url = server.base_url(),
                                        .api_key = "sk-test", .model = "claude-sonnet-4-5"};
  // Has to match the key used in the providers map just above.
  app.conversation.settings.active_provider = "loopback";
  app.layout.screen = desktop::Screen::Chat;
  app.conversation.agent_mode = true;
  // Only the presence of LOOK_LIGHT counts: even an empty value turns dark mode off.
  app.layout.dark_mode = std::getenv("LOOK_LIGHT") == nullptr;
  if (const char* screen = std::getenv("LOOK_SCREEN")) {
    if (const char* work = std::getenv("LOOK_WORK")) app.work.folder = work;
    const std::string name = screen;
    // Any name other than workflows or work ends on Motion.
    app.layout.screen = name == "workflows" ? desktop::Screen::Workflows
                 : name == "work"    ? desktop::Screen::Work
                                     : desktop::Screen::Motion;
    app.workflows.show_catalog = std::getenv("LOOK_CATALOG") != nullptr;
    desktop::ui::MainWindow window(app);
    window.resize(1400, 900);
    window.show();
    // Returning here skips the message, the permission answer and the pictures, so LOOK_SIZE,
    // LOOK_SHOTS and LOOK_ZIRU have no effect together with LOOK_SCREEN.
    return qt.exec();
  }
  desktop::ui::MainWindow window(app);
  // LOOK_SIZE=760x460 opens the window at that size (default 1400x900).
  int width = 1400, height = 900;
  // Numbers that do not parse keep their defaults: "760" alone gives 760x900.
  if (const char* size = std::getenv("LOOK_SIZE")) std::sscanf(size, "%dx%d", &width, &height);
  window.resize(width, height);
  window.show();
  QTimer::singleShot(500, [&] {
    app.conversation.composer_text = "Write a greeting module in Python and run it once";
    app.hooks.send_message(app);
    window.show_state();
  });
  // Milliseconds from here, not from the send at 500, so a useful value leaves the run time to
  // reach its question.
  const int allow_after = std::atoi(std::getenv("LOOK_ALLOW_MS") ? std::getenv("LOOK_ALLOW_MS") : "4000");
  QTimer::singleShot(allow_after, [&] {
    desktop::answer_permission(app, desktop::ApprovalAnswer::Allow);
    window.show_state();
  });
  if (const char* shots = std::getenv("LOOK_SHOTS")) {
    // Each step sets a screen, and its picture is taken a moment later.
    static std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"chat", [&] { app.layout.screen = desktop::Screen::Chat; }},
        {"ziru-editor", [&] {
           // The four steps after this one change only the tab and rely on this screen still being
           // set, so their order matters.
           app.layout.screen = desktop::Screen::Ziru;
           app.layout.central_tab = desktop::CentralTab::Editor;
         }},
        {"ziru-output", [&] { app.layout.central_tab = desktop::CentralTab::Output; }},
        {"ziru-diff", [&] { app.layout.central_tab = desktop::CentralTab::Diff; }},
        {"ziru-run", [&] { app.layout.central_tab = desktop::CentralTab::Run; }},
        {"ziru-problems", [&] { app.layout.central_tab = desktop::CentralTab::Problems; }},
        {"settings", [&] { app.layout.screen = desktop::Screen::Settings; }},
        {"usage", [&] { app.layout.screen = desktop::Screen::Usage; }},
        {"workflows", [&] { app.layout.screen = desktop::Screen::Workflows; }},
        {"work", [&] { app.layout.screen = desktop::Screen::Work; }},
        {"motion", [&] { app.layout.screen = desktop::Screen::Motion; }},
    };
    const std::string folder = shots;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // With the default of 4000, step 0 is set at 10000 and pictured at 11200, before step 1
      // replaces it at 11500.
      const int at = allow_after + 6000 + static_cast<int>(i) * 1500;
      QTimer::singleShot(at, [&, i] {
        steps[i].second();
        window.show_state();
      });
      // The index and folder are copied because both are gone when the timer fires; the static
      // list of steps is still there.
      QTimer::singleShot(at + 1200, [&, i, folder] {
        // The folder must already exist, since saving a pixmap creates none; the .png ending
        // selects the format.
        window.grab().save(QString::fromStdString(folder + "/" + steps[i].first + ".png"));
      });
    }
    // For eleven steps this is 27000 by default, 800 ms after the last picture.
    QTimer::singleShot(allow_after + 6000 + static_cast<int>(steps.size()) * 1500 + 500, [] { QApplication::quit(); });
  }
  if (std::getenv("LOOK_ZIRU")) {
    // Comes 2000 ms before the first picture step, which then switches back to Chat if LOOK_SHOTS
    // is set too.
    QTimer::singleShot(allow_after + 4000, [&] {
      app.layout.screen = desktop::Screen::Ziru;
      window.show_state();
    });
  }
  return qt.exec();
}
