#pragma once
// A repository in a folder of its own for the checkpoint tests, with git
// reading no global or system configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../config/env_guard.hpp"
#include "agent/checkpoints.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

// Every test runs git with no global or system configuration, so a commit
// only succeeds when the identity is given on the command line.
class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (home_.path()).string());
    env_.set("GIT_CONFIG_GLOBAL", "/dev/null");
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    env_.unset("XDG_CONFIG_HOME");
    env_.unset("GIT_AUTHOR_NAME");
    env_.unset("GIT_AUTHOR_EMAIL");
    env_.unset("GIT_COMMITTER_NAME");
    env_.unset("GIT_COMMITTER_EMAIL");
    env_.unset("EMAIL");
  }

  const std::filesystem::path& root() const { return dir_.path(); }

  std::string git(const std::vector<std::string>& args) {
    ::orvek::agent::GitOutput out = ::orvek::agent::git_output(root(), args);
    EXPECT_TRUE(out.success) << "git " << ::testing::PrintToString(args) << ": " << out.stderr_text;
    return out.stdout_text;
  }

  void init_with_commit() {
    ASSERT_TRUE(::orvek::agent::init_git_repository(root()).ok());
    dir_.write("a.txt", "one\ntwo\nthree\n");
    dir_.write("b.txt", "alpha\nbeta\n");
    auto made = ::orvek::agent::commit_all(root(), "first");
    ASSERT_TRUE(made.ok()) << made.error();
  }

  std::string head_subject() { return git({"log", "-1", "--format=%s"}); }

  orvek::test::TempDir home_;
  orvek::test::TempDir dir_;
  orvek::test::EnvGuard env_;
};

}  // namespace orvek::test
