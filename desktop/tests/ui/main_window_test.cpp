// The desktop window on the offscreen platform: what it shows, and that its
// buttons, keys, drops and pastes reach the state.
#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QTimer>
#include <QFileInfo>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>

#include "app/app.hpp"
#include "app/editor_tabs.hpp"
#include "app/review.hpp"
#include "app/project_files.hpp"
#include "config/provider_keys.hpp"
#include "motion/project.hpp"
#include "ui/chat_panels.hpp"
#include "ui/created_files_view.hpp"
#include "ui/main_window.hpp"
#include "ui/review_view.hpp"
#include "ui/transcript_view.hpp"
#include "window_harness.hpp"
#include "ui/welcome_view.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::FileDialogKind;
using orvek::desktop::Screen;
using orvek::desktop::ui::MainWindow;

using orvek::test::write_file;

// Drives the real window by widget object names and then reads the App's state, or writes that
// state directly and calls show_state to have it drawn. Qt Test calls initTestCase once, and init
// and cleanup around each test slot, so the tests start from a new App and window. cleanup does
// not touch the files under home_, so a test should write the files it relies on and not assume an
// empty folder.
class MainWindowTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  // isVisible is true only when the widget and its parents up to the window are visible, so a
  // button on a page that is switched away counts as not shown.
  bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }
  // Maps a widget's own rectangle into the window's coordinates, so that widgets with different
  // parents can be compared with each other and with the window's rect.
  QRect in_window(QWidget* w) const { return QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size()); }
  // The widget's accessible name as assistive technology reads it.
  static QString accessible_name(QObject* o) {
    // An object without an accessible interface gives an empty name, so the caller's comparison
    // fails with a readable message instead of the test crashing on a null pointer.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
  }
  // Whether walking down the accessibility tree from the window reaches `target`.
  bool reachable(QObject* target) const { return orvek::test::accessibly_reachable(window_.get(), target); }
  // Sends a key where a real keyboard would: to the focused widget, or to the window when nothing
  // has the focus. The result therefore depends on the focus at that moment, which is why tests
  // set it back to the window after a dialog or the finder has had it.
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // Has to run before the first init, because init already opens a window, and that window
    // should find the test's own config folder and not the user's.
    orvek::test::isolate_environment(dir("config").toUtf8());
  }

  void init() {
    open_window();
    // Qt reports a focus widget only while one of the application's windows is active, and key()
    // and the focus checks depend on that.
    window_->activateWindow();
  }

  // The order matters: settle runs while the window and the App both still exist, then the window
  // goes before the App whose state it shows.
  void cleanup() {
    settle();
    window_.reset();
    app_.reset();
  }

  void opensOnTheWelcomeScreen() {
    // The title carries the version number, so a new version needs this string changed too.
    QCOMPARE(window_->windowTitle(), QString("Orvek Ziru 0.1.23"));
    QCOMPARE(window_->windowIcon().pixmap(64, 64).size(), QSize(64, 64));
    QCOMPARE(status(), QString("Ready."));
    auto* welcome = window_->findChild<orvek::desktop::ui::WelcomeView*>();
    QVERIFY(welcome && welcome->isVisible());
    QStringList texts;
    for (auto* label : welcome->findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("WELCOME TO ORVEK ZIRU"));
    QVERIFY(texts.contains("Build a dashboard that runs"));
    QVERIFY(texts.contains("Turn numbers into a report"));
    QVERIFY(find<QToolButton>("tab-editor")->isChecked());
    QCOMPARE(find<QToolButton>("theme")->text(), QString::fromUtf8("🌙"));
  }

  // The Ziru and Chat screens show one explorer: the Chat screen's starts
  // at 240, and a width dragged on either screen is the width on the other.
  void theExplorerWidthIsSharedByTheZiruAndChatScreens() {
    auto* ziru = window_->findChild<QSplitter*>("ziru-split");
    QVERIFY(ziru);
    // Kept so that the last check can tell a width really carried over from one that was there
    // from the start.
    const int ziru_first = ziru->sizes().at(0);
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    auto* chat = window_->findChild<QSplitter*>("chat-screen");
    QVERIFY(chat && chat->isVisible());
    QCOMPARE(chat->sizes().at(0), 240);

    // A drag of the explorer's edge, as a pointer does it.
    QSplitterHandle* edge = chat->handle(1);
    const QPoint from = edge->rect().center();
    const QPoint to = from + QPoint(70, 0);
    // Sends a mouse event straight to the splitter's handle. The global position is worked out
    // when the event is sent, from where the handle is then; a handle that has already followed an
    // earlier move therefore maps the same local point further to the right.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), QPointF(edge->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(edge, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(35, 0), Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    const int dragged = chat->sizes().at(0);
    // A bound and not an exact width: the explorer started at 240, so more than 280 shows that the
    // drag moved the edge by over 40 pixels, however the separate moves add up.
    QVERIFY2(dragged > 280, qPrintable(QString::number(dragged)));
    // The shared state must hold the dragged width, since that is what the other screen can take
    // it from.
    QCOMPARE(app_->layout.explorer_width, dragged);

    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    // Retried, because the Ziru screen has only just come back and may take up the new width in a
    // later layout pass.
    QTRY_COMPARE(ziru->sizes().at(0), dragged);
    QVERIFY(ziru->sizes().at(0) != ziru_first);
  }

  void switchesScreens() {
    QTest::mouseClick(find<QPushButton>("settings"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Settings);
    QVERIFY(shown("back"));
    // Away from the Ziru screen the buttons that lead to other screens give way to Back, so these
    // four must be hidden, not merely disabled.
    QVERIFY(!shown("settings") && !shown("chat") && !shown("motion") && !shown("new-project"));
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Ziru);
    QVERIFY(shown("chat") && !shown("back"));

    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Chat);
    QVERIFY(shown("composer"));
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QVERIFY(!shown("composer"));

    QTest::mouseClick(find<QToolButton>("theme"), Qt::LeftButton);
    // The window starts dark, with the moon on the button, so one click must turn dark mode off
    // and change the sign to the sun.
    QVERIFY(!app_->layout.dark_mode);
    QCOMPARE(find<QToolButton>("theme")->text(), QString::fromUtf8("☀"));

    QTest::mouseClick(find<QToolButton>("tab-output"), Qt::LeftButton);
    QCOMPARE(app_->layout.central_tab, CentralTab::Output);
    // Only the beginning is compared, so lines logged after the first do not matter.
    QVERIFY(find<QPlainTextEdit>("output")->toPlainText().startsWith("Open a project to browse its files."));
  }

  void opensAProjectFolderFromTheProjectField() {
    write_file(dir("other/src/main.cpp"), "int main() {}\n");
    write_file(dir("other/README.md"), "# other\n");
    auto* field = find<QLineEdit>("project-path");
    // keyClicks inserts at the cursor and replaces nothing, so text left in the field would run
    // together with the typed path.
    field->clear();
    QTest::keyClicks(field, dir("other"));
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    settle();
    QCOMPARE(app_->project.path, dir("other").toStdString());
    // The folder is read in the background, so the line is waited for. The count takes in files
    // and not folders: src/main.cpp and README.md make 2, and src adds nothing.
    QTRY_COMPARE_WITH_TIMEOUT(status(), QString::fromUtf8("Loaded other — 2 files."), 60000);
    // With the tree loaded the welcome screen offers the project's starters.
    auto* welcome = window_->findChild<orvek::desktop::ui::WelcomeView*>();
    QStringList texts;
    for (auto* label : welcome->findChildren<QLabel*>()) texts << label->text();
    QVERIFY(texts.contains("START HERE"));
    QVERIFY(texts.contains("Explain this codebase"));
  }

  void createsAProjectFromTheDialog() {
    QTest::mouseClick(find<QPushButton>("new-project"), Qt::LeftButton);
    auto* parent = find<QLineEdit>("new-project-parent");
    QTRY_VERIFY_WITH_TIMEOUT(parent->isVisible(), 60000);
    // The dialog offers the open project's path as the parent folder; it is cleared below so that
    // the new project goes elsewhere.
    QCOMPARE(parent->text(), dir("proj"));
    parent->clear();
    QTest::keyClicks(parent, dir("made"));
    // The slash would make the name a path of two parts, so creation must be refused.
    QTest::keyClicks(find<QLineEdit>("new-project-name"), "a/b");
    QTest::mouseClick(find<QPushButton>("new-project-create"), Qt::LeftButton);
    // Gathers the text of the error labels that can be seen. Comparing the whole list means that a
    // second error showing at the same time fails the test as well, and hidden labels with old
    // text do not count.
    const auto errors = [this] {
      QStringList shown;
      for (auto* label : window_->findChildren<QLabel*>("error")) {
        if (label->isVisible()) shown << label->text();
      }
      return shown;
    };
    QTRY_COMPARE_WITH_TIMEOUT(errors(),
                              QStringList{"Could not create project: project name contains a path separator or reserved character"},
                              60000);
    // After a refusal the dialog stays open, so the user can correct the name; the test goes on in
    // the same dialog with a good one.
    QVERIFY(parent->isVisible());

    auto* name = find<QLineEdit>("new-project-name");
    name->clear();
    QTest::keyClicks(name, "demo");
    QTest::mouseClick(find<QPushButton>("new-project-create"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!parent->isVisible(), 60000);
    QCOMPARE(status(), "Created " + dir("made/demo") + " (git initialized).");
    QVERIFY(QFile::exists(dir("made/demo/README.md")));
    settle();
  }

  // Ctrl+P, a few letters and Enter typed in one burst, before the window
  // system has moved the keyboard to the finder (nothing runs between the
  // keys, as on a busy machine): the letters are the finder's, not the
  // editor's or the message box's, and Enter opens what they match, not the
  // first file listed.
  void keysTypedRightAfterCtrlPGoToTheFinder() {
    write_file(dir("proj/src/alpha.cpp"), "alpha\n");
    write_file(dir("proj/docs/beta.md"), "beta\n");
    write_file(dir("proj/lib/gamma.rs"), "gamma\n");
    // Also matches "kappa". It is in the list from the start, so in the last part of this test a
    // finder that used the old list would open this file instead of the new kappa.rs.
    write_file(dir("proj/docs/kappa_notes_old.md"), "old\n");
    find<QPushButton>("load")->click();
    settle();
    // Runs once from the code editor and once from the message box, the two places where stray
    // letters would do harm: one would change a file, the other would leave text in, or send, a
    // message.
    for (const char* origin_name : {"code-editor", "composer-side"}) {
      orvek::desktop::open_file_in_editor(*app_, dir("proj/src/alpha.cpp").toStdString());
      settle();
      window_->show_state();
      auto* origin = find<QWidget>(origin_name);
      window_->activateWindow();
      origin->setFocus();
      // The focus has to be on the starting widget before Ctrl+P, or the test would not show that
      // the keys are taken away from it.
      QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), origin, 60000);
      QTest::keyClick(origin, Qt::Key_P, Qt::ControlModifier);
      // Sent to the old widget on purpose, as happens when keys arrive before the focus has moved.
      // Of the files written here only lib/gamma.rs contains "gam".
      QTest::keyClicks(origin, "gam");
      QTest::keyClick(origin, Qt::Key_Return);
      // Checked without waiting: the file list is already loaded, so Return must open the match
      // and close the finder at once.
      QVERIFY2(!app_->project.finder_open, origin_name);
      QCOMPARE(QString::fromStdString(app_->editor.current_file->string()), dir("proj/lib/gamma.rs"));
      // Nothing of it went into the message box, was sent, or was typed
      // into the file that was open.
      QCOMPARE(find<QPlainTextEdit>("composer-side")->toPlainText(), QString());
      QVERIFY(app_->conversation.composer_text.empty());
      QVERIFY(app_->conversation.transcript.empty());
      // gamma.rs is the current file by now, so alpha.cpp is brought back to look at its buffer.
      // It must still be just "alpha" and a line end, with no "gam" typed into it.
      orvek::desktop::open_file_in_editor(*app_, dir("proj/src/alpha.cpp").toStdString());
      settle();
      QCOMPARE(app_->editor.buffer.str(), std::string("alpha\n"));
    }

    // A file made since the list was walked, typed while the next walk is
    // on its way: Enter waits for the list and opens that file, not the
    // best row of the list as it was.
    write_file(dir("proj/kappa.rs"), "kappa\n");
    // Starts a new walk with no settle after it, so the keys below arrive while the finder still
    // has the list from before kappa.rs was made.
    orvek::desktop::start_project_files_walk(*app_, "");
    auto* editor = find<QWidget>("code-editor");
    editor->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), editor, 60000);
    QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier);
    QTest::keyClicks(editor, "kappa");
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    // Unlike in the loop above, the finder may stay open for a while after Return, until the new
    // list has come in, so its closing is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!app_->project.finder_open, 60000);
    QCOMPARE(QString::fromStdString(app_->editor.current_file->string()), dir("proj/kappa.rs"));
  }

  void shortcutsReachTheState() {
    write_file(dir("proj/src/alpha.cpp"), "alpha\n");
    write_file(dir("proj/docs/beta.md"), "beta\n");
    find<QPushButton>("load")->click();
    settle();

    // The first press hides the explorer and the second brings it back; the button in the window
    // must follow the state, not only the state the key.
    key(Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!app_->layout.explorer_open);
    QVERIFY(!find<QToolButton>("toggle-explorer")->isChecked());
    key(Qt::Key_B, Qt::ControlModifier);
    QVERIFY(app_->layout.explorer_open);
    // Pressed twice, so the chat beside the editor ends as it began and the steps below run in the
    // usual layout.
    key(Qt::Key_J, Qt::ControlModifier);
    QVERIFY(!app_->layout.chat_beside_editor);
    key(Qt::Key_J, Qt::ControlModifier);

    key(Qt::Key_P, Qt::ControlModifier);
    QVERIFY(app_->project.finder_open);
    auto* query = find<QLineEdit>("finder-query");
    QTRY_VERIFY_WITH_TIMEOUT(query->isVisible(), 60000);
    query->setFocus();
    QTest::keyClicks(query, "alp");
    QTest::keyClick(query, Qt::Key_Return);
    QVERIFY(!app_->project.finder_open);
    QVERIFY(!query->isVisible());
    QCOMPARE(QString::fromStdString(app_->editor.current_file->string()), dir("proj/src/alpha.cpp"));
    // The status bar gives the path relative to the project, while current_file, checked just
    // above, holds the full path.
    QCOMPARE(find<QLabel>("status-file")->text(), QString("src/alpha.cpp"));
    QCOMPARE(find<QPlainTextEdit>("code-editor")->toPlainText(), QString("alpha\n"));

    // The finder's field had the focus and is now hidden, so the focus goes back to the window
    // before key() looks for a target.
    window_->setFocus();
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(app_->project.file_dialog, FileDialogKind::NewFile);
    QTRY_VERIFY_WITH_TIMEOUT(find<QLineEdit>("file-dialog-name")->isVisible(), 60000);
    QCOMPARE(find<QLineEdit>("file-dialog-name")->window()->windowTitle(), QString("New file"));
    QTest::keyClick(find<QLineEdit>("file-dialog-name"), Qt::Key_Escape);
    // Esc has to reset the state as well as close the dialog. If the state still said NewFile, the
    // next show_state would have reason to open the dialog again.
    QCOMPARE(app_->project.file_dialog, FileDialogKind::Closed);
    // The name field sits in a window of its own, which took the activation; without this the next
    // shortcut could go to the closed dialog instead of the main window.
    window_->activateWindow();
    window_->setFocus();
    key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(app_->project.file_dialog, FileDialogKind::NewFolder);
    // New file and New folder use a name field with the same object name, so the title is what
    // tells the two dialogs apart.
    QTRY_COMPARE_WITH_TIMEOUT(find<QLineEdit>("file-dialog-name")->window()->windowTitle(), QString("New folder"), 60000);
    QTest::keyClick(find<QLineEdit>("file-dialog-name"), Qt::Key_Escape);

    window_->activateWindow();
    window_->setFocus();
    key(Qt::Key_W, Qt::ControlModifier);
    // alpha.cpp was the only file opened, so closing it leaves no current file and nothing for the
    // status bar to name.
    QVERIFY(!app_->editor.current_file);
    QVERIFY(!shown("status-file"));
  }

  void diffTabOffersGitInitThenReviews() {
    // A bare folder without a repository, which is the case in which the Diff tab offers to run
    // git init.
    QDir().mkpath(dir("review"));
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, dir("review"));
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    settle();
    QTest::mouseClick(find<QToolButton>("tab-diff"), Qt::LeftButton);
    QCOMPARE(app_->layout.central_tab, CentralTab::Diff);
    settle();
    auto* init = find<QPushButton>("review-git-init");
    QVERIFY(init->isVisible());
    QTest::mouseClick(init, Qt::LeftButton);
    // git runs off the window's thread; the page says so meanwhile.
    QVERIFY(!init->isEnabled());
    // Waits for git init and the reading of the new repository that follows; the page is checked
    // only after both are done.
    settle();
    QVERIFY(!init->isVisible());
    QVERIFY(shown("review-summary"));
    QVERIFY(shown("review-keep"));
    QStringList lines;
    // Reads the whole window's visible labels, because the two messages looked for below have no
    // object name used here.
    for (auto* label : window_->findChildren<QLabel*>()) {
      if (label->isVisible()) lines << label->text();
    }
    QVERIFY(lines.contains("Initialized a git repository."));
    QVERIFY(lines.contains(QString::fromUtf8("No changes since the last commit — nothing to review.")));
    // Without a commit there is nothing to revert to.
    QVERIFY(!shown("review-revert"));
    // Keep is shown, since the folder is now a repository, but it stays disabled while there are
    // no changes to keep.
    QVERIFY(!find<QPushButton>("review-keep")->isEnabled());
  }

  void returnNeverConfirmsThrowingWorkAway() {
    // Delete, Revert all and Restore open on Cancel: Return and Esc keep the
    // work; only a click (or a Tab to the button and Space) confirms.
    write_file(dir("proj/keep.txt"), "precious");
    // One dialog that asks before work is lost. The title is also the dialog's object name, which
    // find uses below. The function open sets the state that makes the dialog appear, and
    // still_open reads the same state to see whether the key has closed it.
    struct Case {
      const char* title;
      std::function<void()> open;
      std::function<bool()> still_open;
    };
    const std::string target = dir("proj/keep.txt").toStdString();
    const Case cases[] = {
        {"Delete", [&] { app_->project.delete_target = target; }, [&] { return app_->project.delete_target.has_value(); }},
        {"Revert all changes", [&] { app_->review.revert_confirm_open = true; }, [&] { return app_->review.revert_confirm_open; }},
        {"Restore checkpoint", [&] { app_->review.restore_target = "0123abc"; }, [&] { return app_->review.restore_target.has_value(); }},
    };
    for (const Case& c : cases) {
      // Both Return keys and Esc are tried on each of the three dialogs, nine rounds in all, and
      // the dialog is opened afresh for each round.
      for (int k : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        window_->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), 60000);
        c.open();
        // The state was set directly and not through a button, so the window has to be told to
        // draw it before the dialog exists to be found.
        window_->show_state();
        auto* dialog = find<QDialog>(c.title);
        QVERIFY(dialog->isVisible());
        dialog->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), 60000);
        // In a Qt dialog Return presses the default button, and an autoDefault button becomes the
        // default when it gets the focus. So Cancel must have one of these marks and the other
        // buttons neither, or Return could confirm.
        for (auto* b : dialog->findChildren<QPushButton*>()) {
          QCOMPARE(b->isDefault() || b->autoDefault(), b->text() == "Cancel");
        }
        QCOMPARE(QApplication::focusWidget()->property("text").toString(), QString("Cancel"));
        // Qt::Key_Enter is the keypad's key, so it is sent with the keypad modifier as a real
        // keyboard would send it.
        key(k, k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // A closed dialog is not enough: the request in the state must be gone too, and the file
        // must still be on disk.
        QVERIFY2(!c.still_open(), c.title);
        QVERIFY(!dialog->isVisible());
        QVERIFY(std::filesystem::exists(target));
      }
    }
    // A click on Delete still deletes.
    app_->project.delete_target = target;
    window_->show_state();
    for (auto* b : find<QDialog>("Delete")->findChildren<QPushButton*>()) {
      // The button is picked by its text, because the dialog also holds Cancel. The file's removal
      // is waited for below, as it need not happen within the click.
      if (b->text() == "Delete") QTest::mouseClick(b, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(target), 60000);
  }

  // Goes through three window sizes, two looks and twelve states, 72 views in all, and measures
  // each visible control in each. Failures are gathered and printed together at the end, so one
  // run names all the controls that need work.
  void everyControlStaysWholeFromTheSmallestSizeUp() {
    // A control is shown whole when no widget it sits in cuts it. Inside
    // content that scrolls up and down it need only be whole across, and the
    // scrolling area itself must be shown whole.
    auto in_window = [&](QWidget* w) { return QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size()); };
    // Finds the nearest scrolling area whose content holds the widget. The parent must be that
    // area's viewport, as the scroll bars also belong to the area but do not scroll with the
    // content. An area with its vertical bar switched off is passed over, because a user has no
    // bar there to bring hidden parts into view.
    auto scroller_of = [](QWidget* w) -> QAbstractScrollArea* {
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
        if (area && area->viewport() == p && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return area;
      }
      return nullptr;
    };
    // Narrows the widget's rectangle by each parent below up_to and returns what is left. up_to
    // itself is not applied, so callers that pass the window also check against the window's rect.
    auto cut_by_parents = [&](QWidget* w, QWidget* up_to) {
      QRect clip = in_window(w);
      for (QWidget* p = w->parentWidget(); p && p != up_to; p = p->parentWidget()) clip = clip.intersected(in_window(p));
      return clip;
    };
    // The same walk, but it narrows only left and right. A control from 10 to 200 inside a parent
    // from 0 to 150 comes back as 10 to 150, which differs from its own rectangle; one that merely
    // reaches below the parent comes back unchanged.
    auto cut_across = [&](QWidget* w, QWidget* up_to) {
      QRect clip = in_window(w);
      for (QWidget* p = w->parentWidget(); p && p != up_to; p = p->parentWidget()) {
        const QRect pr = in_window(p);
        clip.setLeft(std::max(clip.left(), pr.left()));
        clip.setRight(std::min(clip.right(), pr.right()));
      }
      return clip;
    };
    auto is_control = [](QWidget* w) {
      return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
             qobject_cast<QPlainTextEdit*>(w);
    };
    // A named view and the function that sets the App's state for it; the name goes into the
    // failure messages and also picks the waits further down.
    struct State {
      const char* name;
      std::function<void()> set;
    };
    // The order is part of the test, since each entry sets only what it adds and keeps what
    // earlier ones left. "paused beside the editor" takes its paused run from the entry before it
    // and its hidden welcome page from "editor", and "welcome" must come first, before that page
    // is dismissed.
    const State states[] = {
        {"welcome", [&] { app_->layout.screen = Screen::Ziru; }},
        {"editor", [&] {
           app_->layout.screen = Screen::Ziru;
           app_->layout.welcome_dismissed = true;
         }},
        {"chat", [&] { app_->layout.screen = Screen::Chat; }},
        {"paused agent run", [&] {
           app_->layout.screen = Screen::Chat;
           app_->conversation.agent_mode = true;
           app_->conversation.paused = true;
         }},
        {"paused beside the editor", [&] { app_->layout.screen = Screen::Ziru; }},
        {"work", [&] { app_->layout.screen = Screen::Work; }},
        {"motion", [&] {
           // Points at the plain project, which should have no video, so the screen offers a new
           // one; the next entry switches to the folder with the saved video.
           app_->project.opened = app_->project.path = dir("proj").toStdString();
           app_->layout.screen = Screen::Motion;
         }},
        {"motion with a video and its actions", [&] {
           app_->project.opened = app_->project.path = dir("video").toStdString();
           app_->layout.screen = Screen::Motion;
         }},
        {"workflows", [&] { app_->layout.screen = Screen::Workflows; }},
        {"settings", [&] { app_->layout.screen = Screen::Settings; }},
        {"settings with providers", [&] {
           app_->layout.screen = Screen::Settings;
           app_->conversation.settings.providers["openai"] = *orvek::config::provider_preset("openai");
           app_->conversation.settings.providers["orvek"] = *orvek::config::provider_preset("orvek");
           app_->conversation.settings.active_provider = "openai";
           app_->account.email_form_open = true;
         }},
        {"usage", [&] {
           app_->layout.screen = Screen::Usage;
           app_->usage.records = {{1, "p", "claude-sonnet-5", 1000, 10, 0, 0, 0.5}, {2, "p", "orvek-core", 5, 5, 0, 0, 0}};
         }},
    };
    // The chat holds the widest things a run leaves: a long status line, a
    // command's output under its summary, a reply with code and a table, and
    // the run's notice. None may push the reply buttons out of a narrow column.
    app_->conversation.transcript = {
        {"user", "Write a greeting module in Python, test it and run it once"},
        {"assistant", "▶ Running: python3 -m pytest -q tests/test_greeting_module.py tests/test_output.py"},
        {"assistant", "exit code: 1\n--- stdout ---\ntests/test_greeting_module.py::test_greets_the_whole_world_by_name FAILED\n"
                      "1 failed, 12 passed in 0.31s"},
        {"assistant", "## Done\n\nI wrote **greet.py** with a small `greet()` function and ran it once.\n\n"
                      "```python\ndef greet(name: str) -> str:\n    return f\"Hello, {name}!\"\n```\n\n"
                      "| File | Lines |\n|---|---|\n| greet.py | 7 |"},
    };
    app_->conversation.last_run_summary = orvek::desktop::conversation::RunSummary{
        .files = 12, .lines = 12345, .cost = 1.2345, .seconds = 754, .finished = true};
    // Saved to disk before the loop, because the Motion screen reads the project from its folder.
    // It has a title and two scenes, 3.5 seconds together, so the actions for a video have
    // something to act on.
    orvek::motion::MotionProject video;
    video.project.title = "The Missing Stock";
    video.scenes.resize(2);
    video.scenes[0].id = "intro";
    video.scenes[0].duration = 1.5f;
    video.scenes[0].narration = "Stock went missing from the warehouse on a quiet night.";
    video.scenes[1].id = "end";
    video.scenes[1].duration = 2;
    QVERIFY(orvek::motion::save_motion_project(dir("video").toStdString(), video).ok());
    QStringList problems;
    // Notes a problem once, however often the same text comes up, and lets the loop go on.
    auto check = [&](bool ok, const QString& problem) {
      if (!ok && !problems.contains(problem)) problems << problem;
    };
    for (const QSize size : {QSize(760, 460), QSize(1180, 800), QSize(1600, 1000)}) {
      for (bool dark : {true, false}) {
        app_->layout.dark_mode = dark;
        // Set again for each look, and compared after each state: Qt will not make a window
        // smaller than its contents' minimum, so a state that needs more than 760x460 fails at
        // that comparison.
        window_->resize(size);
        for (const State& state : states) {
          state.set();
          window_->show_state();
          QTRY_COMPARE_WITH_TIMEOUT(window_->size(), size, 60000);
          // Layout requests are posted events, and handling one can post another for the widgets
          // inside, so a few rounds are run before anything is measured.
          for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
          // The Work folder and the video project are read off the window's thread.
          if (QString(state.name) == "work") {
            QTRY_VERIFY_WITH_TIMEOUT(
                find<QWidget>("work-message")->isVisible() || find<QWidget>("work-entries")->isVisible(), 60000);
          }
          if (QString(state.name) == "motion") QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("new-video")->isVisible(), 60000);
          if (QString(state.name).startsWith("motion with a video")) {
            // The actions are there to be checked, not left out.
            for (const char* action : {"motion-preview", "motion-verify", "motion-export", "motion-folder"}) {
              QTRY_VERIFY2_WITH_TIMEOUT(find<QWidget>(action)->isVisible(), action, 60000);
            }
          }
          const QString where = QString("%1x%2 %3 %4").arg(size.width()).arg(size.height()).arg(state.name).arg(dark ? "dark" : "light");
          // The controls already measured in this view, with the part of each that can be seen. It
          // starts empty for each state, since controls from different views cannot cover each
          // other.
          std::vector<std::pair<QWidget*, QRect>> controls;
          for (QWidget* w : window_->findChildren<QWidget*>()) {
            // Dialogs and menus are children of the window in Qt's object tree but are windows of
            // their own, so they are left out here, as are controls that are hidden in this state.
            if (!is_control(w) || w->window() != window_.get() || !w->isVisibleTo(window_.get())) continue;
            bool nested = false;
            // A control inside another one, such as a button within an input field, is part of the
            // outer one. Measured separately, it would be reported as overlapping the control it
            // belongs to.
            for (QWidget* p = w->parentWidget(); p && p != window_.get(); p = p->parentWidget()) nested = nested || is_control(p);
            if (nested) continue;
            const QRect r = in_window(w);
            const QString what = where + ": " + w->metaObject()->className() + " \"" + w->objectName() + "\" " +
                                 w->property("text").toString();
            QRect seen;
            // Inside scrolling content only the sides must be whole. The viewport's parent is the
            // area itself, so the walk includes the viewport and stops before the area; the area
            // is then checked on its own, from its parents up to the window.
            if (QAbstractScrollArea* area = scroller_of(w)) {
              const QRect across = cut_across(w, area->viewport()->parentWidget());
              check(across.left() == r.left() && across.right() == r.right(), what + " is cut at a side");
              const QRect frame = cut_by_parents(area, window_.get());
              check(frame == in_window(area) && window_->rect().contains(frame),
                    what + " scrolls in a view that is cut off");
              // Cuts off the part scrolled out of view above or below. A control wholly outside
              // the viewport is left with an empty rectangle and is skipped for the overlap check.
              seen = across.intersected(in_window(area->viewport()));
            } else {
              // Outside scrolling content nothing can bring a hidden part into view, so the
              // control must be whole in both directions.
              seen = cut_by_parents(w, window_.get());
              check(seen == r && window_->rect().contains(r), what + " is cut off");
            }
            // The size hint is the room a button needs for its text and icon; below it the label
            // would be clipped even though the button's frame is whole. Text fields and combo
            // boxes are not held to this.
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
              check(b->width() >= b->sizeHint().width() && b->height() >= b->sizeHint().height(),
                    what + QString(" is squeezed to %1x%2 from %3x%4")
                               .arg(b->width()).arg(b->height())
                               .arg(b->sizeHint().width()).arg(b->sizeHint().height()));
            }
            if (seen.isEmpty()) continue;
            // Compares only with the controls before this one, so each pair is looked at once. The
            // visible parts are used, because two controls may share a place when one of them is
            // scrolled away.
            for (const auto& [other, other_seen] : controls) {
              check(!seen.intersects(other_seen), what + " overlaps " + other->metaObject()->className() + " \"" +
                                                      other->objectName() + "\" " + other->property("text").toString());
            }
            controls.emplace_back(w, seen);
          }
        }
        // Undoes what the states above built up, so the next look or size starts again at
        // "welcome" with no paused run, no providers and the plain project. A new state that sets
        // something else should be undone here too.
        app_->conversation.paused = false;
        app_->conversation.agent_mode = false;
        app_->layout.welcome_dismissed = false;
        app_->conversation.settings.providers.clear();
        app_->conversation.settings.active_provider.reset();
        app_->account.email_form_open = false;
        app_->usage.records.clear();
        app_->project.opened = app_->project.path = dir("proj").toStdString();
      }
    }
    // Printed one by one before the check below, whose own message gives only their number.
    for (const QString& problem : problems) qWarning("%s", qPrintable(problem));
    QVERIFY2(problems.isEmpty(), qPrintable(QString("%1 controls are cut, squeezed or covered").arg(problems.size())));
  }

  void checkBoxesStandOutInBothThemes() {
    // The box of an unticked check box must show against the panel behind
    // it: some of its pixels differ clearly in brightness from the panel.
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    for (bool dark : {true, false}) {
      app_->layout.dark_mode = dark;
      window_->show_state();
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      for (const char* name : {"agent-mode", "include-context"}) {
        QWidget* box = nullptr;
        // More than one check box can have this name, because the chat appears both on its own
        // screen and beside the editor; the one that is visible now is measured.
        for (auto* cb : window_->findChildren<QCheckBox*>(name)) {
          if (cb->isVisible()) box = cb;
        }
        QVERIFY(box);
        QStyleOptionButton option;
        option.initFrom(box);
        // Asks the style where it draws the box itself, without the label. Otherwise the text's
        // pixels would supply the contrast and an invisible box would pass.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QPoint at = box->mapTo(window_.get(), indicator.topLeft());
        // Takes three more pixels to the left of the box. Columns 0 to 2 of the picture are then
        // the panel behind it, and the box starts at column 3, where the loop below starts.
        const QImage shot = window_->grab(QRect(at - QPoint(3, 0), indicator.size() + QSize(3, 0))).toImage();
        const int panel = qGray(shot.pixel(0, shot.height() / 2));
        int contrast = 0;
        for (int y = 0; y < shot.height(); ++y) {
          // Keeps the largest difference in grey, on a scale of 0 to 255. With a panel at 30, a
          // border pixel at 80 gives 50 and passes the limit of 40, while a border at 60 gives 30
          // and fails. One clear pixel is enough.
          for (int x = 3; x < shot.width(); ++x) contrast = std::max(contrast, std::abs(qGray(shot.pixel(x, y)) - panel));
        }
        QVERIFY2(contrast >= 40, qPrintable(QString("%1 in the %2 look: contrast %3").arg(name, dark ? "dark" : "light").arg(contrast)));
      }
    }
  }

  void thePlanShowsItsGoalProgressAndEachStepsState() {
    using orvek::protocol::PlanStatus;
    app_->layout.screen = Screen::Chat;
    // Has one step in each of the three states, so the marks, the title fonts and the progress
    // value can all be checked on a single plan.
    app_->conversation.plan = orvek::protocol::Plan{
        .goal = "Make hello",
        .steps = {{"Write hello.py", PlanStatus::Done}, {"Run it", PlanStatus::Active}, {"Explain", PlanStatus::Todo}}};
    window_->show_state();
    auto* view = window_->findChild<orvek::desktop::ui::ChatScreen*>("chat-screen")->files();
    QVERIFY(view->isVisible());
    auto* goal = view->findChild<QLabel*>("plan-goal");
    QVERIFY(goal->isVisible());
    QCOMPARE(goal->text(), QString("Make hello"));
    QVERIFY(goal->font().italic());

    // The bar's value is what assistive technology reads: one of three done.
    auto* bar = view->findChild<QProgressBar*>("plan-progress");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->height(), 6);
    QVERIFY(!bar->isTextVisible());
    QAccessibleValueInterface* value = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    QVERIFY(value);
    // Only finished steps count: with one done, one active and one to do the bar stands at 1 of 3,
    // and the active step adds nothing.
    QCOMPARE(value->currentValue().toInt(), 1);
    QCOMPARE(value->maximumValue().toInt(), 3);

    // The lists follow the order of the steps, and the checks below pair a mark with its title by
    // index.
    auto marks = view->findChildren<QLabel*>("plan-step-mark");
    auto titles = view->findChildren<QLabel*>("plan-step-title");
    QCOMPARE(titles.size(), 3);
    QStringList mark_texts;
    for (auto* m : marks) mark_texts << m->text();
    QCOMPARE(mark_texts, (QStringList{QString::fromUtf8("☑"), QString::fromUtf8("▶"), QString::fromUtf8("☐")}));
    // Done: struck through and weak; active: strong; to do: ordinary.
    QCOMPARE(titles[0]->text(), QString("Write hello.py"));
    QVERIFY(titles[0]->font().strikeOut());
    QVERIFY(!titles[0]->font().bold());
    QVERIFY(!titles[1]->font().strikeOut());
    QVERIFY(titles[1]->font().bold());
    QVERIFY(!titles[2]->font().strikeOut() && !titles[2]->font().bold());
    // A done title must also differ in colour from one still to do, not only by the line through
    // it.
    QVERIFY(titles[0]->styleSheet() != titles[2]->styleSheet());
    QVERIFY2(titles[1]->styleSheet().contains("220,141,31"), qPrintable(titles[1]->styleSheet()));
    QVERIFY2(marks[0]->styleSheet().contains("90,190,110"), qPrintable(marks[0]->styleSheet()));
    // The active mark pulses with no input at all.
    const QString first = marks[1]->styleSheet();
    // Nothing calls show_state here, so the style can change only through the view's own timer
    // while the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(marks[1]->styleSheet() != first, 60000);

    // A blank goal has no line; all done fills the bar and nothing pulses.
    app_->conversation.plan = orvek::protocol::Plan{
        .goal = "   ", .steps = {{"Write hello.py", PlanStatus::Done}, {"Run it", PlanStatus::Done}}};
    window_->show_state();
    // The goal label and the bar's interface were fetched for the first plan and are read again
    // here, so the view has to keep those widgets when the plan changes and only update them.
    QVERIFY(!goal->isVisible());
    QCOMPARE(value->currentValue().toInt(), 2);
    QCOMPARE(value->maximumValue().toInt(), 2);
    // Fetched again, because the new plan has two steps instead of three and the labels from
    // before may no longer exist.
    titles = view->findChildren<QLabel*>("plan-step-title");
    QCOMPARE(titles.size(), 2);
    for (auto* t : titles) QVERIFY(t->font().strikeOut());
    marks = view->findChildren<QLabel*>("plan-step-mark");
    const QString settled = marks[1]->styleSheet();
    // Runs the event loop for a while, so a pulse still going would have time to change the style;
    // an unchanged style shows that it has stopped.
    QTest::qWait(300);
    QCOMPARE(marks[1]->styleSheet(), settled);
  }

  void pageTabsAndTheRecentMenuAreInTheAccessibilityTree() {
    app_->layout.screen = Screen::Ziru;
    window_->show_state();
    // The five pages are page tabs; the one shown is selected.
    const std::pair<const char*, const char*> tabs[] = {
        {"tab-editor", "Editor"}, {"tab-output", "Output"}, {"tab-diff", "Diff"}, {"tab-run", "▶ Run"}, {"tab-problems", "⚠ Problems"}};
    for (const auto& [object, name] : tabs) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find<QToolButton>(object));
      QCOMPARE(a->role(), QAccessible::PageTab);
      QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(name));
      QCOMPARE(a->state().selected, QString(object) == "tab-editor");
      // The buttons are checkable inside Qt, but a page tab should be announced as selected or
      // not, and not as a switch that can be ticked as well.
      QVERIFY(!a->state().checkable);
    }
    QAccessibleInterface* output = QAccessible::queryAccessibleInterface(find<QToolButton>("tab-output"));
    // Presses the tab the way assistive technology does, without a mouse event, and the page must
    // change just the same.
    output->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(app_->layout.central_tab, CentralTab::Output);
    QVERIFY(output->state().selected);
    // The panel switches stay toggles.
    QVERIFY(QAccessible::queryAccessibleInterface(find<QToolButton>("toggle-explorer"))->role() != QAccessible::PageTab);

    // The Recent menu is found under its button while it is open, and only then.
    app_->conversation.settings.recent_projects = {dir("proj").toStdString()};
    auto* recent = find<QPushButton>("recent");
    QMenu* menu = recent->menu();
    QVERIFY(menu);
    // While the menu is closed it must not be in the tree, or a screen reader would offer items
    // that are not on the screen.
    QVERIFY(!reachable(menu));
    bool found = false, under_button = false, lists_project = false;
    // Clicking a button that has a menu does not return until the menu closes. The checks
    // therefore run from a timer inside the menu's own event loop, which also closes the menu so
    // that the click below can return. They leave their results in variables that are verified
    // afterwards, because a failed check inside the lambda would leave only the lambda.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
      found = reachable(menu);
      QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu);
      QAccessibleInterface* button = QAccessible::queryAccessibleInterface(recent);
      // Checks the link in both directions a reader uses: the button lists the menu as a child,
      // the child at that index is this very menu, and the button says it is expanded.
      under_button = button->indexOfChild(m) >= 0 && button->child(button->indexOfChild(m))->object() == menu &&
                     button->state().expanded;
      for (int i = 0; i < m->childCount(); ++i) lists_project |= m->child(i)->text(QAccessible::Name) == dir("proj");
      menu->close();
    });
    QTest::mouseClick(recent, Qt::LeftButton);
    QVERIFY(found);
    QVERIFY(under_button);
    QVERIFY(lists_project);
    // Closing may take a moment, and only then must the menu have left the tree again.
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 60000);
    QVERIFY(!reachable(menu));
  }

  void iconButtonsAreNamedByWhatTheyDo() {
    app_->layout.screen = Screen::Chat;
    app_->conversation.transcript = {
        {"user", "make hello"}, {"assistant", "Done."}, {"user", "and a test"}, {"assistant", "Added."}};
    window_->show_state();
    auto* transcript = window_->findChild<orvek::desktop::ui::ChatScreen*>("chat-screen")->transcript();
    // The two user messages have three buttons each and the two replies two each, 2 x 3 + 2 x 2 =
    // 10, so a smaller number means that the transcript is still being built.
    QTRY_VERIFY_WITH_TIMEOUT(transcript->findChildren<QToolButton*>().size() >= 10, 60000);
    QStringList names;
    for (auto* b : transcript->findChildren<QToolButton*>()) {
      const QString name = accessible_name(b);
      // No button goes by its sign alone.
      QVERIFY2(name.size() > 2, qPrintable(b->text() + " is named " + name));
      names << name;
      // The button still shows its sign to the eye; only the name that is read aloud is spelled
      // out in words.
      if (b->toolTip().startsWith("Copy")) QCOMPARE(b->text(), QString::fromUtf8("⧉"));
    }
    // Each message's buttons say which message they act on.
    for (const char* expected : {"Copy message 1", "Edit message 1", "Send message 1 again", "Copy message 2",
                                 "Read message 2 aloud", "Copy message 3", "Edit message 3", "Send message 3 again",
                                 "Copy message 4", "Read message 4 aloud"}) {
      QVERIFY2(names.contains(expected), qPrintable(names.join(" | ")));
    }
    // A set drops repeated names, so equal sizes mean that no two buttons in the transcript are
    // called the same.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Their tooltips still say what they do.
    QStringList tips;
    for (auto* b : transcript->findChildren<QToolButton*>()) tips << b->toolTip();
    for (const char* expected : {"Copy", "Put it back in the box to edit", "Send this again", "Copy this reply", "Read this aloud"}) {
      QVERIFY2(tips.contains(expected), qPrintable(tips.join(" | ")));
    }
  }

  // What assistive technology reads for the conversation's texts, the
  // created files and the Recent menu's empty item: a name for each, and
  // the explorer keeps a usable width beside the Run tab in a small window.
  void conversationTextsAndListsHaveNames() {
    app_->layout.screen = Screen::Chat;
    app_->conversation.transcript = {{"user", "make hello"}, {"assistant", "Done **well**."}, {"assistant", "More."}};
    app_->conversation.created_files = {{"hello.py", "print('hi')\n"}, {"test_hello.py", "assert True\n"}};
    app_->conversation.selected_created_file = 1;
    window_->show_state();
    auto* screen = window_->findChild<orvek::desktop::ui::ChatScreen*>("chat-screen");
    QStringList replies;
    for (auto* text : screen->transcript()->findChildren<QWidget*>("reply-text")) replies << accessible_name(text);
    // Messages are numbered from 1 over the whole conversation, not per speaker: the user's is 1,
    // so the two replies are 2 and 3.
    QCOMPARE(replies, (QStringList{"Message 2", "Message 3"}));
    const struct {
      const char* object;
      const char* name;
    } named[] = {{"created-list", "Files created"}, {"created-preview", "Preview of test_hello.py"}};
    // The preview's name follows the selection: index 1 is the second created file, test_hello.py.
    // Both widgets must also be reachable from the window, since a name on a widget outside the
    // tree would not be read.
    for (const auto& [object, name] : named) {
      auto* w = screen->files()->findChild<QWidget*>(object);
      QVERIFY2(w && w->isVisible(), object);
      QCOMPARE(accessible_name(w), QString(name));
      QVERIFY(reachable(w));
    }

    // The Recent menu with nothing in it names its one item.
    app_->layout.screen = Screen::Ziru;
    app_->conversation.settings.recent_projects.clear();
    window_->show_state();
    auto* recent = find<QPushButton>("recent");
    QMenu* menu = recent->menu();
    QStringList items;
    // Runs inside the menu's event loop, as the click below returns only once the menu is closed;
    // the item names are collected here and compared after that.
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 60000);
      QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu);
      for (int i = 0; i < m->childCount(); ++i) items << m->child(i)->text(QAccessible::Name);
      menu->close();
    });
    QTest::mouseClick(recent, Qt::LeftButton);
    QCOMPARE(items, QStringList{"(none yet)"});

    // The Run tab in a small window leaves the explorer room for its names.
    app_->layout.welcome_dismissed = true;
    app_->layout.central_tab = CentralTab::Run;
    for (const QSize size : {QSize(900, 600), QSize(760, 460)}) {
      window_->resize(size);
      QTRY_COMPARE_WITH_TIMEOUT(window_->size(), size, 60000);
      window_->show_state();
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      auto* explorer = window_->findChild<QSplitter*>("ziru-split")->widget(0);
      // The Run tab's contents compete with the explorer for the width, so the explorer is
      // measured at both sizes and must not fall below 150 pixels.
      QVERIFY2(explorer->width() >= 150, qPrintable(QString("%1 wide at %2x%3").arg(explorer->width()).arg(size.width()).arg(size.height())));
      for (const char* name : {"run-start", "run-refresh", "run-open-browser"}) {
        auto* b = find<QPushButton>(name);
        // Width won for the explorer must not push the Run tab's buttons over the window's edge.
        QVERIFY2(b->isVisible() && window_->rect().contains(in_window(b)), name);
      }
    }
  }

  void diffActionsStayWholeInASmallWindow() {
    app_->layout.screen = Screen::Ziru;
    app_->layout.welcome_dismissed = true;
    app_->layout.central_tab = CentralTab::Diff;
    orvek::agent::UncommittedChanges changes;
    changes.is_repo = true;
    changes.has_head = true;
    changes.summary = "2 files changed";
    changes.status_lines = {" M src/main.cpp", "?? notes.txt"};
    changes.files = {"src/main.cpp", "notes.txt"};
    // Put straight into the state, so the page has changes and checkpoints to draw without a
    // repository behind them.
    app_->review.diff_cache = changes;
    app_->review.checkpoints = {{"abc1234", "Orvek Ziru checkpoint: before making hello", "2 minutes ago"},
                                {"def5678", "Orvek Ziru checkpoint: before the tests", "1 hour ago"}};
    for (const QSize size : {QSize(760, 460), QSize(900, 600)}) {
      window_->resize(size);
      window_->show_state();
      QTRY_COMPARE_WITH_TIMEOUT(window_->size(), size, 60000);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QWidget* tab = window_->findChild<orvek::desktop::ui::ReviewView*>();
      QVERIFY(tab && tab->isVisible());
      for (const char* name : {"review-refresh", "review-test", "review-keep", "review-revert"}) {
        auto* b = find<QPushButton>(name);
        // Describes the button's place and size, so that a failure below says where the button
        // ended up and at which window size.
        const QString what = QString("%1x%2 %3 at %4,%5 %6x%7")
                                 .arg(size.width()).arg(size.height()).arg(name)
                                 .arg(in_window(b).x()).arg(in_window(b).y()).arg(b->width()).arg(b->height());
        QVERIFY2(b->isVisible(), qPrintable(what));
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(what));
        // The button must lie inside the tab as well as inside the window: one sticking out of the
        // tab could still be within the window but hidden behind the panel next to it.
        QVERIFY2(in_window(tab).contains(in_window(b)), qPrintable(what));
        QVERIFY2(window_->rect().contains(in_window(b)), qPrintable(what));
      }
    }
    // Each Restore says which checkpoint it goes back to.
    QStringList restores;
    // The buttons come in the order of the checkpoints, and each name must hold the text of its
    // own row, since several buttons all called Restore could not be told apart by ear.
    for (auto* b : window_->findChildren<QPushButton*>("checkpoint-restore")) restores << accessible_name(b);
    QCOMPARE(restores.size(), 2);
    QVERIFY2(restores[0].contains("before making hello") && restores[0].contains("2 minutes ago"), qPrintable(restores[0]));
    QVERIFY2(restores[1].contains("before the tests"), qPrintable(restores[1]));
  }

  // git failing to read the repository shows its message and only Refresh;
  // a record read later is drawn as usual.
  void diffTabShowsGitsFailure() {
    app_->layout.screen = Screen::Ziru;
    app_->layout.welcome_dismissed = true;
    app_->layout.central_tab = CentralTab::Diff;
    app_->review.diff_cache = orvek::agent::UncommittedChanges{};
    // The message is what switches the page to its failure form, even though a record, an empty
    // one, is present as well.
    app_->review.read_failure = "fatal: exceeded maximum include depth (10) while including";
    window_->show_state();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    auto* failure = window_->findChild<QLabel*>("review-failure");
    QVERIFY(failure && failure->isVisible());
    QCOMPARE(failure->text(), QString("fatal: exceeded maximum include depth (10) while including"));
    QCOMPARE(window_->findChild<QLabel*>("review-summary")->text(),
             QString::fromUtf8(orvek::desktop::kReadFailed));
    QVERIFY(find<QPushButton>("review-refresh")->isVisible());
    for (const char* name : {"review-test", "review-keep", "review-revert", "review-git-init"}) {
      // Looked up with findChild because either outcome is allowed here: the button may not have
      // been made yet, or it may exist and be hidden.
      auto* b = window_->findChild<QPushButton*>(name);
      QVERIFY2(!b || !b->isVisible(), name);
    }
    QVERIFY(!window_->findChild<QTextEdit*>("review-diff")->isVisible());

    orvek::agent::UncommittedChanges changes;
    changes.is_repo = true;
    changes.has_head = true;
    changes.summary = "1 file(s) changed";
    changes.status_lines = {" M a.txt"};
    app_->review.diff_cache = changes;
    // Both parts of the state have to change: the new record gives the page something to draw, and
    // the emptied message takes it out of its failure form.
    app_->review.read_failure.clear();
    window_->show_state();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The same label as before is asked, so the page must hide it and not delete it.
    QVERIFY(!failure->isVisible());
    QCOMPARE(window_->findChild<QLabel*>("review-summary")->text(), QString("1 file(s) changed"));
    QVERIFY(find<QPushButton>("review-keep")->isVisible());
    QVERIFY(window_->findChild<QTextEdit*>("review-diff")->isVisible());
  }

  void everyOpenTabsCloseButtonNamesItsFile() {
    write_file(dir("proj/alpha.txt"), "a");
    write_file(dir("proj/beta.txt"), "b");
    app_->layout.welcome_dismissed = true;
    orvek::desktop::open_file_in_editor(*app_, dir("proj/alpha.txt").toStdString());
    orvek::desktop::open_file_in_editor(*app_, dir("proj/beta.txt").toStdString());
    settle();
    window_->show_state();
    QStringList names;
    for (auto* b : window_->findChildren<QToolButton*>("tab-close")) names << accessible_name(b);
    // Sorted, so the check does not depend on the order in which the tabs' buttons were made.
    names.sort();
    QCOMPARE(names, (QStringList{"Close alpha.txt", "Close beta.txt"}));
  }

  void skipShowsTheEditorForGood() {
    QTest::mouseClick(find<QPushButton>("welcome-skip"), Qt::LeftButton);
    QVERIFY(app_->layout.welcome_dismissed);
    auto* welcome = window_->findChild<orvek::desktop::ui::WelcomeView*>();
    QVERIFY(!welcome->isVisible());
    // No file is open, so what takes the welcome page's place is the editor's empty page.
    QVERIFY(shown("editor-empty"));
  }

  void unsavedSwitchShowsTheSwitchBar() {
    write_file(dir("proj/f.txt"), "saved");
    // The open file is set up directly in the state. It counts as unsaved because the buffer
    // differs from the saved text.
    app_->editor.current_file = std::filesystem::path(dir("proj/f.txt").toStdString());
    app_->editor.saved_text = "saved";
    app_->editor.buffer = "edited";
    QDir().mkpath(dir("elsewhere"));
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, dir("elsewhere"));
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    // With unsaved work Load must not switch at once: the new folder waits in pending_project, the
    // bar asks, and the edited file stays open, as its name in the status bar shows.
    QVERIFY(app_->project.pending_project.has_value());
    QVERIFY(shown("discard-and-switch"));
    QVERIFY(shown("status-file"));
    QTest::mouseClick(find<QPushButton>("discard-and-switch"), Qt::LeftButton);
    QVERIFY(!shown("discard-and-switch"));
    // The switch itself happens within the click; the settle below lets the loading of the new
    // folder finish before the test ends.
    QCOMPARE(app_->project.path, dir("elsewhere").toStdString());
    settle();
  }
};

// Supplies main with the QApplication that widgets need and runs the slots. The include after it
// brings in moc's output, which has to be compiled here because the Q_OBJECT class is declared in
// this source and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
