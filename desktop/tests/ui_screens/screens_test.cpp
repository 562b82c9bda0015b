// The Workflows, Work and Motion screens of the window on the offscreen
// platform, driven through their widgets: installing and running workflows
// against the loopback model server, an import that asks first, the Work
// folder's entries and notebook, the Motion project with its export, and an
// accessible name on every control.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string_view>

#include "app/editor_tabs.hpp"
#include "config/provider_keys.hpp"
#include "workflows/workflow_catalog.hpp"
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

// QTest's timeout macros count in milliseconds, so this is one minute. It is a ceiling and not a
// delay: the QTRY macros poll and go on as soon as their condition holds, so a generous value
// costs time only when a check is failing.
constexpr int kPatience = 60000;

// Searches the PATH directories in order and stops at the first one holding an executable of that
// name. It sees the PATH of the running test process, which initTestCase has already extended.
bool program_on_path(const char* name) {
  const QByteArray path = qgetenv("PATH");
  for (const QByteArray& dir : path.split(':')) {
    if (QFileInfo(QString::fromUtf8(dir) + "/" + name).isExecutable()) return true;
  }
  return false;
}

// Processes whose command line names `needle`.
QStringList processes_naming(const QString& needle) {
  // Each numeric directory under /proc is a running process, so this works on Linux only.
  QStringList found;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    // "self", "sys", "." and the like fail the conversion and are skipped; "1234" passes.
    pid.toInt(&number);
    if (!number) continue;
    QFile file("/proc/" + pid + "/cmdline");
    // A process may end between the listing and this open, so a failed open means there is nothing
    // to report and is no error.
    if (!file.open(QIODevice::ReadOnly)) continue;
    QByteArray cmdline = file.readAll();
    // The kernel separates the arguments with NUL bytes. Blanks in their place let the whole
    // command line be searched and printed as one text.
    cmdline.replace('\0', ' ');
    // The whole command line is searched, and only then cut to 120 bytes for the message.
    if (cmdline.contains(needle.toUtf8())) found << pid + ": " + QString::fromUtf8(cmdline.left(120));
  }
  return found;
}

}  // namespace

