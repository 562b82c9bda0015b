// A long plain-chat reply streaming into the desktop window: after each
// small piece the window shows the state again, as it does when a piece wakes
// it. Each update must cost about the same however long the reply has grown,
// so that the window answers within a frame for the whole reply.
// Beside it, the floor under any update: a full repaint of the same window
// holding the whole reply, timed in the same run.
// Targets: the longest single update at most kRepaints full repaints (an
// update that redraws more than a few whole windows' worth is one a user
// sees stutter on a machine where a repaint already takes a good part of a
// frame); an update near the end of the reply no more than twice as dear as
// one near its start. The milliseconds are printed as information.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "desktop_bench.hpp"
#include "ui/main_window.hpp"

namespace {

using namespace orvek;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBytes = 20000;
constexpr std::size_t kPieceBytes = 7;
constexpr double kRepaints = 4;
constexpr int kRepaintSamples = 21;

// What the last run measured, for the verdict at the end.
double g_longest = 0, g_first_quarter = 0, g_last_quarter = 0, g_repaint = 0;

// Headings, paragraphs, lists, tables and code blocks, one of them long.
std::string reply_text() {
  std::string reply;
  for (int section = 0; reply.size() < kReplyBytes; ++section) {
    const std::string n = std::to_string(section);
    reply += "## Step " + n + "\n\nThe **module " + n + "** reads its input, checks every field and writes a `report` "
             "that the next step reads.\n\n- first item\n- second item with `code`\n\n"
             "| File | Lines |\n|---|---|\n| step" + n + ".py | " + n + " |\n\n```python\n";
    for (int i = 0; i < (section == 3 ? 300 : 12); ++i) {
      reply += "def f" + std::to_string(i) + "(x):\n    return str(x * " + std::to_string(i) + ")\n";
    }
    reply += "```\n\n";
  }
  return reply;
}

void BM_StreamReplyIntoTheWindow(benchmark::State& state) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
  const std::filesystem::path project = home.filePath("proj").toStdString();
  std::filesystem::create_directories(project);
  auto app = std::make_unique<desktop::App>(desktop::App::create(project));
  app->layout.screen = desktop::Screen::Chat;
  desktop::ui::MainWindow window(*app);
  window.show();
  QApplication::processEvents();
  const std::string reply = reply_text();
  double longest = 0, first_quarter = 0, last_quarter = 0, repaint = 0;
  // Each update's cost is the least it took over the runs: a run that lost
  // the processor midway on a shared machine would otherwise decide the
  // longest.
  std::vector<double> least;
  for (auto _ : state) {
    app->conversation.transcript = {{"user", "write the steps"}, {"assistant", ""}};
    window.show_state();
    std::vector<double> costs;
    for (std::size_t at = 0; at < reply.size(); at += kPieceBytes) {
      app->conversation.transcript.back().content.append(reply, at, kPieceBytes);
      const auto start = Clock::now();
      window.show_state();
      QApplication::processEvents();  // the layout and painting the update asked for
      costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (least.empty()) least = costs;
    for (std::size_t i = 0; i < least.size(); ++i) least[i] = std::min(least[i], costs[i]);
    const std::size_t quarter = least.size() / 4;
    auto mean = [&](std::size_t from, std::size_t to) {
      double sum = 0;
      for (std::size_t i = from; i < to; ++i) sum += least[i];
      return sum / static_cast<double>(to - from);
    };
    longest = *std::max_element(least.begin(), least.end());
    first_quarter = mean(0, quarter);
    last_quarter = mean(least.size() - quarter, least.size());
    // The floor: the same window, the whole reply in it, painted anew.
    std::vector<double> repaints;
    for (int i = 0; i < kRepaintSamples; ++i) {
      const auto start = Clock::now();
      window.repaint();
      repaints.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(repaints.begin(), repaints.begin() + kRepaintSamples / 2, repaints.end());
    repaint = repaints[kRepaintSamples / 2];
  }
  g_longest = longest;
  g_first_quarter = first_quarter;
  g_last_quarter = last_quarter;
  g_repaint = repaint;
  state.counters["full_repaint_ms"] = repaint;
  state.counters["longest_update_ms"] = longest;
  state.counters["first_quarter_ms"] = first_quarter;
  state.counters["last_quarter_ms"] = last_quarter;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_StreamReplyIntoTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return orvek::bench::run_desktop_benchmarks(argc, argv, [] {
    const double spike = g_longest / std::max(g_repaint, 1e-3);
    const double growth = g_last_quarter / std::max(g_first_quarter, 1e-6);
    const bool within = spike <= kRepaints;
    const bool flat = growth <= 2;
    std::printf("target longest update against a full repaint of the window: %.2f ms / %.2f ms = %.2fx "
                "(goal <= %gx) %s\n",
                g_longest, g_repaint, spike, kRepaints, within ? "ok" : "MISSED");
    std::printf("target an update near the reply's end against one near its start: %.3f ms / %.3f ms = %.2fx "
                "(goal <= 2x) %s\n",
                g_last_quarter, g_first_quarter, growth, flat ? "ok" : "MISSED");
    return within && flat ? 0 : 1;
  });
}
