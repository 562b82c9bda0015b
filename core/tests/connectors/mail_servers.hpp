#pragma once
// Real mail servers for one test, on free loopback ports: Debian's dovecot
// (IMAP, a throw-away configuration and Maildir, one user) and aiosmtpd as
// an SMTP sink that keeps every message it receives in a Maildir.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "config/settings.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "support/eventually.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"

namespace orvek::test {

inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Whether process `pid` itself listens on loopback `port`. A port that
// answers proves nothing: tests running side by side start their own
// servers, and one of them may have taken the port first.
inline bool holds_listener(int pid, int port) {
  std::set<std::string> sockets;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // column names
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const auto colon = local.find(':');
    if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
    if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) sockets.insert("socket:[" + inode + "]");
  }
  if (sockets.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (sockets.contains(std::filesystem::read_symlink(fd.path(), link_ec).string())) return true;
  }
  return false;
}

// Starts a server on a port free a moment ago. Another process may take
// that port before the server binds it: then the server exits, so it is
// started again on a new port. It counts as up only once the listener on
// the port is its own.
template <typename Start>
bool start_on_a_free_port(int& port, platform::Child& child, Start start) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    port = free_port();
    auto spawned = start(port);
    if (!spawned.ok()) return false;
    child = std::move(spawned).value();
    bool exited = false;
    const bool up = eventually([&] {
      exited = child.try_wait().has_value();
      return exited || holds_listener(child.pid(), port);
    });
    if (up && !exited) return true;
    if (!child.reaped()) {
      platform::kill_process_tree(child.pid());
      child.wait();
    }
  }
  return false;
}

class MailServers {
 public:
  MailServers() {
    ::chmod(dir_.path().c_str(), 0755);  // the mail user must reach its Maildir
    const auto mail = dir_.path() / "mail";
    std::filesystem::create_directories(mail);
    std::filesystem::create_directories(dir_.path() / "run");
    // Dovecot runs nothing as root: as root the logins and the mail user get
    // the package's own accounts.
    const bool root = ::geteuid() == 0;
    const std::string uid = root ? "65534" : std::to_string(::getuid());
    const std::string gid = root ? "65534" : std::to_string(::getgid());
    if (root) ::chown(mail.c_str(), 65534, 65534);
    const std::string me = root ? "" : std::string(::getenv("USER") ? ::getenv("USER") : "");
    const std::string d = dir_.path().string();
    dir_.write("passwd", "alice:{PLAIN}s3cret\n");
    const bool imap_up = start_on_a_free_port(imap_port_, dovecot_, [&](int port) {
      dir_.write("dovecot.conf",
                 "base_dir = " + d + "/run\nstate_dir = " + d + "/run\nlisten = 127.0.0.1\nprotocols = imap\n"
                 "ssl = no\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\n"
                 "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d + "/passwd\n}\n"
                 "userdb {\n  driver = static\n  args = uid=" + uid + " gid=" + gid + " home=" + d + "/mail/%u\n}\n"
                 "mail_location = maildir:" + d + "/mail/%u/Maildir\n"
                 "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = " +
                 std::to_string(port) + "\n  }\n}\n"
                 "log_path = " + d + "/dovecot.log\n"
                 "default_login_user = " + (root ? std::string("dovenull") : me) + "\n"
                 "default_internal_user = " + (root ? std::string("dovecot") : me) + "\n"
                 "namespace inbox {\n  inbox = yes\n  mailbox Drafts {\n    special_use = \\Drafts\n    auto = create\n  }\n}\n");
      platform::SpawnOptions dovecot;
      dovecot.program = "dovecot";
      dovecot.args = {"-F", "-c", d + "/dovecot.conf"};
      dovecot.stdout_mode = platform::Output::Null;
      dovecot.stderr_mode = platform::Output::Null;
      return platform::spawn(dovecot);
    });

    const bool smtp_up = start_on_a_free_port(smtp_port_, smtp_, [&](int port) {
      platform::SpawnOptions smtp;
      smtp.program = test::python3();
      smtp.args = {"-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                   "aiosmtpd.handlers.Mailbox", (dir_.path() / "sent").string()};
      smtp.stdout_mode = platform::Output::Null;
      smtp.stderr_mode = platform::Output::Null;
      return platform::spawn(smtp);
    });
    ready_ = imap_up && smtp_up;
  }
  ~MailServers() {
    for (platform::Child* child : {&dovecot_, &smtp_}) {
      if (child->pid() <= 0 || child->reaped()) continue;
      platform::kill_process_tree(child->pid());
      child->wait();
    }
  }
  MailServers(const MailServers&) = delete;
  MailServers& operator=(const MailServers&) = delete;

  bool ready() const { return ready_; }
  config::MailSettings account(std::string password = "s3cret") const {
    return {"imap://127.0.0.1:" + std::to_string(imap_port_), "smtp://127.0.0.1:" + std::to_string(smtp_port_),
            "alice", std::move(password), "Alice <alice@example.com>"};
  }
  struct Delivery {
    std::string name;
    std::string text;
    bool seen = false;
    std::time_t arrived = 0;
  };
  // A message delivered straight into the Inbox's Maildir, unread or seen,
  // with its arrival time. False when the message could not be placed, so a
  // test stops there rather than failing later on an inbox that lacks it.
  [[nodiscard]] bool deliver(const std::string& name, const std::string& text, bool seen, std::time_t arrived) const {
    return deliver_all({{name, text, seen, arrived}});
  }
  [[nodiscard]] bool deliver_all(const std::vector<Delivery>& mails) const {
    const auto box = dir_.path() / "mail" / "alice" / "Maildir";
    for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(box / sub);
    for (const auto& mail : mails) {
      const auto file = mail.seen ? box / "cur" / (mail.name + ":2,S") : box / "new" / mail.name;
      // Written plainly: a flush to disk per message would make an Inbox of
      // thousands take half a minute to fill.
      std::ofstream out(file, std::ios::binary);
      out << mail.text;
      out.close();
      if (!out) return false;
      struct timespec times[2] = {{mail.arrived, 0}, {mail.arrived, 0}};
      if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) return false;
    }
    if (::geteuid() == 0)
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / "mail"))
        if (::chown(entry.path().c_str(), 65534, 65534) != 0) return false;
    return true;
  }
  std::vector<std::string> files_in(const std::string& rel) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / rel, ec))
      if (entry.is_regular_file()) out.push_back(entry.path().string());
    return out;
  }
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& f : files_in("sent")) out.push_back(fs::read_file(f).value_or(""));
    return out;
  }

 private:
  TempDir dir_;
  int imap_port_ = 0, smtp_port_ = 0;
  platform::Child dovecot_, smtp_;
  bool ready_ = false;
};

}  // namespace orvek::test
