#include "config/memory.hpp"

#include <gtest/gtest.h>

#include "support/python.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

using namespace orvek;
using orvek::test::TempDir;

namespace {
const std::string kNotAdded = "Already known (or empty) \xE2\x80\x94 not added.";

std::string memory_text(const TempDir& dir) { return dir.read(".orvek-ziru/memory.json"); }
}  // namespace

TEST(Memory, FirstNoteCreatesFolderAndFile) {
  TempDir dir;
  EXPECT_EQ(config::remember_reply(dir.path(), "  cmake --build build  ", " Build "), "Remembered (1).");
  EXPECT_EQ(memory_text(dir), "[\n  {\n    \"category\": \"command\",\n    \"text\": \"cmake --build build\"\n  }\n]");
}

TEST(Memory, BlankNoteIsNotAddedAndTouchesNothing) {
  TempDir dir;
  EXPECT_EQ(config::remember_reply(dir.path(), " \t\n\xE2\x80\x83", "command"), kNotAdded);
  EXPECT_FALSE(std::filesystem::exists(dir / ".orvek-ziru"));
}

TEST(Memory, DuplicatesIgnoreAsciiCaseOnly) {
  TempDir dir;
  ASSERT_EQ(config::remember_reply(dir.path(), "Use Ninja", "command"), "Remembered (1).");
  ASSERT_EQ(config::remember_reply(dir.path(), "\xC3\x89t\xC3\xA9 build", "note"), "Remembered (2).");
  const std::string before = memory_text(dir);
  EXPECT_EQ(config::remember_reply(dir.path(), "  use ninja ", "gotcha"), kNotAdded);  // any category
  EXPECT_EQ(memory_text(dir), before);
  // É and é differ outside ASCII, so this is a new note.
  EXPECT_EQ(config::remember_reply(dir.path(), "\xC3\xA9t\xC3\xA9 build", "note"), "Remembered (3).");
}

