#!/usr/bin/env python3
"""The layering check, run on small trees it plants in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


class CheckLayersTest(unittest.TestCase):
    def run_checker(self, areas, files):
        with tempfile.TemporaryDirectory() as tmp:
            for rel, text in files.items():
                path = os.path.join(tmp, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            os.makedirs(os.path.join(tmp, "core", "src"), exist_ok=True)
            areas_file = os.path.join(tmp, "areas.txt")
            with open(areas_file, "w", encoding="utf-8") as f:
                f.write(areas)
            return subprocess.run([sys.executable, CHECKER, areas_file, tmp], capture_output=True, text=True)

    AREAS = "base:\nplatform: base\nprotocol: base\nintel: protocol platform\nagent: protocol\ntools: protocol\n"

    def assert_fails_with(self, files, *texts):
        done = self.run_checker(self.AREAS, files)
        self.assertEqual(done.returncode, 1, done.stderr)
        for text in texts:
            self.assertIn(text, done.stderr)
        return done

    def test_a_sound_tree_passes(self):
        done = self.run_checker(self.AREAS, {
            "core/src/base/a.hpp": "#pragma once\n#include <string>\nnamespace orvek::inline base::utf8 {}\n"
                                  "namespace orvek::inline base {}\nnamespace stdfs = std::filesystem;\n",
            "core/src/protocol/p.hpp": '#include "base/a.hpp"\nnamespace orvek::protocol {\nnamespace {}\n}\n',
            "core/src/agent/run.cpp": '#include "agent/run.hpp"\n#include "protocol/p.hpp"\n#include "base/a.hpp"\n'
                                      "namespace orvek::agent::detail {}\n",
            "core/src/tools/t.cpp": '#include "nlohmann/json.hpp"\n#include <tree_sitter/api.h>\n#include <cstdio>\n',
            "core/src/platform/p.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n#include <pty.h>\n",
            "core/src/base/fs.cpp": "#include <fcntl.h>\n#include <unistd.h>\nnamespace orvek::inline base::fs {}\n",
            "console/src/repl.cpp": '#include "repl.hpp"\n#include "agent/run.hpp"\n#include "tools/t.hpp"\n'
                                    "namespace orvek::console {}\n",
            "desktop/src/app/app.cpp": '#include "app/app.hpp"\n#include "conversation/c.hpp"\n#include "agent/x.hpp"\n'
                                       "namespace orvek::desktop {}\n",
            "desktop/src/app/conversation/c.cpp": '#include "c.hpp"\n#include "agent/run.hpp"\n'
                                                  "namespace orvek::desktop::conversation {}\n",
            "desktop/src/ui/w.cpp": '#include <QWidget>\n#include <QtCore/QObject>\n#include "ui/w.hpp"\n'
                                    '#include "app/app.hpp"\n#include "protocol/p.hpp"\nnamespace orvek::desktop::ui {}\n',
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_backward_include_is_reported_with_its_place(self):
        self.assert_fails_with({
            "core/src/protocol/p.hpp": '#pragma once\n\n#include "agent/run.hpp"\n',
            "core/src/agent/run.hpp": "#pragma once\n",
        }, "core/src/protocol/p.hpp:3: area 'protocol' includes 'agent/'")

    def test_sideways_include_between_unrelated_areas_is_reported(self):
        self.assert_fails_with({
            "core/src/tools/t.cpp": '#  include "agent/run.hpp"\n',
            "core/src/agent/run.hpp": "",
        }, "core/src/tools/t.cpp:1: area 'tools' includes 'agent/'")

    def test_relative_includes_are_reported_wherever_they_point(self):
        self.assert_fails_with({
            "core/src/tools/t.cpp": '#include "../agent/run.hpp"\n',
            "core/src/protocol/p.cpp": '#include "./p.hpp"\n#include "../base/a.hpp"\n',
            "console/src/repl.cpp": '#include "../../core/src/agent/run.hpp"\n',
        }, "core/src/tools/t.cpp:1: relative include \"../agent/run.hpp\"",
           "core/src/protocol/p.cpp:1: relative include \"./p.hpp\"",
           "core/src/protocol/p.cpp:2: relative include",
           "console/src/repl.cpp:1: relative include")

    def test_the_widgets_reach_the_core_only_through_the_state_layer(self):
        done = self.assert_fails_with({
            "desktop/src/ui/w.cpp": '#include "app/app.hpp"\n#include "agent/run.hpp"\n#include "base/a.hpp"\n',
        }, "desktop/src/ui/w.cpp:2: desktop/src/ui/ includes 'agent/'",
           "desktop/src/ui/w.cpp:3: desktop/src/ui/ includes 'base/'")
        self.assertNotIn("w.cpp:1:", done.stderr)

    def test_the_widgets_call_no_logic_of_the_areas_behind_the_state_layer(self):
        # Included through app/, a widget could still decide what app/ should:
        # it may name the data types it draws and nothing else of those areas.
        done = self.assert_fails_with({
            "desktop/src/ui/composer.cpp":
                '#include "app/app.hpp"\n'
                "void show(const agent::UncommittedChanges& c, const std::vector<agent::Checkpoint>& list) {\n"
                "  const bool over = session::cap_reached(budget, spent).has_value();\n"
                "  // session::attachment_kind is named in a comment only\n"
                '  label->setText("agent::run in a text");\n'
                "  const auto kind = orvek::session :: attachment_kind(path);\n"
                "  for (const workflows::Workflow& w : list) workflows::run(w);\n"
                "  agent::AgentRun run;\n"
                "}\n"
                "using namespace orvek::workflows;\n"
                "namespace s = orvek::session;\n"
                "using namespace orvek::desktop;\n",
        }, "desktop/src/ui/composer.cpp:3: desktop/src/ui/ names session::cap_reached",
           "desktop/src/ui/composer.cpp:6: desktop/src/ui/ names session::attachment_kind",
           "desktop/src/ui/composer.cpp:7: desktop/src/ui/ names workflows::run",
           "desktop/src/ui/composer.cpp:8: desktop/src/ui/ names agent::AgentRun",
           "desktop/src/ui/composer.cpp:10: desktop/src/ui/ opens the names of workflows/",
           "desktop/src/ui/composer.cpp:11: desktop/src/ui/ opens the names of session/")
        for sound in ("composer.cpp:1:", "composer.cpp:2:", "composer.cpp:4:", "composer.cpp:5:", "composer.cpp:12:",
                      "names workflows::Workflow"):
            self.assertNotIn(sound, done.stderr)
        # The state layer below may call them.
        done = self.run_checker(self.AREAS, {
            "desktop/src/app/composer_view.cpp": '#include "session/attachments.hpp"\n'
                                                 "bool over() { return session::cap_reached(b, s).has_value(); }\n",
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_front_ends_include_no_layer_above_their_own(self):
        self.assert_fails_with({
            "console/src/repl.cpp": '#include "app/app.hpp"\n',
            "desktop/src/app/app.cpp": '#include "ui/main_window.hpp"\n',
            "desktop/src/app/conversation/c.cpp": '#include "app/app.hpp"\n',
            "core/src/agent/run.cpp": '#include "console/repl.hpp"\n',
        }, "console/src/repl.cpp:1: console/src/ includes 'app/'",
           "desktop/src/app/app.cpp:1: desktop/src/app/ includes 'ui/'",
           "desktop/src/app/conversation/c.cpp:1: desktop/src/app/conversation/ includes 'app/'",
           "core/src/agent/run.cpp:1: area 'agent' includes 'console/'")

    def test_system_headers_are_reported_outside_platform(self):
        done = self.assert_fails_with({
            "core/src/intel/codenav.cpp": '#include "intel/codenav.hpp"\n#include <unistd.h>\n#include <cstdio>\n'
                                          "#include <sys/wait.h>\n",
            "core/src/base/stored_file.cpp": "#include <fcntl.h>\n",
            "console/src/terminal.cpp": "#include <termios.h>\n",
            "desktop/src/ui/w.cpp": "#  include <poll.h>\n",
            "core/src/platform/p.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n",
        }, "core/src/intel/codenav.cpp:2: area 'intel' includes the system header <unistd.h>",
           "core/src/intel/codenav.cpp:4: area 'intel' includes the system header <sys/wait.h>",
           "core/src/base/stored_file.cpp:1: area 'base' includes the system header <fcntl.h>",
           "console/src/terminal.cpp:1: console/src/ includes the system header <termios.h>",
           "desktop/src/ui/w.cpp:1: desktop/src/ui/ includes the system header <poll.h>")
        self.assertNotIn("codenav.cpp:3:", done.stderr)
        self.assertNotIn("platform/p.cpp", done.stderr)

    def test_a_file_opening_another_areas_namespace_is_reported(self):
        done = self.assert_fails_with({
            "core/src/tools/research.cpp": "namespace orvek::tools::detail {}\nnamespace orvek::docs {\n}\n",
            "core/src/protocol/record.hpp": "#pragma once\n\nnamespace orvek::agent {}\n",
            "core/src/base/base64.cpp": "namespace orvek {\n}  // namespace orvek\n",
            "core/src/intel/x.cpp": "namespace orvek:: intel {}\nnamespace orvek::intelligence {}\n",
        }, "core/src/tools/research.cpp:2: area 'tools' opens namespace orvek::docs",
           "core/src/protocol/record.hpp:3: area 'protocol' opens namespace orvek::agent",
           "core/src/base/base64.cpp:1: area 'base' opens namespace orvek;",
           "core/src/intel/x.cpp:2: area 'intel' opens namespace orvek::intelligence")
        self.assertNotIn("research.cpp:1:", done.stderr)
        self.assertNotIn("x.cpp:1:", done.stderr)

    def test_a_namespace_whose_brace_is_on_the_next_line_is_still_read(self):
        done = self.assert_fails_with({
            "core/src/agent/run.cpp": "namespace orvek::agent\n{\n}\nnamespace orvek::tools  // the wrong one\n{\n}\n",
        }, "core/src/agent/run.cpp:4: area 'agent' opens namespace orvek::tools")
        self.assertNotIn("run.cpp:1:", done.stderr)

    def test_only_base_is_inline_and_base_is_always_inline(self):
        # Opened without `inline` ahead of its inline openings, base would not
        # compile in one include order; any other area opened inline would put
        # its names in orvek itself.
        done = self.assert_fails_with({
            "core/src/base/json.hpp": "namespace orvek::inline base {}\nnamespace orvek::base::json {}\n"
                                      "namespace orvek::inline base::inline json {}\nnamespace orvek::inline base::utf8 {}\n",
            "core/src/intel/x.cpp": "namespace orvek:: inline intel {}\nnamespace orvek::intel::inline v2 {}\n"
                                    "namespace orvek::intel::base {}\n",
            "core/src/agent/run.cpp": "namespace orvek::inline base {}\n",
        }, "core/src/base/json.hpp:2: area 'base' opens orvek::base::json without inline",
           "core/src/base/json.hpp:3: area 'base' opens orvek::base::json with json inline",
           "core/src/intel/x.cpp:1: area 'intel' opens orvek::intel with intel inline",
           "core/src/intel/x.cpp:2: area 'intel' opens orvek::intel::v2 with v2 inline",
           "core/src/agent/run.cpp:1: area 'agent' opens namespace orvek::base")
        for sound in ("json.hpp:1:", "json.hpp:4:", "x.cpp:3:"):
            self.assertNotIn(sound, done.stderr)

    def test_path_based_file_changes_are_reported_outside_platform(self):
        done = self.assert_fails_with({
            "core/src/tools/export.cpp":
                '#include <fstream>\n'
                "void save(const std::filesystem::path& project, const std::string& text) {\n"
                '  std::ofstream out(project / "notes.md");\n'
                '  std::FILE* f = std::fopen(name.c_str(), "ab");\n'
                '  FILE* g = fopen(name.c_str(),\n        mode);\n'
                "  std::filesystem::remove_all(project / dir, ec);\n"
                "  stdfs::rename(a, b);\n"
                "  create_directories(project / sub);\n"
                "  const int fd = ::open(p.c_str(), O_RDONLY |\n                       O_CREAT, 0644);\n"
                "  std::remove(name.c_str());\n"
                "  fs::permissions(p, perms);\n"
                "}\n",
            "console/src/dump.cpp": "void dump() { std::fstream io(path); }\n",
            "desktop/src/app/save.cpp": "void keep() { QSaveFile file(path); }\n",
        }, "core/src/tools/export.cpp:3: changes a file by its path (ofstream)",
           "core/src/tools/export.cpp:4: changes a file by its path (fopen)",
           "core/src/tools/export.cpp:5: changes a file by its path (fopen)",
           "core/src/tools/export.cpp:7: changes a file by its path (remove_all)",
           "core/src/tools/export.cpp:8: changes a file by its path (rename)",
           "core/src/tools/export.cpp:9: changes a file by its path (create_directories)",
           "core/src/tools/export.cpp:10: changes a file by its path (open)",
           "core/src/tools/export.cpp:12: changes a file by its path (remove)",
           "core/src/tools/export.cpp:13: changes a file by its path (permissions)",
           "console/src/dump.cpp:1: changes a file by its path (fstream)",
           "desktop/src/app/save.cpp:1: changes a file by its path (QSaveFile)")
        self.assertNotIn("export.cpp:1:", done.stderr)

    def test_reads_comments_text_and_platform_itself_pass(self):
        done = self.run_checker(self.AREAS, {
            "core/src/tools/read.cpp":
                "// std::ofstream would follow a link; stdfs::remove_all(p) too\n"
                "/* fopen(p, \"w\") */\n"
                'const char* kHelp = "use std::ofstream or remove_all(x) at your peril";\n'
                'std::FILE* f = std::fopen(p.c_str(), "rb");\n'
                "std::ifstream in(p);\n"
                "const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);\n"
                "v.erase(std::remove(v.begin(), v.end(), x), v.end());\n"
                "virtual void remove(const std::string& id) = 0;\n"
                "bool open(const Path& p);\n"
                "file.open(p); widget->remove(x); list.rename(a, b);\n"
                "platform::remove_beneath(root, rel); platform::create_folders_beneath(root, rel);\n",
            "core/src/platform/beneath.cpp": "int fd = ::openat(dir, name, O_WRONLY | O_CREAT, 0644);\n"
                                             "std::ofstream out(p);\n",
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_qt_spellings_of_a_file_change_are_caught(self):
        done = self.assert_fails_with({
            "desktop/src/app/export.cpp":
                '#include <QDir>\n#include <QFile>\n'
                "void save(const QString& path, const QString& folder) {\n"
                "  QFile file(path);\n"
                "  file.open(QFile::WriteOnly);\n"
                "  file.open(QIODevice::ReadWrite | QIODevice::Truncate);\n"
                "  file.open(QIODeviceBase::Append);\n"
                "  file.open(QIODeviceBase::OpenModeFlag::WriteOnly);\n"
                "  QFile::remove(path);\n"
                "  file.remove();\n"
                "  QFile::rename(path, other);\n"
                "  QFile::copy(path, other);\n"
                "  QFile::link(path, other);\n"
                "  QFile::moveToTrash(path);\n"
                "  file.setPermissions(QFileDevice::ReadOwner);\n"
                "  QDir dir(folder);\n"
                '  dir.remove("x");\n'
                '  dir.rename("a", "b");\n'
                '  dir.mkdir("sub");\n'
                '  QDir(folder).mkpath("a/b");\n'
                '  dir.rmdir("sub");\n'
                '  QDir::home().rmpath("a/b");\n'
                "  dir.removeRecursively();\n"
                '  QDir(folder).remove("y");\n'
                "  QFile::setPermissions(path, QFileDevice::ReadOwner);\n"
                "}\n",
            # A member declared in the file's own header.
            "desktop/src/app/log.hpp": "#pragma once\nclass Log {\n  QFile* log_ = nullptr;\n};\n",
            "desktop/src/app/log.cpp": '#include "app/log.hpp"\nvoid Log::drop() { log_->remove(); }\n',
        }, "desktop/src/app/export.cpp:5: changes a file by its path (QFile::WriteOnly)",
           "desktop/src/app/export.cpp:6: changes a file by its path (QIODevice::ReadWrite)",
           "desktop/src/app/export.cpp:6: changes a file by its path (QIODevice::Truncate)",
           "desktop/src/app/export.cpp:7: changes a file by its path (QIODeviceBase::Append)",
           "desktop/src/app/export.cpp:8: changes a file by its path (QIODeviceBase::OpenModeFlag::WriteOnly)",
           "desktop/src/app/export.cpp:9: changes a file by its path (QFile::remove)",
           "desktop/src/app/export.cpp:10: changes a file by its path (QFile::remove)",
           "desktop/src/app/export.cpp:11: changes a file by its path (QFile::rename)",
           "desktop/src/app/export.cpp:12: changes a file by its path (QFile::copy)",
           "desktop/src/app/export.cpp:13: changes a file by its path (QFile::link)",
           "desktop/src/app/export.cpp:14: changes a file by its path (QFile::moveToTrash)",
           "desktop/src/app/export.cpp:15: changes a file by its path (setPermissions)",
           "desktop/src/app/export.cpp:17: changes a file by its path (QDir::remove)",
           "desktop/src/app/export.cpp:18: changes a file by its path (QDir::rename)",
           "desktop/src/app/export.cpp:19: changes a file by its path (mkdir)",
           "desktop/src/app/export.cpp:20: changes a file by its path (mkpath)",
           "desktop/src/app/export.cpp:21: changes a file by its path (rmdir)",
           "desktop/src/app/export.cpp:22: changes a file by its path (rmpath)",
           "desktop/src/app/export.cpp:23: changes a file by its path (removeRecursively)",
           "desktop/src/app/export.cpp:24: changes a file by its path (QDir::remove)",
           "desktop/src/app/export.cpp:25: changes a file by its path (QFile::setPermissions)",
           "desktop/src/app/log.cpp:2: changes a file by its path (QFile::remove)")
        for sound in ("export.cpp:4:", "export.cpp:16:"):
            self.assertNotIn(sound, done.stderr)

    def test_qt_reads_and_other_classes_members_pass(self):
        done = self.run_checker(self.AREAS, {
            "desktop/src/ui/w.cpp":
                "void show(QString text, QHash<int, int>& ids, const QString& path) {\n"
                "  QFile file(path);\n"
                "  file.open(QIODevice::ReadOnly | QIODevice::Text);\n"
                "  text.remove(QLatin1Char('&'));\n"
                "  ids.remove(3);\n"
                "  QBuffer buffer;\n"
                "  auto pos = QDir(path).absolutePath();\n"
                "  QString copy = text;\n"
                "}\n",
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_filebuf_and_bare_filesystem_calls_are_caught(self):
        done = self.assert_fails_with({
            "core/src/tools/stamp.cpp":
                "#include <filesystem>\n"
                "void stamp(const std::filesystem::path& p, const std::filesystem::path& q) {\n"
                "  std::filebuf buf;\n"
                "  buf.open(p, std::ios::out);\n"
                "  std::basic_filebuf<wchar_t> wide;\n"
                "  copy(p, q);\n"
                "  copy(p, q, std::filesystem::copy_options::recursive);\n"
                "  permissions(p, std::filesystem::perms::owner_all);\n"
                "  last_write_time(p, when);\n"
                "  resize_file(p, 0);\n"
                "  rename(p, q);\n"
                "  remove(p, ec);\n"
                "  std::filesystem::last_write_time(p, when, ec);\n"
                "}\n",
        }, "core/src/tools/stamp.cpp:3: changes a file by its path (filebuf)",
           "core/src/tools/stamp.cpp:5: changes a file by its path (basic_filebuf)",
           "core/src/tools/stamp.cpp:6: changes a file by its path (copy)",
           "core/src/tools/stamp.cpp:7: changes a file by its path (copy)",
           "core/src/tools/stamp.cpp:8: changes a file by its path (permissions)",
           "core/src/tools/stamp.cpp:9: changes a file by its path (last_write_time)",
           "core/src/tools/stamp.cpp:10: changes a file by its path (resize_file)",
           "core/src/tools/stamp.cpp:11: changes a file by its path (rename)",
           "core/src/tools/stamp.cpp:12: changes a file by its path (remove)",
           "core/src/tools/stamp.cpp:13: changes a file by its path (last_write_time)")

    def test_algorithms_reads_and_own_functions_of_those_names_pass(self):
        done = self.run_checker(self.AREAS, {
            "core/src/tools/sort.cpp":
                "#include <filesystem>\n"
                "void keep(std::vector<int>& v, std::vector<int>& out, const std::filesystem::path& p) {\n"
                "  copy(v.begin(), v.end(), std::back_inserter(out));\n"
                "  copy(std::execution::par, v.begin(), v.end(), out.begin());\n"
                "  std::copy(v.cbegin(), v.cend(), out.begin());\n"
                "  std::ranges::copy(v, out.begin());\n"
                "  v.erase(remove(v.begin(), v.end(), 3), v.end());\n"
                "  const auto when = std::filesystem::last_write_time(p, ec);\n"
                "  const auto then = last_write_time(p);\n"
                "  const std::string copy(text);\n"
                "}\n"
                "void remove(Out& out, std::string_view arg) {}\n"
                'void run(Out& out) { return remove(out, "x"); }\n'
                "bool copy() { return true; }\n"
                "void pick() { more = copy(); }\n",
        })
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_an_included_file_that_is_no_source_of_its_own_is_read_with_its_includer(self):
        done = self.assert_fails_with({
            "core/src/tools/writer.cpp": '#include "tools/writer.inl"\n#include "tools/table.def"\n',
            "core/src/tools/writer.inl": "#pragma once\ninline void w(const P& p) { std::ofstream out(p); }\n",
            "core/src/tools/table.def": "X(drop, stdfs::remove_all(p))\n",
            # Under platform/, yet compiled into a file that is not.
            "core/src/agent/run.cpp": '#include "platform/detail.inl"\n',
            "core/src/platform/detail.inl": "inline void d() { stdfs::remove(p); }\n",
            # Only platform/ includes this one: it stays the system's side.
            "core/src/platform/p.cpp": '#include "platform/own.inc"\n',
            "core/src/platform/own.inc": "inline void o() { stdfs::remove(p); }\n",
        }, "core/src/tools/writer.inl:2: changes a file by its path (ofstream)",
           "core/src/tools/table.def:1: changes a file by its path (remove_all)",
           "core/src/platform/detail.inl:1: changes a file by its path (remove)")
        self.assertNotIn("own.inc", done.stderr)

    def test_std_filesystem_under_any_alias_is_still_caught(self):
        done = self.assert_fails_with({
            "core/src/update/install.cpp":
                "namespace fsys = std::filesystem;\n"
                "void place(const fsys::path& project) {\n"
                '  fsys::remove(project / "notes.md", ec);\n'
                "}\n",
            # Declared in a header, used in a file that only includes it; an
            # alias of that alias too.
            "core/src/base/paths.hpp": "#pragma once\nnamespace pth = :: std :: filesystem;\n",
            "core/src/tools/move.cpp": '#include "base/paths.hpp"\nnamespace p2 = pth;\n'
                                       "void move() {\n  pth::rename(a, b);\n  p2::remove_all(dir);\n}\n",
            # Its names brought in for unqualified use.
            "console/src/tidy.cpp": "using namespace std::filesystem;\nvoid tidy() { remove(p, ec); }\n",
            "desktop/src/app/chmod.cpp": "using std::filesystem::permissions;\n"
                                         "void open_up() { permissions(p, perms::all); }\n",
            # Other aliases are other namespaces.
            "core/src/tools/json.cpp": "namespace js = nlohmann;\nvoid drop() { js::remove(doc, key); }\n",
        }, "core/src/update/install.cpp:3: changes a file by its path (remove)",
           "core/src/tools/move.cpp:4: changes a file by its path (rename)",
           "core/src/tools/move.cpp:5: changes a file by its path (remove_all)",
           "console/src/tidy.cpp:2: changes a file by its path (remove)",
           "desktop/src/app/chmod.cpp:2: changes a file by its path (permissions)")
        self.assertNotIn("json.cpp", done.stderr)

    def test_folder_listings_by_path_are_caught_outside_platform(self):
        done = self.assert_fails_with({
            "core/src/motion/list.cpp":
                "namespace fsys = std::filesystem;\n"
                "void list(const fsys::path& project) {\n"
                '  for (const auto& e : std::filesystem::directory_iterator(project / "output")) use(e);\n'
                "  fsys::recursive_directory_iterator it(project, ec);\n"
                "  DIR* d = ::opendir(project.c_str());\n"
                "}\n",
            "desktop/src/app/folder.cpp": "void show() { auto names = QDir(path).entryList(); }\n",
            "core/src/files/tree.cpp": "void walk(DirReader& r) { platform::open_folder_beneath(root, rel, r); }\n",
            "core/src/platform/dir_reader.cpp": "DIR* d = opendir(p);\nstd::filesystem::directory_iterator it(p);\n",
        }, "core/src/motion/list.cpp:3: lists a folder by its path (directory_iterator)",
           "core/src/motion/list.cpp:4: lists a folder by its path (recursive_directory_iterator)",
           "core/src/motion/list.cpp:5: lists a folder by its path (opendir)",
           "desktop/src/app/folder.cpp:1: lists a folder by its path (entryList)")
        self.assertNotIn("tree.cpp", done.stderr)
        self.assertNotIn("dir_reader.cpp", done.stderr)

    def test_the_allow_list_names_its_reasons_and_stays_current(self):
        files = {
            "core/src/base/fs.cpp": '#include <fcntl.h>\nint fd = ::open(p, O_WRONLY | O_CREAT, 0600);\n'
                                    "::rename(tmp, p);\n",
            "core/src/tools/cache.cpp": "std::ofstream out(cache);\nstdfs::remove(cache);\n",
            "cmake/path_ops_allowed.txt": "# comment lines and blank ones are fine\n\n"
                                          "core/src/base/fs.cpp  # the atomic writer\n"
                                          "core/src/tools/cache.cpp:ofstream  # the user's cache\n",
        }
        # Allowed by file, or by file and operation: the other operation of
        # that file is still reported.
        done = self.assert_fails_with(files, "core/src/tools/cache.cpp:2: changes a file by its path (remove)")
        self.assertNotIn("fs.cpp", done.stderr)
        self.assertNotIn("cache.cpp:1:", done.stderr)

        files["cmake/path_ops_allowed.txt"] += ("core/src/tools/cache.cpp:remove\n"
                                                "core/src/tools/gone.cpp:remove_all  # moved to beneath since\n")
        self.assert_fails_with(files, "cmake/path_ops_allowed.txt:5: 'core/src/tools/cache.cpp:remove' needs its "
                                      "reason after '#'",
                               "cmake/path_ops_allowed.txt:6: 'core/src/tools/gone.cpp:remove_all' allows nothing")

    def test_undeclared_folder_and_cycle_are_reported(self):
        done = self.run_checker(self.AREAS, {"core/src/stray/x.cpp": ""})
        self.assertEqual(done.returncode, 1)
        self.assertIn("core/src/stray/: folder is not a declared area", done.stderr)

        done = self.run_checker("base: agent\nagent: base\n", {"core/src/base/a.hpp": ""})
        self.assertEqual(done.returncode, 1)
        self.assertIn("cycle", done.stderr)


if __name__ == "__main__":
    unittest.main()
