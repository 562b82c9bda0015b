#include "process/process_registry.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/time.hpp"
#include "platform/process_tree.hpp"
#include "sleeper.hpp"
#include "support/temp_dir.hpp"

using namespace orvek::process;
using orvek::test::Sleeper;
using orvek::test::TempDir;

TEST(ProcessRegistry, DecodesObjectsAndPositionalRecords) {
  const auto list = decode_processes(R"([
    {"pid": 4312, "command": "npm run dev", "started": "1700000000", "log": "/p/.orvek-ziru/logs/app-1.log"},
    [7, " npm test ", "1700000001", "/p/l.log"],
    {"log": "x", "extra": [1, 2], "started": "3", "command": "c", "pid": 4294967295, "process_start": 99}
  ])");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (TrackedProcess{4312, "npm run dev", "1700000000", "/p/.orvek-ziru/logs/app-1.log", {}}));
  EXPECT_EQ((*list)[1], (TrackedProcess{7, " npm test ", "1700000001", "/p/l.log", {}}));
  EXPECT_EQ((*list)[2], (TrackedProcess{4294967295u, "c", "3", "x", 99}));
}

TEST(ProcessRegistry, AnyFaultRejectsTheWholeText) {
  const char* bad[] = {
      "",
      "{}",
      "[1]",
      R"([{"pid": 1, "command": "c", "started": "1"}])",
      R"([{"pid": 1, "pid": 2, "command": "c", "started": "1", "log": "l"}])",
      R"([{"pid": 1.0, "command": "c", "started": "1", "log": "l"}])",
      R"([{"pid": -1, "command": "c", "started": "1", "log": "l"}])",
      R"([{"pid": 4294967296, "command": "c", "started": "1", "log": "l"}])",
      R"([{"pid": "1", "command": "c", "started": "1", "log": "l"}])",
      R"([{"pid": 1, "command": "c", "started": 1, "log": "l"}])",
      R"([{"pid": 1, "command": "c", "started": "1", "log": "l", "process_start": "9"}])",
      R"([1, "c", "1"])",
      R"([[1, "c", "1"]])",
      R"([] [])",
      "\xEF\xBB\xBF[]",
      "[{\"pid\": 1, \"command\": \"\xFF\", \"started\": \"1\", \"log\": \"l\"}]",
  };
  for (const char* text : bad) EXPECT_FALSE(decode_processes(text).ok()) << text;
}

TEST(ProcessRegistry, WritesPrettyRecordsInKeyOrderWithoutTrailingNewline) {
  EXPECT_EQ(encode_processes({}), "[]");
  EXPECT_EQ(encode_processes({{4312, "npm run dev", "1700000000", "C:\\p\\app.log", {}}}),
            "[\n  {\n    \"pid\": 4312,\n    \"command\": \"npm run dev\",\n    \"started\": \"1700000000\",\n"
            "    \"log\": \"C:\\\\p\\\\app.log\"\n  }\n]");
  const std::vector<TrackedProcess> list = {{1, "a \"b\"", "2", "/l", 12345}, {2, "ünï", "3", "/m", {}}};
  const auto back = decode_processes(encode_processes(list));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), list);
}

TEST(ProcessRegistry, LoadAndSaveThroughTheStateFolder) {
  TempDir dir;
  EXPECT_TRUE(load_processes(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / ".orvek-ziru")) << "reading creates nothing";

  const std::vector<TrackedProcess> list = {{10, "serve", "5", "/x.log", 7}};
  save_processes(dir.path(), list);
  EXPECT_EQ(registry_path(dir.path()), dir / ".orvek-ziru/processes.json");
  EXPECT_EQ(load_processes(dir.path()), list);
}

TEST(ProcessRegistry, UnreadableRegistryCountsAsEmptyAndIsMovedAsideOnSave) {
  TempDir dir;
  dir.write(".orvek-ziru/processes.json", "[{\"pid\": 1,");
  EXPECT_TRUE(load_processes(dir.path()).empty());
  EXPECT_EQ(dir.read(".orvek-ziru/processes.json"), "[{\"pid\": 1,") << "loading leaves the file alone";

  save_processes(dir.path(), {});
  EXPECT_EQ(dir.read(".orvek-ziru/processes.json"), "[]");
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / ".orvek-ziru")) {
    if (e.path().filename().string().rfind("processes.json.unreadable-", 0) == 0) {
      ++kept;
      EXPECT_EQ(dir.read(".orvek-ziru/" + e.path().filename().string()), "[{\"pid\": 1,");
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST(ProcessRegistry, ReusedPidIsNotTakenForOurs) {
  const Sleeper live;
  ASSERT_GT(live.pid, 0);
  const auto start = live.start;
  ASSERT_TRUE(start.has_value());
  const std::string now = std::to_string(orvek::unix_seconds_now());
  const auto pid = static_cast<std::uint32_t>(live.pid);

  struct Case {
    const char* what;
    TrackedProcess entry;
    bool alive;
  };
  const Case cases[] = {
      {"recorded start matches", {pid, "c", now, "/l", *start}, true},
      {"another process got the pid later", {pid, "c", now, "/l", *start + 1}, false},
      // Without the recorded start nothing ties the pid to us: a registry this
      // program did not write can name any process with any start time.
      {"no recorded start, started just now", {pid, "c", now, "/l", {}}, false},
      {"no recorded start, a start time far ahead", {pid, "c", "99999999999", "/l", {}}, false},
      {"older entry, started long before this process", {pid, "c", "1000", "/l", {}}, false},
      {"older entry, start not a number", {pid, "c", "soon", "/l", {}}, false},
      {"pid 0", {0, "c", now, "/l", {}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_tracked_alive(c.entry), c.alive) << c.what;
}
