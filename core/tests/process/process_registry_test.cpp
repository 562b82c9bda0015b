/*
 * Checks the registry of background processes: its JSON form, its file in the state folder, and
 * the proof that a recorded pid still belongs to a process this program started. Decoding accepts
 * a text whole or not at all, and what encoding writes must decode to equal records. A damaged
 * file loads as empty and is kept under another name at the next save. The proof test runs live
 * processes with chosen environments and compares the recorded start and token with them.
 */
#include "process/process_registry.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <set>

#include "base/time.hpp"
#include "platform/process_tree.hpp"
#include "support/outside_sleep.hpp"
#include "support/temp_dir.hpp"

using namespace orvek::process;
using orvek::test::OutsideSleep;
using orvek::test::TempDir;

TEST(ProcessRegistry, DecodesObjectsAndPositionalRecords) {
  // Three accepted shapes: an object with four keys, an array in the order pid, command, started,
  // log, and an object with its keys shuffled, an unknown key that is ignored, and both optional
  // fields. 4294967295 is the largest pid that fits 32 bits.
  const auto list = decode_processes(R"([
    {"pid": 4312, "command": "npm run dev", "started": "1700000000", "log": "/p/.orvek-ziru/logs/app-1.log"},
    [7, " npm test ", "1700000001", "/p/l.log"],
    {"log": "x", "extra": [1, 2], "started": "3", "command": "c", "pid": 4294967295, "process_start": 99,
     "token": "0123456789abcdef0123456789abcdef"}
  ])");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (TrackedProcess{4312, "npm run dev", "1700000000", "/p/.orvek-ziru/logs/app-1.log", {}, ""}));
  // The spaces around the command survive, since decoding does not trim it.
  EXPECT_EQ((*list)[1], (TrackedProcess{7, " npm test ", "1700000001", "/p/l.log", {}, ""}));
  EXPECT_EQ((*list)[2], (TrackedProcess{4294967295u, "c", "3", "x", 99, "0123456789abcdef0123456789abcdef"}));
}

TEST(ProcessRegistry, AnyFaultRejectsTheWholeText) {
  // Each row breaks one rule: a missing or repeated key, a wrong type, a short record, text after
  // the list, a byte order mark or a byte that is not UTF-8. 1.0 is refused although its value is
  // whole, and 4294967296 is one past the 32-bit range. An empty text is an error, not an empty
  // list.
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
      R"([{"pid": 1, "command": "c", "started": "1", "log": "l", "process_start": 9, "token": 7}])",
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
  // An absent process_start and an empty token are left out of the text, so just four keys are
  // written.
  EXPECT_EQ(encode_processes({{4312, "npm run dev", "1700000000", "C:\\p\\app.log", {}, ""}}),
            "[\n  {\n    \"pid\": 4312,\n    \"command\": \"npm run dev\",\n    \"started\": \"1700000000\",\n"
            "    \"log\": \"C:\\\\p\\\\app.log\"\n  }\n]");
  // One record has both optional fields and quotes to escape, the other has neither and holds
  // non-ASCII letters, so the round trip also shows that absent fields stay absent.
  const std::vector<TrackedProcess> list = {{1, "a \"b\"", "2", "/l", 12345, "0123456789abcdef0123456789abcdef"},
                                            {2, "ünï", "3", "/m", {}, ""}};
  const auto back = decode_processes(encode_processes(list));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), list);
}

TEST(ProcessRegistry, LoadAndSaveThroughTheStateFolder) {
  TempDir dir;
  // A folder without a registry gives an empty list. This has to run before save_processes, which
  // creates the state folder.
  EXPECT_TRUE(load_processes(dir.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(dir / ".orvek-ziru")) << "reading creates nothing";

  const std::vector<TrackedProcess> list = {{10, "serve", "5", "/x.log", 7, ""}};
  save_processes(dir.path(), list);
  EXPECT_EQ(registry_path(dir.path()), dir / ".orvek-ziru/processes.json");
  EXPECT_EQ(load_processes(dir.path()), list);
}

TEST(ProcessRegistry, UnreadableRegistryCountsAsEmptyAndIsMovedAsideOnSave) {
  TempDir dir;
  dir.write(".orvek-ziru/processes.json", "[{\"pid\": 1,");
  EXPECT_TRUE(load_processes(dir.path()).empty());
  EXPECT_EQ(dir.read(".orvek-ziru/processes.json"), "[{\"pid\": 1,") << "loading leaves the file alone";

  // Even saving an empty list replaces the file, so the damaged bytes must be moved away first or
  // they would be lost.
  save_processes(dir.path(), {});
  EXPECT_EQ(dir.read(".orvek-ziru/processes.json"), "[]");
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / ".orvek-ziru")) {
    // rfind with position 0 tests for a prefix; the rest of the name is left open here.
    if (e.path().filename().string().rfind("processes.json.unreadable-", 0) == 0) {
      ++kept;
      EXPECT_EQ(dir.read(".orvek-ziru/" + e.path().filename().string()), "[{\"pid\": 1,");
    }
  }
  EXPECT_EQ(kept, 1);
}

