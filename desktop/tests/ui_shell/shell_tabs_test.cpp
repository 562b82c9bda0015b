// The window's Run tab, action-bar jobs, Problems rows, Diff tab test run
// and New video window on the offscreen platform.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/problems.hpp"
#include "app/jobs.hpp"
#include "process/background.hpp"
#include "ui/main_window.hpp"
#include "support/fake_bin.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::Screen;
using orvek::desktop::ui::MainWindow;

using orvek::test::write_file;

// Drives a whole window through simulated clicks and typing, then checks the result twice over: in
// the widgets, found by object name, and in the App state behind them. Qt Test runs initTestCase
// once and init and cleanup around every test slot, so each test starts with a new window, while
// the home_ folder is shared and tests use folder names of their own. Checks placed before settle
// see the state right after a click; settle and the QTRY macros wait for work that ends later.
class ShellTabsTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  // Looks the button up as QAbstractButton, so one helper serves both the push buttons and the
  // tool buttons used as tabs.
  void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
  // Loads a folder the way a user would, creating it first if it is not there. The field is
  // cleared because keyClicks adds to the text already in it. The closing settle lets the load
  // finish, so callers can use the project at once.
  void open(const QString& folder) {
    QDir().mkpath(folder);
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, folder);
    click("load");
    settle();
  }

 private slots:
  // Runs before the first init, so the config and home folders are redirected before any window of
  // this test opens. A failed check here makes Qt Test skip the test slots.
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
  }

  void init() {
    open_window();
    settle();
  }

  // Qt Test calls this after a failed test too, so an app started from the Run tab does not
  // outlive a test that stopped halfway. The list of running apps lives in app_, so it must be
  // walked before app_ is reset, and the window goes before the state it shows.
  void cleanup() {
    settle();
    for (const auto& a : app_->run_tab.running_apps) orvek::process::stop_app_tool(orvek::desktop::trimmed_project(*app_), a.pid);
    window_.reset();
    app_.reset();
  }

  void runTabStartsShowsLogsAndStopsAnApp() {
    write_file(dir("runner/package.json"), "{}\n");
    open(dir("runner"));
    click("tab-run");
    QCOMPARE(app_->layout.central_tab, CentralTab::Run);
    settle();  // the tab reads the apps and the folder off the window's thread
    auto* command = find<QLineEdit>("run-command");
    QVERIFY(command->isVisible());
    QCOMPARE(command->text(), QString("npm run dev"));  // suggested beside package.json
    QCOMPARE(find<QLabel>("run-apps-heading")->text(), QString("Running apps (0)"));
    QCOMPARE(find<QLineEdit>("run-preview")->placeholderText(), QString("http://localhost:3000"));

    command->clear();
    // The echo puts an address in the log for the tab to find, and the sleep keeps the process
    // alive through the log and stop steps. Port 4599 differs from the placeholder's 3000, so a
    // match can only come from the log.
    QTest::keyClicks(command, "echo 'serving on http://localhost:4599'; sleep 60");
    click("run-start");
    QVERIFY(find<QLabel>("run-message")->isVisible());
    settle();
    QCOMPARE(find<QLabel>("run-apps-heading")->text(), QString("Running apps (1)"));
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("run-app-row")->isVisible(), 60000);
    // The app's address shows once its log has it; the tab's refresh picks it up.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          // The macro evaluates this lambda again on each try, so every poll clicks refresh and
          // reads the field afresh. A single click before the wait could come before the echo
          // reached the log.
          click("run-refresh");
          settle();
          return find<QLineEdit>("run-preview")->text() == "http://localhost:4599";
        }(),
        30000);
    // findChild gives null until the row has its open button, which simply counts as not yet.
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("run-app-row")->findChild<QPushButton*>("run-app-open"), 60000);

    click("run-app-logs");
    settle();
    // The pid is copied now because stopping the app empties the list, and the last check still
    // needs it.
    const std::uint32_t pid = app_->run_tab.running_apps.at(0).pid;
    QCOMPARE(find<QLabel>("run-log-heading")->text(), QString::fromUtf8("Logs — pid ") + QString::number(pid));
    QVERIFY(find<QPlainTextEdit>("run-log")->isVisible());
    QVERIFY(find<QPlainTextEdit>("run-log")->toPlainText().contains("serving on"));

    click("run-app-stop");
    settle();  // the app is stopped off the window's thread
    QCOMPARE(find<QLabel>("run-apps-heading")->text(), QString("Running apps (0)"));
    QVERIFY(!find<QPlainTextEdit>("run-log")->isVisible());
    // An empty list shows only what the tab believes; this asks about the process itself.
    QVERIFY(!orvek::process::is_process_alive(pid));
  }

  void actionBarJobsFillTheOutputAndProblemsTabs() {
    open(dir("jobs"));
    QVERIFY(find<QPushButton>("open-folder")->isVisible());
    click("env");
    // Read before settle, while the job is still pending. After it the status line would already
    // be moving to the result.
    QCOMPARE(status(), QString::fromUtf8("Working…"));
    QVERIFY(!find<QPushButton>("inspect")->isEnabled());  // one job at a time
    QVERIFY(find<QPushButton>("load")->isEnabled());      // a Load lets the report go
    settle();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Environment probed."), 60000);
    QVERIFY(find<QToolButton>("tab-output")->isChecked());
    QVERIFY(find<QPlainTextEdit>("output")->toPlainText().startsWith("Host: "));
    QVERIFY(find<QPushButton>("inspect")->isEnabled());

    click("check");  // no checker in this folder: said at once, nothing runs
    QVERIFY(!orvek::desktop::job_pending(*app_, orvek::desktop::JobKind::Action));
    QVERIFY(find<QToolButton>("tab-problems")->isChecked());
    QCOMPARE(status(), QString("No supported checker (cargo/tsc/ruff) detected for this project."));

    // Three spaces count as no query. Unlike the missing checker above, this ends as a failed
    // action, with the reason in the output and only a short line in the status.
    QTest::keyClicks(find<QLineEdit>("context-query"), "   ");
    QTest::keyClick(find<QLineEdit>("context-query"), Qt::Key_Return);
    settle();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Action failed."), 60000);
    QCOMPARE(find<QPlainTextEdit>("output")->toPlainText(), QString("Error: enter a query in the Query box first"));

    click("audit");
    settle();
    QCOMPARE(find<QPlainTextEdit>("output")->toPlainText(), QString("No audit log yet for this project."));
  }

  // A checker that cannot run is named with what it said, on the status line
  // and where the Problems tab's list would be; one that ends well with
  // nothing to say is a clean project.
  void checkSaysWhenItsCheckerCouldNotRun() {
    // A shell script takes the place of cargo. It writes boom to stderr and exits with 1, and both
    // turn up in the expected message. An empty Cargo.toml is enough for the check to pick cargo.
    orvek::test::FakeBin bin;
    bin.program("cargo", "echo boom >&2\nexit 1\n");
    write_file(dir("rusty/Cargo.toml"), "");
    open(dir("rusty"));
    click("check");
    settle();
    const QString failed("cargo check exited with 1 and reported no problems we could read: boom");
    QTRY_COMPARE_WITH_TIMEOUT(status(), failed, 60000);
    QVERIFY(find<QToolButton>("tab-problems")->isChecked());
    auto* empty = find<QLabel>("problems-empty");
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), failed);
    QVERIFY(!find<QListWidget>("problems-rows")->isVisible());

    // The same program now ends well and prints nothing. The label that held the failure is reused
    // for the clean result, so its text has to be compared again, not just its visibility.
    bin.program("cargo", "exit 0\n");
    click("problems-recheck");
    settle();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString::fromUtf8("No problems found. ✓"), 60000);
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QString::fromUtf8(orvek::desktop::kNoProblems));
  }

  // Return in the project field while a Verify works asks before ending
  // it; Stay here puts the field back, and Stop and switch shows the other
  // project: the field never names a project the window does not show.
  void aLoadDuringAVerifyAsksFirst() {
    // The step leaves a marker file once it is running, then sleeps far longer than the test
    // needs. With exec the sleep replaces the shell, so it keeps the shell's pid and stopping that
    // process leaves no sleeping child behind.
    const std::string toml =
        "[verify]\nsteps = [\"sh -c 'touch " + dir("slow/started").toStdString() + "; exec sleep 600'\"]\n";
    write_file(dir("slow/orvek-ziru.toml"), toml.c_str());
    write_file(dir("other/b.txt"), "b\n");
    open(dir("slow"));
    click("verify");
    // Waiting for the marker proves that the step itself has begun, so the question below is asked
    // about a Verify at work.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir("slow/started")), 60000);
    auto* field = find<QLineEdit>("project-path");
    // The order of the answers matters: staying leaves the Verify running, which the second round
    // needs to be asked again, while the second answer ends it.
    for (const char* answer : {"stay-here", "discard-and-switch"}) {
      field->clear();
      QTest::keyClicks(field, dir("other"));
      QTest::keyClick(field, Qt::Key_Return);
      QVERIFY(find<QWidget>("switch-text")->isVisible());
      QCOMPARE(find<QLabel>("switch-text")->text(), QString("Stop the Verify and switch?"));
      QCOMPARE(find<QPushButton>("discard-and-switch")->text(), QString("Stop and switch"));
      // Typing a path and pressing Return must not change the open project until the question is
      // answered.
      QCOMPARE(QString::fromStdString(app_->project.opened), dir("slow"));
      QTest::mouseClick(find<QPushButton>(answer), Qt::LeftButton);
      QVERIFY(!find<QWidget>("switch-text")->isVisible());
      if (std::string_view(answer) == "stay-here") {
        QCOMPARE(field->text(), dir("slow"));
        QVERIFY(orvek::desktop::verify_in_flight(*app_));
      }
    }
    settle();
    QCOMPARE(QString::fromStdString(app_->project.opened), dir("other"));
    QCOMPARE(field->text(), dir("other"));
    // The count comes from b.txt, the one file written to that folder.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString::fromUtf8("Loaded other — 1 files."), 60000);
    QVERIFY(!orvek::desktop::verify_in_flight(*app_));
  }

  void problemRowsOpenTheirFile() {
    write_file(dir("proj/src/lib.rs"), "fn a() {}\nfn b() {}\nfn c( {}\n");
    app_->project.problems = {{"src/lib.rs", 3, 6, orvek::intel::DiagnosticSeverity::Error, "expected `)`"}};
    app_->layout.central_tab = CentralTab::Problems;
    window_->show_state();
    QCOMPARE(find<QLabel>("problems-heading")->text(), QString("Problems (1)"));
    auto* rows = find<QListWidget>("problems-rows");
    QVERIFY(rows->isVisible());
    QVERIFY(rows->item(0)->text().contains("src/lib.rs:3:6  expected `)`"));
    // List items are not widgets, so the click goes to the list's viewport at the centre of the
    // row's rectangle.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0)).center());
    QCOMPARE(app_->layout.central_tab, CentralTab::Editor);
    QVERIFY(find<QToolButton>("tab-editor")->isChecked());
    auto* view = find<QPlainTextEdit>("code-editor");
    QVERIFY(view->isVisible());
    QCOMPARE(view->toPlainText(), QString("fn a() {}\nfn b() {}\nfn c( {}\n"));
    QCOMPARE(find<QLabel>("status-file")->text(), QString("src/lib.rs"));
  }

  void testChangesReportsInTheOutputTab() {
    open(dir("tested"));
    click("tab-diff");
    settle();
    click("review-git-init");
    settle();
    // The file is written behind the window's back, so the Diff tab needs the refresh before it
    // can test this change.
    write_file(dir("tested/notes.txt"), "changed\n");
    click("review-refresh");
    settle();
    click("review-test");
    // Checked before settle: the click itself brings the Output tab forward, ahead of any result.
    QVERIFY(find<QToolButton>("tab-output")->isChecked());
    settle();
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString("No tests looked affected by these changes."), 60000);
    QVERIFY(find<QPlainTextEdit>("output")->toPlainText().contains("Affected test files:"));
  }

  void newVideoCreatesAVideoProject() {
    click("motion");
    QCOMPARE(app_->layout.screen, Screen::Motion);
    click("new-video");
    auto* title = find<QLineEdit>("new-video-title");
    QTRY_VERIFY_WITH_TIMEOUT(title->isVisible(), 60000);
    QCOMPARE(title->window()->windowTitle(), QString("New video"));
    QCOMPARE(find<QLineEdit>("new-video-parent")->text(), home_.path());  // the project's parent
    click("new-video-create");
    // The first Create has no title and must be refused. Labels named "error" that are hidden are
    // skipped, so comparing the whole list also proves that no second error is showing.
    QStringList errors;
    for (auto* label : title->window()->findChildren<QLabel*>("error")) {
      if (label->isVisible()) errors << label->text();
    }
    QCOMPARE(errors, QStringList{"Give the video a title."});

    QTest::keyClicks(title, "The Missing Stock");
    auto* format = find<QComboBox>("new-video-format");
    format->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit format->activated(1);
    // The drop-down lists are named by their labels; what is chosen is their value.
    for (const auto& [object, label] : {std::pair{"new-video-kind", "Kind"}, std::pair{"new-video-format", "Format"}}) {
      auto* box = find<QComboBox>(object);
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
      QCOMPARE(a->role(), QAccessible::ComboBox);
      QCOMPARE(a->text(QAccessible::Name), QString(label));
      QCOMPARE(a->text(QAccessible::Value), box->currentText());
      // A screen reader must hear the label and the choice as two things; a name equal to the
      // current text would hide what the box is for.
      QVERIFY(a->text(QAccessible::Name) != box->currentText());
    }
    QStringList previews;
    for (auto* label : title->window()->findChildren<QLabel*>("weak")) {
      if (label->isVisible()) previews << label->text();
    }
    // The title becomes the folder name in lower case with hyphens for spaces: "The Missing Stock"
    // gives the-missing-stock under the parent folder.
    QCOMPARE(previews, QStringList{"Creates " + dir("the-missing-stock")});
    click("new-video-create");
    QVERIFY(!title->isVisible());
    QCOMPARE(app_->layout.screen, Screen::Motion);
    QCOMPARE(status(), "Created video project " + dir("the-missing-stock") + ".");
    settle();
    QFile project(dir("the-missing-stock/motion.project.json"));
    QVERIFY(project.open(QIODevice::ReadOnly));
    const QString json = QString::fromUtf8(project.readAll());
    QVERIFY(json.contains("The Missing Stock"));
    QVERIFY(json.contains("horizontal"));
    // Creating the video also switches the window's project to the new folder.
    QCOMPARE(QString::fromStdString(app_->project.path), dir("the-missing-stock"));
  }

  void workflowEditorSavesANewWorkflow() {
    click("workflows");
    QCOMPARE(app_->layout.screen, Screen::Workflows);
    click("workflows-new");
    auto* name = find<QLineEdit>("workflow-name");
    QTRY_VERIFY_WITH_TIMEOUT(name->isVisible(), 60000);
    QCOMPARE(name->window()->windowTitle(), QString("New workflow"));
    QTest::keyClicks(name, "Release check");
    QTest::keyClicks(find<QLineEdit>("workflow-params"), "tag");
    QTest::keyClicks(find<QPlainTextEdit>("workflow-prompt"), "Check the release.");
    // This save must be refused, because the parameter tag is declared but the prompt has no {tag}
    // in it. The form stays open with its text, so the test can add the missing part and save
    // again.
    click("workflow-save");
    QVERIFY(name->isVisible());
    QStringList errors;
    for (auto* label : name->window()->findChildren<QLabel*>("error")) {
      if (label->isVisible()) errors << label->text();
    }
    QCOMPARE(errors, QStringList{"Parameter 'tag' isn't used in the prompt (add {tag})."});
    QTest::keyClicks(find<QPlainTextEdit>("workflow-prompt"), " Tag {tag}.");
    click("workflow-save");
    QVERIFY(!name->isVisible());
    QCOMPARE(status(), QString::fromUtf8("Saved “Release check”."));
    bool listed = false;
    // The id comes from the name, "Release check" giving release-check, and the single parameter
    // is the tag typed above.
    for (const auto& w : app_->workflows.list) listed = listed || (w.id == "release-check" && w.params.size() == 1);
    QVERIFY(listed);
  }

  // Esc or Cancel on a form with typed text asks before dropping it; Return
  // and Esc on the question keep editing, only a click on Discard drops it.
  void workflowEditorAsksBeforeDroppingWhatWasTyped() {
    click("workflows");
    click("workflows-new");
    auto* name = find<QLineEdit>("workflow-name");
    QTRY_VERIFY_WITH_TIMEOUT(name->isVisible(), 60000);
    // The question can be found while still hidden, so one pointer serves all the checks below.
    auto* ask = find<QDialog>("Discard workflow changes");
    // Nothing typed: it closes at once.
    QTest::keyClick(name, Qt::Key_Escape);
    QTRY_VERIFY(!name->isVisible());
    QVERIFY(!ask->isVisible());

    click("workflows-new");
    QTRY_VERIFY(name->isVisible());
    QTest::keyClicks(name, "Release check");
    QTest::keyClicks(find<QPlainTextEdit>("workflow-prompt"), "Check the release.");
    // Both keys must pick Cancel and leave the form as it was, which is also what lets the second
    // round start from the same text.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      name->setFocus();
      QTest::keyClick(name, Qt::Key_Escape);
      QTRY_VERIFY(ask->isVisible());
      // The focus widget can be null just after the dialog shows, so this waits for it before the
      // next line reads from it.
      QTRY_VERIFY(ask->focusWidget());
      // focusWidget returns a plain QWidget, so the button's text is read as a property. Cancel
      // having the focus is what makes Return harmless.
      QCOMPARE(ask->focusWidget()->property("text").toString(), QString("Cancel"));
      QTest::keyClick(ask->focusWidget(), static_cast<Qt::Key>(key));
      QTRY_VERIFY(!ask->isVisible());
      QVERIFY(name->isVisible());
      QCOMPARE(name->text(), QString("Release check"));
      QCOMPARE(app_->workflows.form->prompt, std::string("Check the release."));
    }
    // "＋ New" again does not take the typed form's place.
    click("workflows-new");
    QCOMPARE(name->text(), QString("Release check"));
    click("workflow-cancel");
    QTRY_VERIFY(ask->isVisible());
    // The button is picked by its text, and it is clicked because the keys tried above only keep
    // the form.
    for (auto* b : ask->findChildren<QPushButton*>()) {
      if (b->text() == "Discard") QTest::mouseClick(b, Qt::LeftButton);
    }
    QTRY_VERIFY(!name->isVisible());
    QVERIFY(!ask->isVisible());
    // Discarding also drops the form held in the App state, not just the window showing it.
    QVERIFY(!app_->workflows.form);
  }
};

// Supplies a main that creates the application object and runs the slots. The class is declared in
// a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(ShellTabsTest)
#include "shell_tabs_test.moc"
