#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "platform/shell.hpp"

using namespace orvek;

TEST(Descriptor3, ChildReadsDataThatIsNotOnItsCommandLine) {
  struct Case {
    std::string data;
  } cases[] = {{"header = \"x-api-key: secret\"\n"}, {std::string(65536, 'k')}, {""}};
  for (const Case& c : cases) {
    const auto argv = platform::shell_argv("cat <&3; echo \" args=$#\"");
    platform::SpawnOptions spawn;
    spawn.program = argv[0];
    spawn.args.assign(argv.begin() + 1, argv.end());
    spawn.fd3_data = c.data;
    platform::RunOptions run;
    run.timeout = std::chrono::seconds(20);
    auto out = platform::run(spawn, run);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value().out, c.data + " args=0\n");
  }
}

TEST(Descriptor3, RefusesMoreThanAPipeHolds) {
  platform::SpawnOptions spawn;
  spawn.program = "/bin/sh";
  spawn.args = {"-c", "true"};
  spawn.fd3_data = std::string(65537, 'k');
  EXPECT_FALSE(platform::spawn(spawn).ok());
}
