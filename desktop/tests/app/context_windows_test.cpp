// The composer's context window: a local server's answer comes from a worker
// thread, and the window thread never waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/context_windows.hpp"
#include "app_fixture.hpp"
#include "config/model_catalog.hpp"

namespace orvek::desktop {
namespace {

using namespace std::chrono_literals;

TEST_F(AppTest, ALocalServerIsAskedOnceOffTheWindowThread) {
  App app = make_app();
  const config::ProviderSettings entry{config::ProviderKind::OpenAi, "http://127.0.0.1:8080/v1", "",
                                       "claude-sonnet-5"};
  const std::uint64_t known = config::context_window(entry.model);
  ASSERT_GT(known, 0u);
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::atomic<int> asked{0};
  // A server that stays silent until the test lets it answer.
  ContextProbe probe = [&](const config::ProviderSettings&) -> std::optional<std::uint64_t> {
    ++asked;
    if (answered.wait_for(60s) != std::future_status::ready) return std::nullopt;
    return 32'768;
  };
  EXPECT_EQ(known_context_window(app, entry, probe), known) << "the known window while the server is silent";
  EXPECT_EQ(known_context_window(app, entry, probe), known);
  drain_context_probes(app);
  EXPECT_EQ(known_context_window(app, entry, probe), known);
  answer.set_value();
  ASSERT_TRUE(test::eventually([&] {
    drain_context_probes(app);
    return app.context_windows.probes.empty();
  }));
  EXPECT_EQ(known_context_window(app, entry, probe), 32'768u);
  EXPECT_EQ(asked.load(), 1);

  // No answer at all: the known window, and the server is not asked again.
  config::ProviderSettings silent = entry;
  silent.model = "other";
  ContextProbe nothing = [&](const config::ProviderSettings&) -> std::optional<std::uint64_t> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_EQ(known_context_window(app, silent, nothing), config::context_window("other"));
  ASSERT_TRUE(test::eventually([&] {
    drain_context_probes(app);
    return app.context_windows.probes.empty();
  }));
  EXPECT_EQ(known_context_window(app, silent, nothing), config::context_window("other"));
  EXPECT_EQ(asked.load(), 2);

  // A server elsewhere is never asked.
  const config::ProviderSettings remote{config::ProviderKind::Anthropic, "https://api.anthropic.com", "k",
                                        "claude-sonnet-5"};
  EXPECT_EQ(known_context_window(app, remote, nothing), known);
  EXPECT_TRUE(app.context_windows.probes.empty());
  EXPECT_EQ(asked.load(), 2);
}

}  // namespace
}  // namespace orvek::desktop