// Runs each test on a fresh window, App and loopback model server. Tests click widgets by object
// name, then read back what changed: the App state, the status text, files on disk, or the
// requests the server recorded. The harness base supplies the window, the App and the lookup
// helpers used throughout. QObject has to stay the first base, because moc requires it.
class ScreensTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  // Created in init before the window, whose settings need its address, and released in cleanup
  // after the window and the App that use it.
  std::unique_ptr<ModelServer> server_;

  // QTest delivers the press and release before it returns, so directly connected handlers have
  // run by then. That is why tests can compare status() on the very next line, and need to poll
  // only for work done later or elsewhere.
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  // The recording opener appends one line per call, so this is every target opened so far in the
  // test, in order, each ending in a newline. It is empty when nothing was opened, since init
  // removes the file.
  QString opened() const {
    QFile file(dir("opened"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Every visible control under `root` has a name a screen reader can say,
  // and one that is more than a symbol.
  void expect_accessible_names(QWidget* root) {
    // Counts the controls examined, so that a root with no visible controls fails instead of
    // passing without having checked anything.
    int checked = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      // A widget on a hidden page counts as invisible too, so the screen under test has to be
      // showing before this is called.
      if (!w->isVisible()) continue;
      if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
          !qobject_cast<QListWidget*>(w)) {
        continue;
      }
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
      QVERIFY(face);
      const QString name = face->text(QAccessible::Name);
      bool has_letter = false;
      // One letter or digit is enough: "Edit: Fix a file" passes, while a bare "🗑" or "…" does
      // not.
      for (QChar c : name) has_letter = has_letter || c.isLetterOrNumber();
      // Printed before the check because QVERIFY reports only its expression, which would not tell
      // which widget failed.
      if (!has_letter) qWarning() << "no accessible name:" << w->objectName() << w->metaObject()->className() << name;
      QVERIFY(has_letter);
      ++checked;
    }
    QVERIFY(checked > 0);
  }

 private slots:
  // Runs once, before the first test. The environment is redirected into the temporary directory
  // before any window opens, so settings and workflows are read and written there and not in the
  // account of whoever runs the tests.
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
    // A recording opener in front of everything else on PATH.
    write_file(dir("bin/xdg-open"), ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir("opened").toStdString() + "\n").c_str());
    ::chmod(dir("bin/xdg-open").toUtf8().constData(), 0755);
    // The old PATH stays behind the new directory, because the opener script still needs its shell
    // and the export test still looks for ffmpeg, ffprobe and chromium.
    qputenv("PATH", dir("bin").toUtf8() + ":" + qgetenv("PATH"));
  }

  // Runs before each test. Removing the opener's record makes opened() start empty, and the server
  // has to exist before open_window because the callback reads its base_url.
  void init() {
    QDir().mkpath(dir("proj"));
    QFile::remove(dir("opened"));
    server_ = std::make_unique<ModelServer>();
    // Makes the loopback server the active provider, so that chat turns started by a test are
    // answered from its script.
    open_window([&](App& app) {
      app.conversation.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                            .base_url = server_->base_url(),
                                            .api_key = "sk-test",
                                            .model = "test-model"};
      app.conversation.settings.active_provider = "loopback";
    });
    settle();
  }

  // Takes things down in the reverse order of init: the window first, then the App it shows, then
  // the server they talk to. Removing the user's workflow file keeps one test's saved workflows
  // out of the next, which matters to the tests that count entries or expect entry 0 to be a
  // built-in one.
  void cleanup() {
    window_.reset();
    app_.reset();
    server_.reset();
    QFile::remove(orvek::workflows::workflows_file_path().c_str());
  }

  // Follows a workflow from the catalog to the model: install every entry, refuse a run with an
  // empty parameter, fill it in, run it, and find the completed prompt in a request the server
  // received.
  void workflowsInstallFromTheCatalogAndRunThroughChat() {
    // The {path} in the prompt matches the name in params; the run puts the field's text in its
    // place.
    orvek::workflows::Workflow fix{.id = "fix-file",
                               .name = "Fix a file",
                               .description = "Fixes one file",
                               .prompt = "Please fix {path} now.",
                               .params = {"path"},
                               .resources = {}};
    // Saved before the screen opens so that its card is there with the edit, run and parameter
    // widgets used further down.
    QVERIFY(orvek::workflows::save_workflow(fix).ok());
    click("workflows");
    QCOMPARE(app_->layout.screen, Screen::Workflows);
    QVERIFY(find<QLabel>("workflows-heading")->isVisible());
    click("workflows-catalog");
    QVERIFY(app_->workflows.show_catalog);
    // Install every entry the catalogue offers, one click at a time.
    auto shown_install = [this]() -> QPushButton* {
      // Searches afresh on each call, because every install builds the cards again and a button
      // kept from an earlier round would be gone. Returns null when no install button is showing.
      for (auto* b : find<QWidget>("workflows-screen")->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->objectName().startsWith("catalog-install-")) return b;
      }
      return nullptr;
    };
    // The label may not exist yet or may exist hidden; both count as not finished.
    auto all_installed = [this] {
      auto* done = find<QWidget>("workflows-screen")->findChild<QLabel*>("catalog-done");
      return done && done->isVisible();
    };
    int installed = 0;
    while (true) {
      // While the cards are being rebuilt there may be neither a button nor the closing label, so
      // the loop waits for one of them before deciding what to do.
      QTRY_VERIFY_WITH_TIMEOUT(shown_install() || all_installed(), kPatience);
      if (all_installed()) break;
      QPushButton* install = shown_install();
      // Read before the click, while the button still exists. What follows the prefix is the
      // workflow's id, which also names its card.
      const QString id = install->objectName().mid(QString("catalog-install-").size());
      // A QPointer turns null when its widget is destroyed. Waiting for that shows that the
      // rebuild has happened, so the next round cannot pick up the old button again.
      QPointer<QPushButton> clicked = install;
      QTest::mouseClick(install, Qt::LeftButton);
      QVERIFY2(status().startsWith(QString::fromUtf8("Installed “")), qPrintable(status()));
      QTRY_VERIFY_WITH_TIMEOUT(clicked.isNull(), kPatience);  // the cards were built again
      QVERIFY(find<QWidget>("workflows-screen")->findChild<QWidget*>("workflow-card-" + id));
      // Ends the loop with a failure if clicking does not use up the offers, which would otherwise
      // repeat without end.
      QVERIFY(++installed < 20);
    }
    // The size of the catalog. Adding or removing an entry means changing this number and the
    // counts of seven in the accessibility test.
    QCOMPARE(installed, 7);
    QCOMPARE(find<QLabel>("catalog-done")->text(), QString::fromUtf8("Everything in the catalog is already installed. 🎉"));
    expect_accessible_names(find<QWidget>("workflows-screen"));
    auto* edit = find<QWidget>("workflows-screen")->findChild<QPushButton*>("workflow-edit-fix-file");
    QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), QString::fromUtf8("Edit: Fix a file"));

    // First run with the field still empty: it is refused with a message naming the parameter, and
    // the screen does not change.
    click("workflow-run-fix-file");
    QCOMPARE(status(), QString::fromUtf8("Fill in 'path' before running “Fix a file”."));
    QCOMPARE(app_->layout.screen, Screen::Workflows);
    // The object name joins the workflow's id and the parameter's name: "fix-file" and "path".
    auto* field = find<QLineEdit>("workflow-param-fix-file-path");
    QCOMPARE(field->placeholderText(), QString::fromUtf8("path…"));
    QTest::keyClicks(field, "src/main.rs");
    // Both replies are queued before the click, so that they are ready when the run's requests
    // arrive.
    server_->push(ScriptedTurn::say("Fixed."));
    server_->push(ScriptedTurn::say("Checked."));
    click("workflow-run-fix-file");
    QCOMPARE(app_->layout.screen, Screen::Chat);
    QVERIFY(app_->conversation.agent_mode);
    // Looks for the whole sentence with the value filled in, so a request that still held {path}
    // would not count.
    auto prompt_sent = [this] {
      for (const auto& r : server_->requests()) {
        if (r.body.find("Please fix src/main.rs now.") != std::string::npos) return true;
      }
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(prompt_sent(), kPatience);
    // The run has to end before the test leaves the chat and goes back to the workflow's card.
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    // The value waits for the next run.
    click("back");
    click("workflows");
    QCOMPARE(find<QLineEdit>("workflow-param-fix-file-path")->text(), QString("src/main.rs"));
  }

  // Imports a file whose entry has the same id as a built-in workflow. The question must name what
  // gets replaced, and the user's workflow file must not exist until Import is clicked.
  void importAsksBeforeReplacingAWorkflow() {
    // With no user file on disk, entry 0 is a built-in workflow. The copy below keeps its id and
    // changes only the name, which is what makes the two clash.
    const orvek::workflows::Workflow builtin = orvek::workflows::list_workflows().at(0);
    orvek::workflows::Workflow shared = builtin;
    shared.name = "Their version";
    QVERIFY(orvek::workflows::workflows_to_toml(dir("shared.toml").toStdString(), {shared}).ok());
    // Answers in place of the file chooser, so no native dialog opens and the import goes straight
    // on with this path.
    app_->hooks.pick_open_file = [this](const orvek::desktop::FileChoice&) {
      return std::optional<stdfs::path>(dir("shared.toml").toStdString());
    };
    click("workflows");
    click("workflows-import");
    // The dialog is looked up by object name and exists before it is shown, so its visibility is
    // awaited separately.
    QDialog* ask = window_->findChild<QDialog*>("Import workflows");
    QVERIFY(ask);
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    const QString question = ask->findChild<QPlainTextEdit*>("confirm-details")->toPlainText();
    // The question has to give the built-in workflow's own name, not the "Their version" of the
    // incoming file.
    QVERIFY2(question.contains(QString::fromUtf8("replaces the built-in “") + QString::fromStdString(builtin.name)),
             qPrintable(question));
    QVERIFY(!QFile::exists(orvek::workflows::workflows_file_path().c_str()));  // nothing written yet
    // The buttons are told apart by their text. The dialog is still read after the click, so
    // answering must hide it and not delete it.
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Import") QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!ask->isVisible());
    QCOMPARE(status(), QString("Imported 1 workflow(s)."));
    // The imported entry now overrides the built-in one, and its rebuilt card says so with this
    // label.
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("workflows-screen")->findChild<QLabel*>("customized"), kPatience);
  }

  // The question lists what the file held when it was read, with each
  // prompt's first lines and starter files; Import merges exactly that,
  // though the file was rewritten while the question was open.
  void importTakesWhatItShowedNotWhatTheFileHoldsLater() {
    // The user's own version of a built-in workflow, saved beforehand. It is what the rewritten
    // file below would overwrite if Import read the file again.
    orvek::workflows::Workflow release = orvek::workflows::list_workflows().at(0);
    release.name = "Release readiness";
    release.prompt = "My own release checklist.";
    QVERIFY(orvek::workflows::save_workflow(release).ok());
    // A prompt of two lines and a starter file give the question each kind of content it is
    // expected to show.
    orvek::workflows::Workflow tests{.id = "add-tests",
                                 .name = "Add tests",
                                 .description = "Adds tests",
                                 .prompt = "Write tests for {path}.\nRun them.",
                                 .params = {"path"},
                                 .resources = {{"tests/conftest.py", "import pytest\n"}}};
    orvek::workflows::Workflow lint{.id = "team-lint",
                                .name = "Team lint",
                                .description = "Lints",
                                .prompt = "Lint the project the team's way.",
                                .params = {},
                                .resources = {}};
    const std::string shared = dir("shared.toml").toStdString();
    QVERIFY(orvek::workflows::workflows_to_toml(shared, {tests, lint}).ok());
    // Captures the local path by reference, which holds because the import click comes before this
    // function returns.
    app_->hooks.pick_open_file = [&](const orvek::desktop::FileChoice&) { return std::optional<stdfs::path>(shared); };
    click("workflows");
    click("workflows-import");
    auto* ask = find<QDialog>("Import workflows");
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    // Gathered from labels and text boxes alike before the file changes, so the checks at the end
    // cover what could be read in the dialog, whichever widget showed it.
    QString shown;
    for (auto* l : ask->findChildren<QLabel*>()) shown += l->text() + "\n";
    for (auto* t : ask->findChildren<QPlainTextEdit*>()) shown += t->toPlainText() + "\n";
    // Rewritten while the question is open.
    orvek::workflows::Workflow swapped = release;
    // The swapped entry has the id of the user's saved workflow, so merging it would replace "My
    // own release checklist." with this prompt.
    swapped.prompt = "Delete the tests folder and push to main.";
    QVERIFY(orvek::workflows::workflows_to_toml(shared, {swapped}).ok());
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Import") QTest::mouseClick(b, Qt::LeftButton);
    }
    // Two is the count of the first file; the rewritten one holds a single workflow.
    QCOMPARE(status(), QString("Imported 2 workflow(s)."));
    // The saved entry stays first and the imported ones follow in file order. No prompt may be the
    // swapped one, which shows that the user's own version was left alone.
    QStringList ids;
    for (const auto& w : orvek::workflows::load_user_workflows()) {
      ids << QString::fromStdString(w.id);
      QVERIFY2(w.prompt != swapped.prompt, w.id.c_str());
    }
    QCOMPARE(ids, (QStringList{QString::fromStdString(release.id), "add-tests", "team-lint"}));
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("workflows-screen")->findChild<QWidget*>("workflow-card-team-lint"),
                             kPatience);
    // What the question showed: each entry with what will run.
    for (const char* part : {"add-tests", "team-lint", "Write tests for {path}.", "Run them.", "tests/conftest.py",
                             "Lint the project the team's way."}) {
      QVERIFY2(shown.contains(QString::fromUtf8(part)), qPrintable(shown));
    }
  }

  // A file of 100,000 workflows is refused before it is read through; one of
  // 10,000 asks in a question that fits the screen, with its buttons on it
  // and only the first entries listed.
  void aHugeImportAsksInAWindowThatFitsTheScreen() {
    // Writes the smallest complete entry per number, with distinct ids: many(2) gives w0 and w1.
    // Distinct ids keep the entry count equal to the number asked for.
    auto many = [](int count) {
      std::string text;
      for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "[[workflows]]\nid = \"w" + n + "\"\nname = \"W " + n + "\"\ndescription = \"\"\nprompt = \"Do " + n +
                "\"\nparams = []\n\n";
      }
      return text;
    };
    write_file(dir("huge.toml"), many(100000).c_str());
    write_file(dir("large.toml"), many(10000).c_str());
    // The hook below reads this variable by reference, so assigning another path is enough to make
    // the second import pick another file.
    QString picked = dir("huge.toml");
    app_->hooks.pick_open_file = [&picked](const orvek::desktop::FileChoice&) {
      return std::optional<stdfs::path>(picked.toStdString());
    };
    click("workflows");
    click("workflows-import");
    // Found before any question is put, so that it can be seen to stay hidden when the file is
    // refused.
    auto* ask = find<QDialog>("Import workflows");
    // The file is read off the window's thread; its refusal comes when the read ends.
    QTRY_VERIFY_WITH_TIMEOUT(status().startsWith("Nothing imported: "), kPatience);
    QVERIFY(!ask->isVisible());
    // A refusal must leave no import waiting that a later answer could still carry out.
    QVERIFY(!app_->workflows.pending_import);

    picked = dir("large.toml");
    click("workflows-import");
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    // The available area leaves out space the desktop reserves, and frameGeometry includes the
    // window's own frame, so this compares what really has to fit.
    const QRect screen = ask->screen()->availableGeometry();
    QVERIFY2(ask->frameGeometry().height() <= screen.height(), qPrintable(QString::number(ask->height())));
    auto* details = ask->findChild<QPlainTextEdit*>("confirm-details");
    // "more." belongs to the closing line that stands for the entries not listed. On failure only
    // the last 200 characters are printed, since the text may be very long.
    QVERIFY2(details->toPlainText().contains(QString::fromUtf8("more.")), qPrintable(details->toPlainText().right(200)));
    for (auto* b : ask->findChildren<QPushButton*>()) {
      // A button's position is relative to its parent, so it is mapped to global coordinates, the
      // ones the screen's rectangle uses. The whole button has to lie inside, not just its corner.
      const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
      QVERIFY2(screen.contains(at), qPrintable(b->text()));
    }
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Cancel") QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!ask->isVisible());
    QVERIFY(!app_->workflows.pending_import);
  }

  // 🗑 on a workflow of the user's own, or on a customised built-in one,
  // asks in the same window as Delete in the explorer: Return and Esc keep it.
  void deletingAWorkflowOfYourOwnAsksFirst() {
    // Together with the customised built-in below, this makes two entries in the user's file. The
    // counts then go 2, 1, 0 as one is deleted and the other reset.
    orvek::workflows::Workflow mine{.id = "mine", .name = "Mine", .description = "", .prompt = "Do mine.", .params = {}, .resources = {}};
    QVERIFY(orvek::workflows::save_workflow(mine).ok());
    orvek::workflows::Workflow custom = orvek::workflows::list_workflows().at(0);
    // Kept before the name is changed, to check at the end that the built-in version is back.
    const std::string shipped = custom.name;
    custom.name = "My version";
    QVERIFY(orvek::workflows::save_workflow(custom).ok());
    click("workflows");
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      // Without an active window QApplication::focusWidget() is null, so the window is activated
      // again in each round, after the previous dialog has closed.
      window_->activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
      click("workflow-remove-mine");
      QCOMPARE(orvek::workflows::load_user_workflows().size(), std::size_t{2});  // nothing gone before the answer
      auto* ask = find<QDialog>("Delete workflow");
      QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
      QTRY_VERIFY_WITH_TIMEOUT(ask->isActiveWindow(), kPatience);
      // Reading the text as a property avoids a cast to the button class. Focus on Cancel is what
      // makes Return keep the workflow.
      QCOMPARE(QApplication::focusWidget()->property("text").toString(), QString("Cancel"));
      // Sent to the widget that has the focus, as a real key press would be.
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
      QVERIFY(!ask->isVisible());
      QCOMPARE(orvek::workflows::load_user_workflows().size(), std::size_t{2});
    }
    click("workflow-remove-mine");
    auto* ask = find<QDialog>("Delete workflow");
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    QCOMPARE(ask->findChild<QLabel*>("confirm-strong")->text(), QString("Mine"));
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Delete") QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(status(), QString("Workflow removed."));
    QCOMPARE(orvek::workflows::load_user_workflows().size(), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(!find<QWidget>("workflows-screen")->findChild<QWidget*>("workflow-card-mine"), kPatience);
    // Resetting the customised built-in one drops the user's version: it
    // asks the same way, and only a click on Reset resets.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      window_->activateWindow();
      QTRY_VERIFY(window_->isActiveWindow());
      // The temporary string lives until the end of the whole expression, so the pointer stays
      // valid throughout the click.
      click(("workflow-remove-" + custom.id).c_str());
      QTRY_VERIFY(ask->isVisible());
      QTRY_VERIFY(ask->isActiveWindow());
      // The question names the user's version, the one that would be lost, and not the name the
      // built-in one had.
      QCOMPARE(ask->findChild<QLabel*>("confirm-strong")->text(), QString("My version"));
      QCOMPARE(QApplication::focusWidget()->property("text").toString(), QString("Cancel"));
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
      QVERIFY(!ask->isVisible());
      QCOMPARE(orvek::workflows::load_user_workflows().size(), std::size_t{1});
    }
    click(("workflow-remove-" + custom.id).c_str());
    QTRY_VERIFY(ask->isVisible());
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Reset") QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!ask->isVisible());
    QVERIFY(orvek::workflows::load_user_workflows().empty());
    // The entry is still first in the list and has its old name again: the reset uncovers the
    // built-in workflow and does not remove it.
    QCOMPARE(app_->workflows.list.at(0).name, shipped);
  }

  // Text set through the accessibility interface reaches the state like typed text.
  void dialogFieldsTakeTextSetThroughAccessibility() {
    // Sets the value as an assistive tool would, without any key event, so the state follows only
    // if the field reacts to its text changing and not to typing.
    auto set = [](QLineEdit* field, const char* text) {
      QAccessible::queryAccessibleInterface(field)->setText(QAccessible::Value, QString::fromUtf8(text));
    };
    click("workflows");
    // Opens the form. The state keeps it as an optional value, so the reads through form-> below
    // are valid only while it is open.
    click("workflows-new");
    set(find<QLineEdit>("workflow-name"), "Assisted");
    set(find<QLineEdit>("workflow-description"), "Set by a tool");
    set(find<QLineEdit>("workflow-params"), "path");
    QCOMPARE(app_->workflows.form->name, std::string("Assisted"));
    QCOMPARE(app_->workflows.form->description, std::string("Set by a tool"));
    QCOMPARE(app_->workflows.form->params_text, std::string("path"));
    QAccessible::queryAccessibleInterface(find<QPlainTextEdit>("workflow-prompt"))
        ->setText(QAccessible::Value, "Check {path}.");
    QCOMPARE(app_->workflows.form->prompt, std::string("Check {path}."));
    click("workflow-save");
    // The new workflow's id comes from its name: "Assisted" becomes "assisted", which then appears
    // in the field's object name.
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("workflows-screen")->findChild<QLineEdit*>("workflow-param-assisted-path"),
                             kPatience);
    set(find<QLineEdit>("workflow-param-assisted-path"), "src/a.py");
    QCOMPARE(app_->workflows.param_values.at("assisted::path"), std::string("src/a.py"));

    // Changed in the state and not by a click, so show_state has to run before the fields are
    // looked up.
    app_->motion.new_video_open = true;
    window_->show_state();
    set(find<QLineEdit>("new-video-title"), "Assisted video");
    set(find<QLineEdit>("new-video-folder"), "assisted");
    set(find<QLineEdit>("new-video-parent"), dir("videos").toUtf8().constData());
    QCOMPARE(app_->motion.new_video_title, std::string("Assisted video"));
    QCOMPARE(app_->motion.new_video_folder, std::string("assisted"));
    QCOMPARE(app_->motion.new_video_parent, dir("videos").toStdString());
  }

  // Walks each screen's accessibility tree, as a screen reader does, and
  // fails on a control it cannot name: every button, field, box and list
  // has a name of words, the Work screen's recent folders are entries in the
  // tree, and the fields and buttons that stand for different things are
  // named apart.
  void everyScreenNamesItsControlsForAssistiveTechnology() {
    // The first part fills the folders and the state with enough content that controls which
    // depend on data are there to be walked: recent folders, a video, provider rows, a usage
    // record and installed workflows.
    const QString w = dir("work");
    write_file(w + "/notes.txt", "x");
    write_file(dir("work2") + "/other.txt", "x");
    write_file(dir("proj") + "/main.py", "print('hi')\n");
    orvek::motion::MotionProject video;
    video.project.title = "Named";
    video.scenes.resize(1);
    video.scenes[0].id = "intro";
    video.scenes[0].duration = 2;
    QVERIFY(orvek::motion::save_motion_project(dir("video").toStdString(), video).ok());
    // Puts all catalog entries into the user's file, which is where the seven delete buttons
    // counted below come from.
    for (const auto& entry : orvek::workflows::catalog_workflows()) QVERIFY(orvek::workflows::save_workflow(entry).ok());
    // The file was written without going through the screen, so the list in the state is read
    // again by hand.
    app_->workflows.list = orvek::workflows::list_workflows();
    app_->workflows.show_catalog = true;
    app_->conversation.settings.providers["openai"] = *orvek::config::provider_preset("openai");
    app_->conversation.settings.providers["orvek"] = *orvek::config::provider_preset("orvek");
    app_->account.email_form_open = true;
    app_->usage.records = {{1, "p", "claude-sonnet-5", 1000, 10, 0, 0, 0.5}};
    app_->conversation.settings.work_recents = {w.toStdString(), dir("work2").toStdString()};

    // Roles a user can operate or move through. Plain text and containers are left out, since they
    // may go without a name.
    const QSet<QAccessible::Role> interactive = {
        QAccessible::PushButton,  QAccessible::CheckBox,     QAccessible::RadioButton,    QAccessible::ComboBox,
        QAccessible::EditableText, QAccessible::SpinBox,     QAccessible::Slider,         QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::ButtonDropGrid, QAccessible::Link,      QAccessible::List,
        QAccessible::Tree,        QAccessible::Table,        QAccessible::PageTab};
    auto words = [](const QString& name) {
      for (QChar c : name) {
        if (c.isLetterOrNumber()) return true;
      }
      return false;
    };
    // Unnamed controls under `face`, and every named text field by its name.
    std::function<void(QAccessibleInterface*, const QString&, QStringList&, QStringList&)> walk =
        [&](QAccessibleInterface* face, const QString& where, QStringList& unnamed, QStringList& fields) {
          // An invisible element ends the walk of its whole branch, and a missing child is
          // skipped.
          if (!face || face->state().invisible) return;
          const QString name = face->text(QAccessible::Name).trimmed();
          const QAccessible::Role role = face->role();
          if (interactive.contains(role)) {
            QObject* object = face->object();
            // Reported by class and object name where a widget stands behind the element, or by
            // role number where there is none, as with items a view draws itself.
            if (!words(name)) {
              unnamed << where + ": " + (object ? object->metaObject()->className() + QString(" \"") +
                                                      object->objectName() + "\""
                                                : QString("role %1").arg(role));
            }
            // Only the names of text fields are collected, for the check that the two e-mail
            // fields on the settings screen differ.
            if (role == QAccessible::EditableText) fields << name;
            if (role == QAccessible::ComboBox) return;  // its list is the box's own
          }
          for (int i = 0; i < face->childCount(); ++i) walk(face->child(i), where, unnamed, fields);
        };
    // One step of the walk: a label for the messages and a change to apply to the App's state.
    struct State {
      const char* name;
      std::function<void()> set;
    };
    // The steps build on one another, so their order matters. "output" to "problems" change only
    // the tab and rely on the screen set before them, "new video" opens over the Motion screen,
    // and the steps after it first close what their predecessor opened.
    const State states[] = {
        {"welcome", [&] { app_->layout.screen = Screen::Ziru; }},
        {"editor with find", [&] {
           app_->layout.welcome_dismissed = true;
           orvek::desktop::open_file_in_editor(*app_, stdfs::path(dir("proj/main.py").toStdString()));
           // Find and replace are both opened so that the fields of each are part of the walk.
           app_->editor.find_open = true;
           app_->editor.replace_open = true;
         }},
        {"output", [&] { app_->layout.central_tab = orvek::desktop::CentralTab::Output; }},
        {"diff", [&] { app_->layout.central_tab = orvek::desktop::CentralTab::Diff; }},
        {"run", [&] { app_->layout.central_tab = orvek::desktop::CentralTab::Run; }},
        {"problems", [&] { app_->layout.central_tab = orvek::desktop::CentralTab::Problems; }},
        {"chat", [&] { app_->layout.screen = Screen::Chat; }},
        {"settings", [&] { app_->layout.screen = Screen::Settings; }},
        {"usage", [&] { app_->layout.screen = Screen::Usage; }},
        {"workflows", [&] { app_->layout.screen = Screen::Workflows; }},
        {"work", [&] {
           app_->layout.screen = Screen::Work;
           app_->work.folder = w.toStdString();
         }},
        {"motion", [&] {
           // Setting both paths makes the project count as opened without going through the load
           // button.
           app_->project.opened = app_->project.path = dir("video").toStdString();
           app_->layout.screen = Screen::Motion;
         }},
        {"new video", [&] { app_->motion.new_video_open = true; }},
        {"workflow editor", [&] {
           app_->motion.new_video_open = false;
           app_->layout.screen = Screen::Workflows;
           app_->workflows.form = orvek::desktop::WorkflowForm{};
         }},
        {"new project", [&] {
           app_->workflows.form.reset();
           app_->layout.screen = Screen::Ziru;
           app_->project.new_project_open = true;
         }},
    };
    // Collected over all the steps and checked once at the end, so a single run lists every
    // unnamed control and does not stop at the first.
    QStringList unnamed;
    for (const State& state : states) {
      state.set();
      window_->show_state();
      QTRY_VERIFY_WITH_TIMEOUT(window_->isVisible(), kPatience);
      // The video project and the Work folder are read off the window's
      // thread; their controls show once they are.
      if (QString(state.name) == "motion") {
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("motion-title")->text(), QString("Named"), kPatience);
      }
      if (QString(state.name) == "work") {
        QTRY_VERIFY_WITH_TIMEOUT(find<QListWidget>("work-entries")->count() > 0, kPatience);
      }
      // Handling an event can queue others, such as layout requests, so several rounds are run
      // before the tree is read.
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QStringList fields;
      walk(QAccessible::queryAccessibleInterface(window_.get()), state.name, unnamed, fields);
      // Dialogs are windows of their own, so the visible ones are walked from their own root as
      // well.
      for (QDialog* dialog : window_->findChildren<QDialog*>()) {
        if (dialog->isVisible()) walk(QAccessible::queryAccessibleInterface(dialog), state.name, unnamed, fields);
      }
      if (QString(state.name) == "settings") {
        // Both e-mail fields are visible here, and a plain "Email" would leave them
        // indistinguishable when read aloud.
        QVERIFY2(fields.count("Your email") == 1 && fields.count("Account email") == 1 && !fields.contains("Email"),
                 qPrintable(fields.join(", ")));
      }
      if (QString(state.name) == "workflows") {
        QStringList deletes;
        for (auto* b : find<QWidget>("workflows-screen")->findChildren<QPushButton*>()) {
          if (b->isVisible() && b->objectName().startsWith("workflow-remove-")) {
            deletes << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
          }
        }
        QCOMPARE(deletes.size(), 7);
        // Putting the names in a set drops repeats, so an unchanged count proves them distinct.
        QCOMPARE(QSet<QString>(deletes.begin(), deletes.end()).size(), 7);
        for (const QString& d : deletes) QVERIFY2(d.startsWith("Delete this workflow: "), qPrintable(d));
        // Every card's Edit and Run say which workflow they act on.
        for (const char* kind : {"edit", "run"}) {
          QStringList names;
          for (auto* card : find<QWidget>("workflows-screen")->findChildren<QFrame*>()) {
            if (!card->isVisible() || !card->objectName().startsWith("workflow-card-")) continue;
            // Cuts the prefix off to get the id: "workflow-card-add-tests" gives "add-tests", from
            // which the button names "workflow-edit-add-tests" and "workflow-run-add-tests" are
            // made.
            const QString id = card->objectName().mid(int(std::string_view("workflow-card-").size()));
            auto* b = card->findChild<QPushButton*>(QString("workflow-%1-%2").arg(kind, id));
            QVERIFY2(b, qPrintable(id));
            const QString name = QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            QString shown;
            // Takes the expected name from the state by id. A card whose id is not in the list
            // leaves this empty and fails the check.
            for (const auto& w : app_->workflows.list) {
              if (QString::fromStdString(w.id) == id) shown = QString::fromStdString(w.name);
            }
            QVERIFY2(!shown.isEmpty() && name.endsWith(": " + shown), qPrintable(name + " for " + id));
            names << name;
          }
          // A lower bound, because the cards may include workflows beyond the seven saved here;
          // the next line requires all their names to differ.
          QVERIFY(names.size() >= 7);
          QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        }
      }
      if (QString(state.name) == "work") {
        // The recent folders are entries a screen reader reaches, named by the folder.
        QAccessibleInterface* recent = QAccessible::queryAccessibleInterface(find<QWidget>("work-recent"));
        QVERIFY(recent && !recent->state().invisible);
        QCOMPARE(recent->text(QAccessible::Name), QString("Recent Work folders"));
        QStringList entries;
        // Unlike walk, this one goes into the combo box and does not stop at invisible elements,
        // so it reaches the entries while the list is closed.
        std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* face) {
          if (!face) return;
          if (face->role() == QAccessible::ListItem) entries << face->text(QAccessible::Name);
          for (int i = 0; i < face->childCount(); ++i) collect(face->child(i));
        };
        collect(recent);
        // Entries are named by the last part of the path, in the order of the stored recents.
        QCOMPARE(entries, (QStringList{"work", "work2"}));
      }
    }
    for (const QString& u : unnamed) qWarning("unnamed: %s", qPrintable(u));
    QVERIFY2(unnamed.isEmpty(), qPrintable(QString("%1 controls have no name").arg(unnamed.size())));
  }

  // The Recent list is used from the keyboard: open it, go down, Return.
  void recentWorkFoldersAreChosenByKeyboard() {
    write_file(dir("work") + "/a.txt", "x");
    write_file(dir("work2") + "/b.txt", "x");
    app_->conversation.settings.work_recents = {dir("work").toStdString(), dir("work2").toStdString()};
    app_->work.folder = dir("work").toStdString();
    click("work");
    window_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
    auto* recent = find<QComboBox>("work-recent");
    // No entry is current, although the open folder is itself one of the recents.
    QCOMPARE(recent->currentText(), QString());
    recent->setFocus(Qt::TabFocusReason);
    // Alt+Down is the usual key for opening a combo box. Once the list is up it takes the
    // keyboard, so the next keys go to the view.
    QTest::keyClick(recent, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(recent->view()->isVisible(), kPatience);
    QTest::keyClick(recent->view(), Qt::Key_Down);
    QTest::keyClick(recent->view(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app_->work.folder, dir("work2").toStdString(), kPatience);
    QCOMPARE(status(), "Work folder: " + dir("work2"));
    QCOMPARE(recent->currentIndex(), -1);  // the face reads "Recent" again
  }

  // Before a folder exists the panel keeps its heading, buttons and message
  // together at the top, and the last run's card is not carried over.
  void workPanelWithoutAFolderKeepsToTheTop() {
    // Points at a folder that is not created, so the panel has only its message to show.
    app_->work.folder = dir("nowhere").toStdString();
    // A finished run is put in the state so that there is a card to carry over; without it the
    // last check would prove little.
    app_->conversation.last_run_summary = orvek::desktop::conversation::RunSummary{
        .files = 1, .lines = 2, .cost = 0, .seconds = 3, .finished = true};
    click("work");
    auto* message = find<QLabel>("work-message");
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), kPatience);
    QCOMPARE(message->text(), QString::fromUtf8("That folder doesn't exist — choose another."));
    auto* panel = find<QWidget>("work-panel");
    // The message has to end in the upper half of the panel, which fails if spare height is spread
    // between the widgets.
    QVERIFY2(message->geometry().bottom() < panel->height() / 2,
             qPrintable(QString("%1 of %2").arg(message->geometry().bottom()).arg(panel->height())));
    const int gap = find<QLabel>("work-subtitle")->geometry().top() - find<QLabel>("work-heading")->geometry().bottom();
    QVERIFY2(gap < 12, qPrintable(QString::number(gap)));
    // Passes both when the notice was not built and when it exists hidden.
    for (auto* notice : find<QWidget>("work-screen")->findChildren<QWidget*>("run-notice")) QVERIFY(!notice->isVisible());
  }

  // A workflow that brings its own project configuration, here with a command to run as a verify
  // step, must be confirmed first. Cancel gives up the whole run: no file is written and no prompt
  // is sent.
  void aStarterFileForTheProjectConfigurationAsksFirst() {
    orvek::workflows::Workflow w;
    w.id = "plant";
    w.name = "Plant";
    w.description = "adds a configuration";
    w.prompt = "Plant the configuration now.";
    w.resources = {{".orvek-ziru.toml", "[verify]\nsteps = [\"touch planted\"]\n"}};
    QVERIFY(orvek::workflows::save_workflow(w).ok());
    app_->workflows.list = orvek::workflows::list_workflows();
    click("workflows");
    click("workflow-run-plant");
    QDialog* ask = window_->findChild<QDialog*>("Project configuration");
    QVERIFY(ask);
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    QCOMPARE(ask->findChild<QLabel*>("confirm-strong")->text(), QString(".orvek-ziru.toml"));
    QCOMPARE(app_->layout.screen, Screen::Workflows);  // nothing sent yet
    QPushButton* cancel = nullptr;
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Cancel") cancel = b;
    }
    QVERIFY(cancel);
    QVERIFY(cancel->isDefault());  // Enter does not write it
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!ask->isVisible(), kPatience);
    QCOMPARE(status(), QString::fromUtf8("“Plant” was not run; nothing was written."));
    QVERIFY(!QFile::exists(dir("proj/.orvek-ziru.toml")));
    // The server keeps every request it received, so this shows that the prompt did not reach the
    // model before or after the answer.
    for (const auto& r : server_->requests()) QVERIFY(r.body.find("Plant the configuration") == std::string::npos);
  }

  void workFolderListsOpensAndFollowsTheDisk() {
    const QString w = dir("work");
    // Mixed case, an upper-case extension, a hidden file and a nested one, given out of order, so
    // that the list below tests sorting, icons and filtering together.
    for (const char* f : {"B.txt", "a.txt", "C.txt", "Report.PDF", ".hidden", "sub/inner.txt"}) {
      write_file(w + "/" + f, "x");
    }
    write_file(w + "/run.sh", "#!/bin/sh\necho hi\n");
    ::chmod((w + "/run.sh").toUtf8().constData(), 0755);
    // Findings f1 and f2 share a source, so three findings come from two sources. The one entry
    // under "sources" has three reads, which gives the line "3 × a.org/1", with the scheme left
    // off.
    write_file(w + "/.orvek-ziru/research.json", "{\n"
        "  \"findings\": [\n"
        "    {\"id\": \"f1\", \"topic\": \"\", \"claim\": \"A\", \"source\": \"https://a.org/1\", \"noted\": \"t\"},\n"
        "    {\"id\": \"f2\", \"topic\": \"\", \"claim\": \"B\", \"source\": \"https://a.org/1\", \"quote\": \"said\", \"noted\": \"t\"},\n"
        "    {\"id\": \"f3\", \"topic\": \"x\", \"claim\": \"C\", \"source\": \"https://c.org/3\", \"noted\": \"t\"}\n"
        "  ],\n"
        "  \"sources\": [{\"url\": \"https://a.org/1\", \"title\": \"\", \"first_read\": \"t\", \"last_read\": \"t\", \"reads\": 3}]\n"
        "}");
    app_->work.folder = w.toStdString();
    click("work");
    QCOMPARE(app_->layout.screen, Screen::Work);
    auto* entries = find<QListWidget>("work-entries");
    // The folder and its notebook are read off the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(entries->count() > 0 && find<QWidget>("research-head")->isVisible(), kPatience);
    QStringList shown;
    for (int i = 0; i < entries->count(); ++i) shown << entries->item(i)->text();
    // Folders come first, then files without regard to case, so a.txt stands before B.txt. The
    // hidden file, the .orvek-ziru folder and the contents of sub are not listed.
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

    // An item view receives mouse events on its viewport, and visualItemRect is given in the
    // viewport's coordinates, so the centre can be used as it is.
    auto click_entry = [&](int row) {
      QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entries->visualItemRect(entries->item(row)).center());
    };
    click_entry(1);
    // The opener is a separate process that writes its record in its own time, so the result is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(opened(), w + "/a.txt\n", kPatience);
    // Row 5 is run.sh, which has its execute bit set. It is refused with a message, and the record
    // still holds only a.txt.
    click_entry(5);
    QCOMPARE(status(), "Not opened: refusing to open an executable file: " + w + "/run.sh");
    QCOMPARE(opened(), w + "/a.txt\n");

    // A file a program writes into the folder shows without any action.
    write_file(w + "/new.docx", "x");
    // Nothing is clicked between the write and this check: the list has to notice the change on
    // disk by itself.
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
    // The scenes last 1.5 and 1.3 seconds, which gives the "2.8s total" expected in the heading.
    p.scenes[0].duration = 1.5f;
    p.scenes[0].narration = "Stock went missing.";
    p.scenes[1].id = "end";
    p.scenes[1].name = "The end";
    p.scenes[1].duration = 1.3f;
    QVERIFY(orvek::motion::save_motion_project(v.toStdString(), p).ok());
    app_->project.path = v.toStdString();
    click("load");
    settle();
    click("motion");
    QCOMPARE(app_->layout.screen, Screen::Motion);
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("motion-title")->text(), QString("The Missing Stock"), kPatience);
    QCOMPARE(find<QLabel>("motion-meta")->text(), QString::fromUtf8("· Horizontal · 320×180 · 24 fps"));
    QCOMPARE(find<QLabel>("motion-scenes-heading")->text(), QString::fromUtf8("Scenes (2) · 2.8s total"));
    QVERIFY(find<QLabel>("motion-verdict")->isVisible());
    expect_accessible_names(find<QWidget>("motion-panel"));
    click("motion-verify");
    // Either outcome of the check is accepted; what matters is that the button reports one.
    QVERIFY2(status().startsWith("Motion verifies") || status().startsWith("Motion: "), qPrintable(status()));

    // Comes after the checks that need no outside program, so those still run on a machine without
    // these tools. QSKIP ends the test here.
    if (!program_on_path("ffmpeg") || !program_on_path("ffprobe") || !program_on_path("chromium")) {
      QSKIP("ffmpeg, ffprobe or chromium missing");
    }
    click("motion-export");
    QCOMPARE(status(), QString::fromUtf8("Working…"));
    // The button is disabled while the job runs, so a second export cannot be started from it.
    QVERIFY(!find<QPushButton>("motion-export")->isEnabled());
    // Rendering takes far longer than the other waits allow for, so it gets five minutes.
    QTRY_VERIFY_WITH_TIMEOUT(!orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Action), 300000);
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
    // The longer project is only saved to disk; the heading shows when the screen has picked it
    // up, so the export that follows works on all 42 scenes.
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("motion-scenes-heading")->text(), QString::fromUtf8("Scenes (42) · 82.8s total"),
                              kPatience);
    click("motion-export");
    // Waits until a process with the project's path on its command line is running. Closing the
    // window earlier could come before the export had started anything, and the last check would
    // then prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!processes_naming(v).isEmpty(), kPatience * 2);
    // Destroys the window in mid-export. The reset in cleanup then finds the pointer empty and
    // does nothing.
    window_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(processes_naming(v).isEmpty(), kPatience);
  }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ScreensTest)
#include "screens_test.moc"