// Only the token our start put in a process's environment proves it ours: a
// registry a repository brings can name any live process with its true start.
TEST(ProcessRegistry, OnlyTheTokenOurStartGaveProvesAProcessOurs) {
  const std::string token = new_app_token();
  const std::string other = new_app_token();
  ASSERT_NE(token, other);
  const OutsideSleep ours({std::string(kAppTokenVariable) + "=" + token, "PATH=/usr/bin:/bin"});
  const OutsideSleep stranger({"PATH=/usr/bin:/bin"});
  const OutsideSleep other_app({std::string(kAppTokenVariable) + "=" + other});
  const OutsideSleep longer({std::string(kAppTokenVariable) + "=" + token + "0"});
  // The start times are dereferenced in the loop below, so a missing one must stop the test here.
  for (const OutsideSleep* p : {&ours, &stranger, &other_app, &longer}) ASSERT_TRUE(p->start().has_value());
  // This child exits at once and is reaped by waitpid, so its pid no longer names a process when
  // the table runs. Without the reaping it would linger as a zombie. _exit keeps the child from
  // running the test program's own exit handlers.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string now = std::to_string(orvek::unix_seconds_now());
  std::string upper = token;
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* what;
    const OutsideSleep* process;  // none: `ended`
    // In clock ticks added to the true start: 0 records it exactly, 1 records a different one, and
    // nullopt leaves the field unset.
    std::optional<std::uint64_t> start_offset;
    std::string token;
    Proof proof;
  };
  // The verdicts differ by what fails. A start that does not match means the recorded process is
  // Gone, even with the right token; a matching start without the exact token is NotOurs.
  const Case cases[] = {
      {"started by us, recorded as started", &ours, 0, token, Proof::Ours},
      {"another process got the pid later", &ours, 1, token, Proof::Gone},
      {"no recorded start", &ours, std::nullopt, token, Proof::NotOurs},
      {"no token recorded (an older entry)", &ours, 0, "", Proof::NotOurs},
      {"another token recorded", &ours, 0, other, Proof::NotOurs},
      {"the token in capitals", &ours, 0, upper, Proof::NotOurs},
      {"the token cut short", &ours, 0, token.substr(0, 31), Proof::NotOurs},
      {"a process of the user's with its true start", &stranger, 0, token, Proof::NotOurs},
      {"another app's process under this entry's token", &other_app, 0, token, Proof::NotOurs},
      {"a process whose token only begins with this one", &longer, 0, token, Proof::NotOurs},
      {"a process that has ended", nullptr, 0, token, Proof::Gone},
  };
  for (const auto& c : cases) {
    TrackedProcess entry;
    entry.pid = c.process != nullptr ? c.process->id() : static_cast<std::uint32_t>(ended);
    entry.command = "c";
    entry.started = now;
    entry.log = "/l";
    // The ended process has no start to read, so an arbitrary 1 is recorded for it.
    if (c.start_offset) entry.process_start = c.process != nullptr ? *c.process->start() + *c.start_offset : 1;
    entry.token = c.token;
    EXPECT_EQ(prove_tracked(entry), c.proof) << c.what;
    EXPECT_EQ(is_tracked_alive(entry), c.proof == Proof::Ours) << c.what;
  }
  // Pid 0 names no single process, and kill takes it as the caller's whole process group, so it
  // must never pass as ours even with a genuine token.
  TrackedProcess pid_zero{0, "c", now, "/l", 1, token};
  EXPECT_EQ(prove_tracked(pid_zero), Proof::Gone);
}

TEST(ProcessRegistry, AppTokensAreRandomHexadecimal) {
  std::set<std::string> seen;
  // 32 hexadecimal digits hold 128 bits, so a repeat among 64 random tokens is practically
  // impossible and a set smaller than 64 points to a broken generator.
  for (int i = 0; i < 64; ++i) {
    const std::string token = new_app_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 64u);
}
