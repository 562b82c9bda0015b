#pragma once
// A project that is a sub-folder of a larger repository, as a home folder
// kept in git is: outside the project the repository holds a tracked file
// with an uncommitted edit, a change the user staged and an untracked secret
// key. What the program commits for the project must leave all three alone.
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvek::test {

class EnclosingRepository {
 public:
  // Runs git with no global or system configuration of the user's; the
  // caller keeps HOME and git's configuration variables set as it needs.
  EnclosingRepository();

  const std::filesystem::path& top() const { return home_.path(); }
  std::filesystem::path project() const { return home_.path() / "proj"; }
  const TempDir& files() const { return home_; }

  // The paths, from the top, that any commit made after the fixture's own
  // changed outside the project folder.
  std::vector<std::string> committed_outside() const;
  // The paths any commit made after the fixture's own changed.
  std::vector<std::string> committed() const;
  // Empty when the index holds what the user staged outside the project and
  // nothing else from outside it; otherwise what differs.
  std::string staged_outside_fault() const;

 private:
  std::string git(const std::vector<std::string>& args) const;

  TempDir home_;
  std::string first_;
};

}  // namespace orvek::test
