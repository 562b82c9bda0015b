#pragma once
// Running a step of a test without root's rights. Tests run as root, where
// permission bits stop no read; a folder of mode 000 is unreadable only to
// a user. The step runs in a forked child that became the unprivileged user
// "nobody" (uid and gid 65534), and its answer comes back through a pipe.
// The folders it reads must be open to others (a TempDir is made 0700:
// widen it first).
#include <functional>
#include <optional>
#include <string>

namespace orvek::test {

// The step's answer, or nothing with `failure` saying why (the child could
// not give up root, or ended without answering within a minute).
std::optional<std::string> run_unprivileged(const std::function<std::string()>& step, std::string& failure);

}  // namespace orvek::test
