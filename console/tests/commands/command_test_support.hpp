/*
 * Shared helpers for the command tests: they run the console without starting a process, load
 * expected output and make results comparable between machines and runs. A golden test typically
 * copies the sample project, calls run with paths inside it, replaces the parts that vary and
 * compares the text with a fixture. ORVEK_SOURCE_DIR must be defined by the build, since fixtures
 * are found relative to it.
 */
#pragma once
// Running the console's entry in-process and reading its two streams.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "support/temp_dir.hpp"

namespace orvek::console::testing {

// The exit code starts at -1, a value the tests never expect, so a result that was not filled in
// cannot look like success.
struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The arguments start with the command word, without a program name. The command shares this
// process, so environment changes made by a test affect it.
inline CliRun run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  CliRun r;
  r.code = run_cli(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string and
// no error.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ORVEK_SOURCE_DIR) + "/console/tests/commands/fixtures/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes behind each replacement, so a `to` that contains `from` is not replaced
// again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, because an empty text
// matches at every position and the loop would not end.
inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The sample project copied into `dir` as a repository; its canonical root.
inline std::filesystem::path copy_sample_repository(const test::TempDir& dir) {
  const std::filesystem::path root = dir / "sample";
  std::filesystem::copy(std::filesystem::path(ORVEK_SOURCE_DIR) / "console/tests/commands/fixtures/sample", root,
                        std::filesystem::copy_options::recursive);
  // The marker folder is added after the copy, and the HEAD file then makes the copy look like a
  // checked-out repository.
  std::filesystem::create_directories(root / ".git");
  dir.write("sample/.git/HEAD", "ref: refs/heads/main\n");
  // Links in the temporary path are resolved here, so tests can find this root literally in output
  // that prints resolved paths. The folder must exist by now, or canonical throws.
  return std::filesystem::canonical(root);
}

// Step durations vary from run to run.
inline std::string without_durations(const std::string& text) {
  // Only a whole number in parentheses is replaced: "(12 ms)" becomes "(N ms)", while other
  // numbers stay and are still compared.
  return std::regex_replace(text, std::regex(R"(\(\d+ ms\))"), "(N ms)");
}

}  // namespace orvek::console::testing
