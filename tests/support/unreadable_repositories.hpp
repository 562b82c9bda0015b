#pragma once
// Repositories that git itself cannot read, each with a committed file
// changed and a new file written since, as a run leaves them: every command
// that reads the index or the configuration ends with git's failure (exit
// 128), although the folder is a repository and has changes.
#include <filesystem>
#include <string>
#include <vector>


namespace orvek::test {

struct UnreadableRepository {
  std::string name;      // what is broken
  std::string git_says;  // a part of git's own message about it
};

// The index cut to half its length, an index that claims 0xFFFFFFFF
// entries, a submodule whose .git file names itself, and a configuration
// that includes itself.
const std::vector<UnreadableRepository>& unreadable_repositories();

// Makes the case `name` in the empty folder `dir` and returns the hash of
// its first commit (a.txt); empty, with the test's failure added, when it
// could not be made. Runs git with the identity given on its command line.
std::string make_unreadable_repository(const std::filesystem::path& dir, const std::string& name);

}  // namespace orvek::test
