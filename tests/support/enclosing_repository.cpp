#include "support/enclosing_repository.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "agent/checkpoints.hpp"

namespace orvek::test {

EnclosingRepository::EnclosingRepository() {
  git({"init", "-q"});
  home_.write(".bashrc", "alias ll='ls -l'\n");
  home_.write("notes.txt", "first notes\n");
  home_.write("proj/main.c", "int main(void) { return 0; }\n");
  git({"add", "-A"});
  git({"-c", "user.name=User", "-c", "user.email=user@example.invalid", "commit", "-q", "-m", "home"});
  first_ = git({"rev-parse", "HEAD"});
  while (!first_.empty() && first_.back() == '\n') first_.pop_back();

  home_.write(".bashrc", "alias ll='ls -l'\nexport EDITOR=vi\n");
  home_.write("notes.txt", "staged notes\n");
  git({"add", "notes.txt"});
  home_.write(".ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n");
  home_.write("proj/main.c", "int main(void) { return 1; }\n");
  home_.write("proj/util.c", "int util;\n");
}

std::string EnclosingRepository::git(const std::vector<std::string>& args) const {
  agent::GitOutput out = agent::git_output(home_.path(), args);
  EXPECT_TRUE(out.success) << "git " << ::testing::PrintToString(args) << ": " << out.stderr_text;
  return out.stdout_text;
}

std::vector<std::string> EnclosingRepository::committed() const {
  std::istringstream lines(git({"log", "--all", "--format=", "--name-only", "--not", first_}));
  std::vector<std::string> paths;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

std::vector<std::string> EnclosingRepository::committed_outside() const {
  std::vector<std::string> outside;
  for (const std::string& path : committed()) {
    if (!path.starts_with("proj/")) outside.push_back(path);
  }
  return outside;
}

std::string EnclosingRepository::staged_outside_fault() const {
  std::string fault;
  std::string staged;
  std::istringstream lines(git({"diff", "--cached", "--name-only"}));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("proj/")) staged += line + "\n";
  }
  if (staged != "notes.txt\n") fault += "staged outside the project: [" + staged + "]; ";
  if (const std::string notes = git({"show", ":notes.txt"}); notes != "staged notes\n") {
    fault += "the index's notes.txt: [" + notes + "]; ";
  }
  if (const std::string bashrc = git({"diff", "--name-only", "--", ".bashrc"}); bashrc != ".bashrc\n") {
    fault += "the edit to .bashrc is no longer unstaged; ";
  }
  return fault;
}

}  // namespace orvek::test