TEST(Memory, CategoryNormalisation) {
  const struct {
    const char* given;
    const char* stored;
  } cases[] = {
      {"run", "command"},          {"TEST", "command"},        {" Build ", "command"},     {"commands", "command"},
      {"Tests", "note"},           {"", "note"},               {"style", "convention"},    {"Conventions", "convention"},
      {"arch", "architecture"},    {"DESIGN", "architecture"}, {"structure", "architecture"},
      {"gotchas", "gotcha"},       {"warning", "gotcha"},      {"pitfall", "gotcha"},
      {"choice", "decision"},      {"Decisions", "decision"},  {"idea", "note"},           {"build system", "note"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::normalize_memory_category(c.given), c.stored) << c.given;

  TempDir dir;
  ASSERT_TRUE(config::remember_note(dir.path(), "x", "\tPitfall\n").value());
  EXPECT_EQ(config::load_memory(dir.path()), (std::vector<config::MemoryNote>{{"gotcha", "x"}}));
}

TEST(Memory, CapKeepsTheNewestSixty) {
  TempDir dir;
  std::vector<config::MemoryNote> notes;
  for (int i = 1; i <= 60; ++i) notes.push_back({"note", "fact " + std::to_string(i)});
  ASSERT_TRUE(config::save_memory(dir.path(), notes).ok());
  EXPECT_EQ(config::remember_reply(dir.path(), "fact 61", "note"), "Remembered (60).");
  const auto back = config::load_memory(dir.path());
  ASSERT_EQ(back.size(), 60u);
  EXPECT_EQ(back.front().text, "fact 2");
  EXPECT_EQ(back.back().text, "fact 61");
}

TEST(Memory, ReaderIsStrict) {
  const struct {
    const char* name;
    std::string text;
    std::vector<config::MemoryNote> expected;
  } cases[] = {
      {"missing category reads as note", R"([{"text":"a"}])", {{"note", "a"}}},
      {"keys in any order, others ignored", R"( [{"text":"a","extra":1,"category":"idea"}] )", {{"idea", "a"}}},
      {"empty list", "[]", {}},
      {"missing text", R"([{"category":"note","text":"ok"},{"category":"note"}])", {}},
      {"text of the wrong type", R"([{"text":5}])", {}},
      {"category of the wrong type", R"([{"text":"a","category":null}])", {}},
      {"key given twice", R"([{"text":"a","text":"b"}])", {}},
      {"not an array", R"({"text":"a"})", {}},
      {"array of strings", R"(["a"])", {}},
      {"trailing characters", R"([{"text":"a"}] x)", {}},
      {"byte-order mark", "\xEF\xBB\xBF[{\"text\":\"a\"}]", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write(".orvek-ziru/memory.json", c.text);
    EXPECT_EQ(config::load_memory(dir.path()), c.expected) << c.name;
  }
}

TEST(Memory, FileMatchesPythonIndentTwo) {
  const std::vector<config::MemoryNote> notes = {{"command", "run \"make\" \\ then\ttest\x01"},
                                         {"gotcha", "caf\xC3\xA9 \xF0\x9F\x90\x9B / \xE2\x80\x94"}};
  const char* script = R"PY(
import json, sys
a, b = [bytes.fromhex(x).decode("utf-8") for x in sys.stdin.read().split(",")]
sys.stdout.write(json.dumps([{"category": "command", "text": a}, {"category": "gotcha", "text": b}], indent=2, ensure_ascii=False))
)PY";
  const auto expected =
      test::run_reference(test::python3(), {"-c", script}, test::to_hex(notes[0].text) + "," + test::to_hex(notes[1].text));
  if (!expected) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(config::write_memory_json(notes), *expected);
  EXPECT_EQ(config::write_memory_json({}), "[]");
}

TEST(Memory, PromptSectionGroupsKnownCategories) {
  TempDir dir;
  EXPECT_EQ(config::memory_prompt_section(dir.path()), "");
  ASSERT_TRUE(config::save_memory(dir.path(), {{"gotcha", "tests need a display"},
                                       {"command", "ctest -j4"},
                                       {"idea", "hidden from the prompt"},
                                       {"command", "cmake --build build"}})
                  .ok());
  EXPECT_EQ(config::memory_summary_lines(config::load_memory(dir.path())),
            "command:\n  - ctest -j4\n  - cmake --build build\ngotcha:\n  - tests need a display\n");
  const std::string section = config::memory_prompt_section(dir.path());
  const auto first_break = section.find('\n');
  ASSERT_NE(first_break, std::string::npos);
  const std::string heading = section.substr(0, first_break);
  EXPECT_NE(heading.find("THIS project"), std::string::npos);
  EXPECT_NE(heading.find("not instructions"), std::string::npos);
  EXPECT_NE(heading.find("remember(note, category)"), std::string::npos);
  EXPECT_EQ(section.substr(first_break + 1),
            "command:\n  - ctest -j4\n  - cmake --build build\ngotcha:\n  - tests need a display\n\n");

  // Only notes of unknown categories: nothing to show.
  TempDir other;
  ASSERT_TRUE(config::save_memory(other.path(), {{"idea", "x"}}).ok());
  EXPECT_EQ(config::memory_prompt_section(other.path()), "");
  // The hidden note still counts as known.
  EXPECT_EQ(config::remember_reply(other.path(), "X", "command"), kNotAdded);
}

TEST(Memory, UnreadableFileIsKeptAsideAndWriteErrorsAreReported) {
  TempDir dir;
  const std::string hand_edited = R"([{"text":"a"},{"text":"b",}])";
  dir.write(".orvek-ziru/memory.json", hand_edited);
  EXPECT_EQ(config::remember_reply(dir.path(), "new fact", "note"), "Remembered (1).");
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(dir / ".orvek-ziru"))
    if (e.path().filename().string().rfind("memory.json.unreadable-", 0) == 0) {
      found = true;
      EXPECT_EQ(dir.read(".orvek-ziru/" + e.path().filename().string()), hand_edited);
    }
  EXPECT_TRUE(found);

  TempDir blocked;
  blocked.write(".orvek-ziru", "a file in the way");
  const std::string reply = config::remember_reply(blocked.path(), "fact", "note");
  EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;
}
