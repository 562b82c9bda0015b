// Typing in the desktop editor: one keystroke (a character, then a
// backspace) in the middle of a Rust file of 2,000 lines and of one of
// 200,000, each time followed by the layout and painting it asks for. What a
// keystroke costs must not grow with the file: only the edited lines are
// coloured again, and the editor's text follows the edit alone.
// Target: a keystroke at 200,000 lines costs at most twice one at 2,000.
// Also measured, without a target: the longest the window is held while a
// 20,000-line file opens (the file is read and cut into lines off the
// window's thread).
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/drains.hpp"
#include "app/editor_tabs.hpp"
#include "desktop_bench.hpp"
#include "ui/main_window.hpp"

namespace {

using namespace orvek;
using Clock = std::chrono::steady_clock;

std::string rust_source(std::int64_t lines) {
  std::string text;
  for (std::int64_t i = 0; i < lines; ++i) {
    switch (i % 4) {
      case 0: text += "/// Adds " + std::to_string(i) + " to the total.\n"; break;
      case 1: text += "pub fn step_" + std::to_string(i) + "(total: u64) -> u64 {\n"; break;
      case 2: text += "    total + " + std::to_string(i) + " // \"running\" sum\n"; break;
      default: text += "}\n"; break;
    }
  }
  return text;
}

struct Window {
  QTemporaryDir home;
  std::unique_ptr<desktop::App> app;
  std::unique_ptr<desktop::ui::MainWindow> window;
  std::filesystem::path file;

  explicit Window(std::int64_t lines) {
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const std::filesystem::path project = home.filePath("proj").toStdString();
    std::filesystem::create_directories(project);
    file = project / "big.rs";
    std::ofstream(file, std::ios::binary) << rust_source(lines);
    app = std::make_unique<desktop::App>(desktop::App::create(project));
    app->layout.welcome_dismissed = true;
    window = std::make_unique<desktop::ui::MainWindow>(*app);
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
  }

  // Opens the file and waits until its text is in the editor; the longest
  // single step the window took meanwhile, in milliseconds.
  double open() {
    double longest = 0;
    auto step = [&](auto&& work) {
      const auto start = Clock::now();
      work();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    step([&] {
      desktop::open_file_in_editor(*app, file);
      window->show_state();
    });
    auto* code = window->findChild<QPlainTextEdit*>("code-editor");
    while (code->document()->blockCount() < 3) {
      step([&] { QApplication::processEvents(QEventLoop::AllEvents, 5); });
    }
    step([] { QApplication::processEvents(); });
    return longest;
  }
};

void BM_Keystroke(benchmark::State& state) {
  Window w(state.range(0));
  w.open();
  auto* code = w.window->findChild<QPlainTextEdit*>("code-editor");
  code->setFocus();
  QTextCursor middle(code->document()->findBlockByNumber(static_cast<int>(state.range(0) / 2 + 2)));
  middle.movePosition(QTextCursor::EndOfBlock);
  code->setTextCursor(middle);
  code->centerCursor();
  QApplication::processEvents();
  bool type = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? "x" : "");
    QApplication::sendEvent(code, &press);
    QKeyEvent release(QEvent::KeyRelease, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier, type ? "x" : "");
    QApplication::sendEvent(code, &release);
    QApplication::processEvents();  // the layout and painting the keystroke asked for
    type = !type;
  }
  state.SetLabel(std::to_string(state.range(0)) + " lines");
}
BENCHMARK(BM_Keystroke)->Arg(2000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_OpenFile(benchmark::State& state) {
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Window w(state.range(0));
    state.ResumeTiming();
    longest = std::max(longest, w.open());
  }
  state.counters["longest_step_ms"] = longest;
}
BENCHMARK(BM_OpenFile)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The target is checked by bench/targets.py on the report.
  return orvek::bench::run_desktop_benchmarks(argc, argv, [] { return 0; });
}
