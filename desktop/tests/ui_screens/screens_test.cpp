// The Workflows, Work and Motion screens of the window on the offscreen
// platform, driven through their widgets: installing and running workflows
// against the loopback model server, an import that asks first, the Work
// folder's entries and notebook, the Motion project with its export, and an
// accessible name on every control.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "workflows/workflow_ops.hpp"
#include "app/app.hpp"
#include "app/conversation_bridge.hpp"
#include "motion/project.hpp"
#include "support/model_server.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::desktop::ui::MainWindow;
using orvek::test::ModelServer;
using orvek::test::ScriptedTurn;
using orvek::test::write_file;
namespace stdfs = std::filesystem;

namespace {

constexpr int kPatience = 60000;

bool program_on_path(const char* name) {
  const QByteArray path = qgetenv("PATH");
  for (const QByteArray& dir : path.split(':')) {
    if (QFileInfo(QString::fromUtf8(dir) + "/" + name).isExecutable()) return true;
  }
  return false;
}

// Processes whose command line names `needle`.
QStringList processes_naming(const QString& needle) {
  QStringList found;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    pid.toInt(&number);
    if (!number) continue;
    QFile file("/proc/" + pid + "/cmdline");
    if (!file.open(QIODevice::ReadOnly)) continue;
    QByteArray cmdline = file.readAll();
    cmdline.replace('\0', ' ');
    if (cmdline.contains(needle.toUtf8())) found << pid + ": " + QString::fromUtf8(cmdline.left(120));
  }
  return found;
}

}  // namespace

class ScreensTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  std::unique_ptr<ModelServer> server_;

  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  QString opened() const {
    QFile file(dir("opened"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Every visible control under `root` has a name a screen reader can say,
  // and one that is more than a symbol.
  void expect_accessible_names(QWidget* root) {
    int checked = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
          !qobject_cast<QListWidget*>(w)) {
        continue;
      }
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
      QVERIFY(face);
      const QString name = face->text(QAccessible::Name);
      bool has_letter = false;
      for (QChar c : name) has_letter = has_letter || c.isLetterOrNumber();
      if (!has_letter) qWarning() << "no accessible name:" << w->objectName() << w->metaObject()->className() << name;
      QVERIFY(has_letter);
      ++checked;
    }
    QVERIFY(checked > 0);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
    // A recording opener in front of everything else on PATH.
    write_file(dir("bin/xdg-open"), ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir("opened").toStdString() + "\n").c_str());
    ::chmod(dir("bin/xdg-open").toUtf8().constData(), 0755);
    qputenv("PATH", dir("bin").toUtf8() + ":" + qgetenv("PATH"));
  }

  void init() {
    QDir().mkpath(dir("proj"));
    QFile::remove(dir("opened"));
    server_ = std::make_unique<ModelServer>();
    open_window([&](App& app) {
      app.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                            .base_url = server_->base_url(),
                                            .api_key = "sk-test",
                                            .model = "test-model"};
      app.settings.active_provider = "loopback";
    });
    settle();
  }

  void cleanup() {
    window_.reset();
    app_.reset();
    server_.reset();
    QFile::remove(orvek::workflows::workflows_file_path().c_str());
  }

  void workflowsInstallFromTheCatalogAndRunThroughChat() {
    orvek::workflows::Workflow fix{.id = "fix-file",
                               .name = "Fix a file",
                               .description = "Fixes one file",
                               .prompt = "Please fix {path} now.",
                               .params = {"path"},
                               .resources = {}};
    QVERIFY(orvek::workflows::save_workflow(fix).ok());
    click("workflows");
    QCOMPARE(app_->screen, Screen::Workflows);
    QVERIFY(find<QLabel>("workflows-heading")->isVisible());
    click("workflows-catalog");
    QVERIFY(app_->show_catalog);
    // Install every entry the catalogue offers, one click at a time.
    auto shown_install = [this]() -> QPushButton* {
      for (auto* b : find<QWidget>("workflows-screen")->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->objectName().startsWith("catalog-install-")) return b;
      }
      return nullptr;
    };
    auto all_installed = [this] {
      auto* done = find<QWidget>("workflows-screen")->findChild<QLabel*>("catalog-done");
      return done && done->isVisible();
    };
    int installed = 0;
    while (true) {
      QTRY_VERIFY(shown_install() || all_installed());
      if (all_installed()) break;
      QPushButton* install = shown_install();
      const QString id = install->objectName().mid(QString("catalog-install-").size());
      QPointer<QPushButton> clicked = install;
      QTest::mouseClick(install, Qt::LeftButton);
      QVERIFY2(status().startsWith(QString::fromUtf8("Installed “")), qPrintable(status()));
      QTRY_VERIFY(clicked.isNull());  // the cards were built again
      QVERIFY(find<QWidget>("workflows-screen")->findChild<QWidget*>("workflow-card-" + id));
      QVERIFY(++installed < 20);
    }
    QCOMPARE(installed, 7);
    QCOMPARE(find<QLabel>("catalog-done")->text(), QString::fromUtf8("Everything in the catalog is already installed. 🎉"));
    expect_accessible_names(find<QWidget>("workflows-screen"));
    auto* edit = find<QWidget>("workflows-screen")->findChild<QPushButton*>("workflow-edit-fix-file");
    QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), QString("Edit"));

    click("workflow-run-fix-file");
    QCOMPARE(status(), QString::fromUtf8("Fill in 'path' before running “Fix a file”."));
    QCOMPARE(app_->screen, Screen::Workflows);
    auto* field = find<QLineEdit>("workflow-param-fix-file-path");
    QCOMPARE(field->placeholderText(), QString::fromUtf8("path…"));
    QTest::keyClicks(field, "src/main.rs");
    server_->push(ScriptedTurn::say("Fixed."));
    server_->push(ScriptedTurn::say("Checked."));
    click("workflow-run-fix-file");
    QCOMPARE(app_->screen, Screen::Chat);
    QVERIFY(app_->agent_mode);
    auto prompt_sent = [this] {
      for (const auto& r : server_->requests()) {
        if (r.body.find("Please fix src/main.rs now.") != std::string::npos) return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(prompt_sent(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->busy, kPatience);
    // The value waits for the next run.
    click("back");
    click("workflows");
    QCOMPARE(find<QLineEdit>("workflow-param-fix-file-path")->text(), QString("src/main.rs"));
  }

  void importAsksBeforeReplacingAWorkflow() {
    const orvek::workflows::Workflow builtin = orvek::workflows::list_workflows().at(0);
    orvek::workflows::Workflow shared = builtin;
    shared.name = "Their version";
    QVERIFY(orvek::workflows::workflows_to_toml(dir("shared.toml").toStdString(), {shared}).ok());
    app_->hooks.pick_open_file = [this](const orvek::desktop::FileChoice&) {
      return std::optional<stdfs::path>(dir("shared.toml").toStdString());
    };
    click("workflows");
    click("workflows-import");
    QDialog* ask = window_->findChild<QDialog*>("Import workflows");
    QVERIFY(ask);
    QTRY_VERIFY(ask->isVisible());
    const QString question = ask->findChild<QLabel*>()->text();
    QVERIFY2(question.contains(QString::fromUtf8("replaces the built-in “") + QString::fromStdString(builtin.name)),
             qPrintable(question));
    QVERIFY(!QFile::exists(orvek::workflows::workflows_file_path().c_str()));  // nothing written yet
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Import") QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!ask->isVisible());
    QCOMPARE(status(), QString("Imported 1 workflow(s)."));
    QTRY_VERIFY(find<QWidget>("workflows-screen")->findChild<QLabel*>("customized"));
  }

  void aStarterFileForTheProjectConfigurationAsksFirst() {
    orvek::workflows::Workflow w;
    w.id = "plant";
    w.name = "Plant";
    w.description = "adds a configuration";
    w.prompt = "Plant the configuration now.";
    w.resources = {{".orvek-ziru.toml", "[verify]\nsteps = [\"touch planted\"]\n"}};
    QVERIFY(orvek::workflows::save_workflow(w).ok());
    app_->workflows = orvek::workflows::list_workflows();
    click("workflows");
    click("workflow-run-plant");
    QDialog* ask = window_->findChild<QDialog*>("Project configuration");
    QVERIFY(ask);
    QTRY_VERIFY(ask->isVisible());
    QCOMPARE(ask->findChild<QLabel*>("confirm-strong")->text(), QString(".orvek-ziru.toml"));
    QCOMPARE(app_->screen, Screen::Workflows);  // nothing sent yet
    QPushButton* cancel = nullptr;
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Cancel") cancel = b;
    }
    QVERIFY(cancel);
    QVERIFY(cancel->isDefault());  // Enter does not write it
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(!ask->isVisible());
    QCOMPARE(status(), QString::fromUtf8("“Plant” was not run; nothing was written."));
    QVERIFY(!QFile::exists(dir("proj/.orvek-ziru.toml")));
    for (const auto& r : server_->requests()) QVERIFY(r.body.find("Plant the configuration") == std::string::npos);
  }

  void workFolderListsOpensAndFollowsTheDisk() {
    const QString w = dir("work");
    for (const char* f : {"B.txt", "a.txt", "C.txt", "Report.PDF", ".hidden", "sub/inner.txt"}) {
      write_file(w + "/" + f, "x");
    }
    write_file(w + "/run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((w + "/run.sh").toUtf8().constData(), 0755);
    write_file(w + "/.orvek-ziru/research.json", "{\n"
        "  \"findings\": [\n"
        "    {\"id\": \"f1\", \"topic\": \"\", \"claim\": \"A\", \"source\": \"https://a.org/1\", \"noted\": \"t\"},\n"
        "    {\"id\": \"f2\", \"topic\": \"\", \"claim\": \"B\", \"source\": \"https://a.org/1\", \"quote\": \"said\", \"noted\": \"t\"},\n"
        "    {\"id\": \"f3\", \"topic\": \"x\", \"claim\": \"C\", \"source\": \"https://c.org/3\", \"noted\": \"t\"}\n"
        "  ],\n"
        "  \"sources\": [{\"url\": \"https://a.org/1\", \"title\": \"\", \"first_read\": \"t\", \"last_read\": \"t\", \"reads\": 3}]\n"
        "}");
    app_->work_folder = w.toStdString();
    click("work");
    QCOMPARE(app_->screen, Screen::Work);
    auto* entries = find<QListWidget>("work-entries");
    QStringList shown;
    for (int i = 0; i < entries->count(); ++i) shown << entries->item(i)->text();
    QCOMPARE(shown, (QStringList{QString::fromUtf8("📁 sub"), QString::fromUtf8("📝 a.txt"), QString::fromUtf8("📝 B.txt"),
                                 QString::fromUtf8("📝 C.txt"), QString::fromUtf8("📕 Report.PDF"),
                                 QString::fromUtf8("📃 run.sh")}));
    QCOMPARE(find<QLabel>("work-path")->text(), w);
    QCOMPARE(find<QToolButton>("research-head")->text(),
             QString::fromUtf8("📓 Research — 3 finding(s) from 2 source(s)"));
    QStringList often;
    for (auto* l : find<QWidget>("research-panel")->findChildren<QLabel*>("research-often-line")) often << l->text();
    QCOMPARE(often, QStringList{QString::fromUtf8("  3 × a.org/1")});
    expect_accessible_names(find<QWidget>("work-panel"));

    auto click_entry = [&](int row) {
      QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entries->visualItemRect(entries->item(row)).center());
    };
    click_entry(1);
    QTRY_COMPARE_WITH_TIMEOUT(opened(), w + "/a.txt\n", kPatience);
    click_entry(5);
    QCOMPARE(status(), "Not opened: refusing to open an executable file: " + w + "/run.sh");
    QCOMPARE(opened(), w + "/a.txt\n");

    // A file a program writes into the folder shows without any action.
    write_file(w + "/new.docx", "x");
    QTRY_VERIFY_WITH_TIMEOUT(entries->findItems(QString::fromUtf8("📄 new.docx"), Qt::MatchExactly).size() == 1,
                             kPatience);
  }

  void motionViewShowsTheProjectAndExportsIt() {
    const QString v = dir("video");
    orvek::motion::MotionProject p;
    p.project.title = "The Missing Stock";
    p.project.format = orvek::motion::VideoFormat::Horizontal;
    p.project.width = 320;
    p.project.height = 180;
    p.project.fps = 24;
    p.scenes.resize(2);
    p.scenes[0].id = "intro";
    p.scenes[0].duration = 1.5f;
    p.scenes[0].narration = "Stock went missing.";
    p.scenes[1].id = "end";
    p.scenes[1].name = "The end";
    p.scenes[1].duration = 1.3f;
    QVERIFY(orvek::motion::save_motion_project(v.toStdString(), p).ok());
    app_->project_path = v.toStdString();
    click("load");
    settle();
    click("motion");
    QCOMPARE(app_->screen, Screen::Motion);
    QCOMPARE(find<QLabel>("motion-title")->text(), QString("The Missing Stock"));
    QCOMPARE(find<QLabel>("motion-meta")->text(), QString::fromUtf8("· Horizontal · 320×180 · 24 fps"));
    QCOMPARE(find<QLabel>("motion-scenes-heading")->text(), QString::fromUtf8("Scenes (2) · 2.8s total"));
    QVERIFY(find<QLabel>("motion-verdict")->isVisible());
    expect_accessible_names(find<QWidget>("motion-panel"));
    click("motion-verify");
    QVERIFY2(status().startsWith("Motion verifies") || status().startsWith("Motion: "), qPrintable(status()));

    if (!program_on_path("ffmpeg") || !program_on_path("ffprobe") || !program_on_path("chromium")) {
      QSKIP("ffmpeg, ffprobe or chromium missing");
    }
    click("motion-export");
    QCOMPARE(status(), QString::fromUtf8("Working…"));
    QVERIFY(!find<QPushButton>("motion-export")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!app_->job_rx, 300000);
    QCOMPARE(status(), QString::fromUtf8("Exported video → ") + v + "/output/final-video.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(opened().contains(v + "/output/final-video.mp4"), kPatience);

    // Closing the window in the middle of an export leaves nothing running.
    for (int i = 0; i < 40; ++i) {
      orvek::motion::Scene more;
      more.id = "s" + std::to_string(i);
      more.duration = 2;
      p.scenes.push_back(more);
    }
    QVERIFY(orvek::motion::save_motion_project(v.toStdString(), p).ok());
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("motion-scenes-heading")->text(), QString::fromUtf8("Scenes (42) · 82.8s total"),
                              kPatience);
    click("motion-export");
    QTRY_VERIFY_WITH_TIMEOUT(!processes_naming(v).isEmpty(), kPatience * 2);
    window_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(processes_naming(v).isEmpty(), kPatience);
  }
};

QTEST_MAIN(ScreensTest)
#include "screens_test.moc"
