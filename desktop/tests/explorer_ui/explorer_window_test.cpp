// The explorer panel, its linked repositories and the Diff tab in the real
// window on the offscreen platform: what a user sees and what their clicks do.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "agent/checkpoints.hpp"
#include "app/app.hpp"
#include "app/channel.hpp"
#include "app/theme.hpp"
#include "support/enclosing_repository.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::ui::MainWindow;
using orvek::test::write_file;
namespace agent = orvek::agent;
namespace stdfs = std::filesystem;

// Drives the main window with synthetic clicks, keys and menu requests, then compares the widgets
// with the app state, the files on disk and what git reports. Each test gets a fresh window and
// app from init(), and cleanup() takes them down again. A test first writes its files, then opens
// the project, and only then looks up rows, because rows exist only for what has been read. Work
// that finishes off the window's thread is awaited with settle(), and show_state() then draws the
// state the checks read. The row helpers find entries by their displayed text, icon included.
class ExplorerWindowTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  QWidget* explorer() const { return find<QWidget>("explorer"); }
  QTreeWidget* tree() const { return explorer()->findChild<QTreeWidget*>("explorer-tree"); }
  void open(const QString& folder) { open_project(folder); }
  // The Diff tab, once git has answered.
  void show_diff() {
    QTest::mouseClick(find<QToolButton>("tab-diff"), Qt::LeftButton);
    settle();
  }
  // Looks only at direct children, so a nested row needs one call per level, each passing the row
  // above it. The match is on the whole text including the icon, the first match wins, and a
  // folder that has not been opened yet gives nullptr for what is inside it.
  QTreeWidgetItem* row(const QString& text, QTreeWidgetItem* under = nullptr) const {
    QTreeWidgetItem* parent = under ? under : tree()->invisibleRootItem();
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == text) return parent->child(i);
    }
    return nullptr;
  }
  // Keeps the order shown on screen, so comparing the result with a list checks the sorting as
  // well as the contents.
  QStringList rows(QTreeWidgetItem* under = nullptr) const {
    QTreeWidgetItem* parent = under ? under : tree()->invisibleRootItem();
    QStringList out;
    for (int i = 0; i < parent->childCount(); ++i) out << parent->child(i)->text(0);
    return out;
  }
  // Clicks the row; a folder's entries, read off the window's thread, have
  // landed and show when it returns.
  void click_row(QTreeWidgetItem* item) {
    // A row scrolled out of view has a rectangle outside the viewport, and a click at its centre
    // would miss it.
    tree()->scrollToItem(item);
    // Item views take their mouse events on the viewport, and visualItemRect() is in the
    // viewport's coordinates, so the click goes there and not to the tree itself.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(item).center());
    settle();
    window_->show_state();
  }
  // Opens the row's menu and picks an entry once the menu is up.
  void choose_from_menu(QTreeWidgetItem* item, const QString& entry) {
    bool picked = false;
    // A std::function with a name, so that the lambda can hand itself to the timer and look again
    // 20 ms later while no popup is up. It captures locals by reference, which relies on the emit
    // below returning only after the menu has closed.
    std::function<void()> pick = [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) {
        QTimer::singleShot(20, pick);
        return;
      }
      for (QAction* a : menu->actions()) {
        if (a->text() == entry) {
          picked = true;
          a->trigger();
        }
      }
      // Closes the menu even when no entry matched. That ends the wait inside the emit, so the
      // check on picked can report the missing entry instead of the test hanging on an open menu.
      menu->close();
    };
    // Queued before the menu is requested: the request blocks while the menu is open, so nothing
    // placed after it could pick an entry.
    QTimer::singleShot(0, pick);
    tree()->scrollToItem(item);
    // Stands in for a right click by emitting the signal the tree would send, with the position in
    // viewport coordinates.
    emit tree()->customContextMenuRequested(tree()->visualItemRect(item).center());
    QVERIFY2(picked, qPrintable(entry));
  }
  // Runs git in the folder and shows its stderr if it fails. A failed check returns from this
  // helper only; the calling test goes on with its next line.
  void git(const QString& folder, const std::vector<std::string>& args) {
    auto out = agent::git_output(folder.toStdString(), args);
    QVERIFY2(out.success, out.stderr_text.c_str());
  }
  QStringList visible_labels(QWidget* in) const {
    QStringList out;
    for (auto* label : in->findChildren<QLabel*>()) {
      // isVisible() is false when any parent is hidden, so the labels of a closed dialog or a
      // collapsed section are left out.
      if (label->isVisible()) out << label->text();
    }
    return out;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8());
    // Git prefers these variables to any configured user name and address, so commits made by the
    // tests work on a machine where no identity is set up.
    qputenv("GIT_AUTHOR_NAME", "Tester");
    qputenv("GIT_AUTHOR_EMAIL", "t@example.invalid");
    qputenv("GIT_COMMITTER_NAME", "Tester");
    qputenv("GIT_COMMITTER_EMAIL", "t@example.invalid");
  }

  void init() {
    open_window();
    settle();
    window_->show_state();
  }

  void cleanup() {
    // Lets work still under way land while the window and the app exist; the window is then
    // destroyed before the app.
    settle();
    window_.reset();
    app_.reset();
  }

  void listsFoldersFirstAndOpensFilesAndFolders() {
    write_file(dir("tree/src/main.rs"), "fn main() {}\n");
    // A second folder called "src" deeper down, so that a mix-up between entries sharing a name
    // would show in the checks on open folders below.
    write_file(dir("tree/src/lib/src/inner.rs"), "\n");
    write_file(dir("tree/node_modules/x.js"), "\n");
    write_file(dir("tree/target/debug/y"), "\n");
    write_file(dir("tree/README.md"), "# r\n");
    QDir().mkpath(dir("tree/docs"));
    stdfs::create_directory_symlink(dir("tree/docs").toStdString(), dir("tree/docs-link").toStdString());
    open(dir("tree"));
    // node_modules and target are left out, and the link to a folder is listed among the files.
    // Names sort without regard to case: by bytes "README.md" would come before "docs-link", since
    // capital letters have the lower codes.
    QCOMPARE(rows(), (QStringList{"📁 docs", "📁 src", "📄 docs-link", "📄 README.md"}));

    auto* src = row("📁 src");
    QVERIFY(!src->isExpanded());
    click_row(src);
    QVERIFY(src->isExpanded());
    // The app still records the folder as the selection although the tree does not highlight it;
    // "+ File" below depends on that.
    QCOMPARE(app_->project.explorer_selection, stdfs::path(dir("tree/src").toStdString()));
    QVERIFY(!src->isSelected());  // a folder is never drawn selected
    QCOMPARE(rows(src), (QStringList{"📁 lib", "📄 main.rs"}));
    // The inner "src" opens by itself, and both stay open over a reload.
    click_row(row("📁 lib", src));
    auto* inner = row("📁 src", row("📁 lib", src));
    click_row(inner);
    QVERIFY(inner->isExpanded() && src->isExpanded());
    QTest::mouseClick(explorer()->findChild<QToolButton*>("explorer-refresh"), Qt::LeftButton);
    settle();
    window_->show_state();
    // Rows are looked up again from the root instead of through src and inner, because a reload
    // may have replaced the items those pointers refer to.
    QVERIFY(row("📁 src")->isExpanded());
    QVERIFY(row("📁 src", row("📁 lib", row("📁 src")))->isExpanded());

    auto* main_rs = row("📄 main.rs", row("📁 src"));
    click_row(main_rs);
    QCOMPARE(app_->editor.current_file, stdfs::path(dir("tree/src/main.rs").toStdString()));
    QCOMPARE(app_->layout.central_tab, CentralTab::Editor);
    QVERIFY(main_rs->isSelected());

    // "+ File" creates in the selected file's folder.
    click_row(row("📁 docs"));
    QTest::mouseClick(explorer()->findChild<QPushButton*>("explorer-new-file"), Qt::LeftButton);
    auto* name = find<QLineEdit>("file-dialog-name");
    // Polls until the field is visible and goes on at once when it is; the 60 seconds are only the
    // upper limit for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(name->isVisible(), 60000);
    QCOMPARE(name->placeholderText(), QString("file name (e.g. main.rs)"));
    QVERIFY(visible_labels(name->window()).contains("In " + dir("tree/docs")));
    QCOMPARE(find<QPushButton>("file-dialog-ok")->text(), QString("Create"));
    QTest::keyClicks(name, "notes.md");
    // Return in the name field confirms the dialog just as its Create button would.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(QFile::exists(dir("tree/docs/notes.md")));
    QCOMPARE(status(), QString("Done."));
  }

  // Opening a project makes rows for its top level only; a folder's rows
  // come when it opens, and stay over a reload while it is open.
  void aLargeProjectShowsItsTopLevelWithoutTheClosedFoldersRows() {
    // Pads the number to three digits, giving f000.txt to f299.txt.
    for (int i = 0; i < 300; ++i) write_file(dir("large/big/f%1.txt").arg(i, 3, 10, QChar('0')), "x\n");
    write_file(dir("large/big/inner/deep.txt"), "d\n");
    write_file(dir("large/small/a.txt"), "a\n");
    open(dir("large"));
    QCOMPARE(rows(), (QStringList{"📁 big", "📁 small"}));
    int made = 0;
    // The iterator visits items under closed folders too, so rows made early for big or small
    // would raise the count above 2.
    for (QTreeWidgetItemIterator it(tree()); *it; ++it) ++made;
    QCOMPARE(made, 2);
    // Without this policy Qt draws an expand arrow only for items that have children, and a folder
    // whose rows are not made yet would look as if it could not be opened.
    QCOMPARE(row("📁 big")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    click_row(row("📁 big"));
    QVERIFY(row("📁 big")->isExpanded());
    // The 300 numbered files plus the folder inner, which sorts first as folders do.
    QCOMPARE(row("📁 big")->childCount(), 301);
    QCOMPARE(row("📁 big")->child(0)->text(0), QString("📁 inner"));
    // Opening big makes a row for inner but none for what inner holds; deep.txt waits until inner
    // itself is opened.
    QCOMPARE(row("📁 big")->child(0)->childCount(), 0);

    write_file(dir("large/big/zz.txt"), "z\n");
    QTest::mouseClick(explorer()->findChild<QToolButton*>("explorer-refresh"), Qt::LeftButton);
    settle();
    window_->show_state();
    QVERIFY(row("📁 big")->isExpanded());
    // One more than before: the reload read the open folder again and found zz.txt.
    QCOMPARE(row("📁 big")->childCount(), 302);
    QCOMPARE(row("📁 small")->childCount(), 0);
    // The status line counts the files of the closed folders too.
    QCOMPARE(status(), QString("Loaded large — 303 files."));
  }

  // A folder being read shows one "Loading…" row that names no entry: a
  // click on it does nothing; the entries replace it once they land.
  void aFolderShowsLoadingUntilItsEntriesLand() {
    write_file(dir("waiting/big/a.txt"), "a\n");
    open(dir("waiting"));
    const stdfs::path big = dir("waiting/big").toStdString();
    // The read is held here, so it is still running when the window draws.
    auto [tx, rx] = orvek::desktop::make_channel<orvek::desktop::FileNode>();
    rx.set_wake(app_->hooks.wake);
    // Registers a read of big under the project's current generation before the folder is clicked.
    // Its entries can come only through tx, so the test decides when the read ends.
    app_->project.folder_reads.push_back({app_->project.generation, big, std::move(rx)});
    // Clicks directly instead of through click_row(), which would settle first; the state wanted
    // here is the one before the entries arrive.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(row("📁 big")).center());
    window_->show_state();
    QVERIFY(row("📁 big")->isExpanded());
    QCOMPARE(rows(row("📁 big")), QStringList{"Loading…"});
    QTreeWidgetItem* loading = row("Loading…", row("📁 big"));
    QVERIFY(loading);
    QVERIFY(!(loading->flags() & Qt::ItemIsSelectable));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(loading).center());
    // The selection is still big, set by the click that opened it, so the click on the loading row
    // changed neither the selection nor the editor.
    QCOMPARE(app_->project.explorer_selection, big);
    QVERIFY(!app_->editor.current_file);

    // Answers the held read with the folder's own node, whose children become the rows. The node
    // is moved into the channel and must not be used afterwards.
    orvek::desktop::FileNode read{"big", big, true, {}};
    read.children.push_back({"a.txt", big / "a.txt", false, {}});
    QVERIFY(tx.send(std::move(read)));
    settle();
    window_->show_state();
    // Comparing the whole list also shows that the loading row is gone, not just that a.txt was
    // added.
    QCOMPARE(rows(row("📁 big")), QStringList{"📄 a.txt"});
  }

  // The open row menu is in the accessibility tree: found from the window
  // under the explorer, named after its row, led up to the application,
  // its entries read out by their labels; gone from the tree once closed.
  void rowMenuIsInTheAccessibilityTreeWhileOpen() {
    write_file(dir("spoken/notes.txt"), "n\n");
    open(dir("spoken"));
    QString name, parent_chain;
    QStringList entries;
    bool reached_root = false, shown = false, from_window = false, under_explorer = false;
    // The menu may be deleted once it closes. QPointer then turns null, and the check after the
    // menu accepts either a deleted menu or one that can no longer be reached.
    QPointer<QMenu> opened;
    // Gathers its findings in locals that are checked after the menu has closed. A failing QVERIFY
    // in here would return before menu->close() and leave the emit below waiting on the open menu.
    std::function<void()> look = [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) {
        QTimer::singleShot(20, look);
        return;
      }
      opened = menu;
      from_window = orvek::test::accessibly_reachable(window_.get(), menu);
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
      QAccessibleInterface* host = QAccessible::queryAccessibleInterface(explorer());
      // Checks the link in both directions: the explorer must give the menu an index, where -1
      // means it is no child, and the child at that index must lead back to the same menu object.
      under_explorer = face && host->indexOfChild(face) >= 0 && host->child(host->indexOfChild(face))->object() == menu;
      if (face && face->parent()) {
        QObject* up = face->parent()->object();
        qInfo("the open menu's accessible parent: %s %s", up ? up->metaObject()->className() : "none",
              up ? qPrintable(up->objectName()) : "");
      }
      if (face) {
        name = face->text(QAccessible::Name);
        shown = face->role() == QAccessible::PopupMenu && !face->state().invisible;
        for (int i = 0; i < face->childCount(); ++i) {
          // Takes only children with the menu item role; those with another role, such as
          // separators, have no label to compare.
          if (QAccessibleInterface* entry = face->child(i); entry && entry->role() == QAccessible::MenuItem) {
            entries << entry->text(QAccessible::Name);
          }
        }
        // Climbs parent by parent until it meets the application. If the chain breaks off earlier,
        // up becomes null, the loop ends and reached_root stays false.
        for (QAccessibleInterface* up = face->parent(); up; up = up->parent()) {
          if (up->role() == QAccessible::Application) {
            reached_root = true;
            break;
          }
        }
      }
      menu->close();
    };
    QTimer::singleShot(0, look);
    emit tree()->customContextMenuRequested(tree()->visualItemRect(row("📄 notes.txt")).center());
    QCOMPARE(name, QString("Actions for notes.txt"));
    QVERIFY(shown);
    QVERIFY(from_window);
    QVERIFY(under_explorer);
    QVERIFY(reached_root);
    QVERIFY(!opened || !orvek::test::accessibly_reachable(window_.get(), opened));
    QVERIFY2(entries.contains("Open") && entries.contains("Duplicate"), qPrintable(entries.join(", ")));
  }

  void placeholdersWithoutATreeOrFiles() {
    open(dir("empty"));
    auto* placeholder = explorer()->findChild<QLabel*>("weak");
    QVERIFY(placeholder->isVisible());
    QCOMPARE(placeholder->text(), QString("(empty project)"));
    QVERIFY(!tree()->isVisible());
    // Dropping the tree puts the app in the state of having no project, which has a different text
    // from a project that was read and found empty. The label changes only when the state is drawn
    // again.
    app_->project.file_tree.reset();
    window_->show_state();
    QCOMPARE(placeholder->text(), QString("Open a project to see its files."));
  }

  void rowMenusDuplicateCopyAndDelete() {
    write_file(dir("menus/src/main.rs"), "fn main() {}\n");
    write_file(dir("menus/notes.txt"), "n\n");
    open(dir("menus"));
    choose_from_menu(row("📄 notes.txt"), "Duplicate");
    settle();
    window_->show_state();
    QCOMPARE(status(), "Created " + dir("menus/notes copy.txt") + ".");
    window_->show_state();
    // The first copy has taken "notes copy.txt", so the second gets a number, placed before the
    // extension: "notes copy 2.txt".
    choose_from_menu(row("📄 notes.txt"), "Duplicate");
    settle();
    window_->show_state();
    QVERIFY(QFile::exists(dir("menus/notes copy 2.txt")));
    QVERIFY(row("📄 notes copy 2.txt"));

    // Opens src so that main.rs has a row; before that, row() would return nullptr for it.
    click_row(row("📁 src"));
    choose_from_menu(row("📄 main.rs", row("📁 src")), "Copy relative path");
    QCOMPARE(QApplication::clipboard()->text(), QString("src/main.rs"));
    QCOMPARE(status(), QString("Copied src/main.rs"));
    // A right click selected the file without opening it.
    QVERIFY(!app_->editor.current_file);
    QVERIFY(row("📄 main.rs", row("📁 src"))->isSelected());

    // Only the question is checked here; the dialog is never confirmed, so the folder is not
    // deleted.
    choose_from_menu(row("📁 src"), "Delete");
    auto* dialog = find<QDialog>("Delete");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 60000);
    const QStringList texts = visible_labels(dialog);
    QVERIFY(texts.contains("Delete this folder?"));
    QVERIFY(texts.contains(dir("menus/src")));
    QVERIFY(texts.contains("The folder and everything inside it will be removed."));
  }

  void rowsOfNamesNotInUtf8ActOnTheirOwnEntry() {
    // Built from bytes: a QString would turn the first name into the second.
    const stdfs::path raw = stdfs::path(dir("bytes").toStdString()) / "build\xFF";
    // The byte FF cannot occur in UTF-8 and is displayed as the replacement character. This name
    // really contains that character, in its three-byte encoding, so the two files differ on disk
    // but look the same in the tree.
    const stdfs::path look_alike = stdfs::path(dir("bytes").toStdString()) / "build\xEF\xBF\xBD";
    // Written first because std::ofstream creates no folders: the two streams below need bytes to
    // exist already.
    write_file(dir("bytes/keep.txt"), "k");
    std::ofstream(raw) << "raw\n";
    std::ofstream(look_alike) << "look-alike\n";
    open(dir("bytes"));
    QTreeWidgetItem* root = tree()->invisibleRootItem();
    QCOMPARE(root->childCount(), 3);
    // Both show the replacement mark; each opens its own file.
    QCOMPARE(root->child(0)->text(0), root->child(1)->text(0));
    // Which of the two rows comes first is left open. The set only asks that the two clicks opened
    // two different files, and raw_row is found by the path the editor reports.
    std::set<stdfs::path> opened;
    QTreeWidgetItem* raw_row = nullptr;
    for (int i = 0; i < 2; ++i) {
      click_row(root->child(i));
      QVERIFY(app_->editor.current_file);
      opened.insert(*app_->editor.current_file);
      if (*app_->editor.current_file == raw) {
        raw_row = root->child(i);
        QCOMPARE(app_->editor.buffer, std::string("raw\n"));
      }
    }
    QCOMPARE(opened, (std::set<stdfs::path>{raw, look_alike}));
    QVERIFY(raw_row);

    choose_from_menu(raw_row, "Delete");
    auto* dialog = find<QDialog>("Delete");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 60000);
    QPushButton* confirm = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == "Delete") confirm = b;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!stdfs::exists(raw), 60000);
    // The file with the same displayed name must survive, which shows that the deletion went by
    // the entry's real path and not by its text.
    QVERIFY(stdfs::exists(look_alike));
  }

  void linksOpensAndUnlinksRepositories() {
    QDir().mkpath(dir("other/api"));
    std::optional<stdfs::path> pick = stdfs::path(dir("other/api").toStdString());
    std::string asked;
    // Answers the folder question without a real dialog. The hook refers to pick, so giving pick a
    // new value later changes what the next click on the link button receives.
    app_->hooks.pick_folder_in = [&](const std::string& title, const stdfs::path&) {
      asked = title;
      return pick;
    };
    auto* section = explorer()->findChild<QWidget*>("linked-repos");
    QVERIFY(!section->isVisible());
    QTest::mouseClick(explorer()->findChild<QPushButton*>("explorer-link"), Qt::LeftButton);
    QCOMPARE(asked, std::string("Link a repository"));
    QCOMPARE(status(), "Linked " + dir("other/api"));
    QVERIFY(section->isVisible());
    QCOMPARE(explorer()->findChild<QToolButton*>("linked-repos-toggle")->text(), QString::fromUtf8("🔗 Linked repos (1)"));
    auto* open_button = explorer()->findChild<QToolButton*>("linked-repo-open");
    QCOMPARE(open_button->toolTip(), "Open " + dir("other/api") + " as the project");
    QTRY_VERIFY_WITH_TIMEOUT(visible_labels(section).contains("api"), 60000);
    // With a second one linked, unlinking the first builds the rows again:
    // the row clicked stays until its click has been handled to its end.
    QDir().mkpath(dir("other/web"));
    pick = stdfs::path(dir("other/web").toStdString());
    QTest::mouseClick(explorer()->findChild<QPushButton*>("explorer-link"), Qt::LeftButton);
    QCOMPARE(app_->project.workspace.repos.size(), 2u);
    // Rows given up with deleteLater() stay children of the section until this event is handled,
    // and findChildren() would still return them. Handling it now makes the first row found one
    // that is in use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* first = explorer()->findChildren<QWidget*>("linked-repo").at(0);
    QVERIFY(first->findChild<QLabel*>("linked-repo-name")->text().contains("api"));
    QVERIFY(orvek::test::outlives_its_click(first->findChild<QToolButton*>("linked-repo-unlink"), first));
    QCOMPARE(app_->project.workspace.repos.size(), 1u);
    QCOMPARE(app_->project.workspace.repos[0].name, std::string("web"));
    QCOMPARE(explorer()->findChildren<QWidget*>("linked-repo").size(), 1);
    // Unlinks the last repository, after which the whole section hides instead of showing a count
    // of zero.
    QTest::mouseClick(explorer()->findChild<QToolButton*>("linked-repo-unlink"), Qt::LeftButton);
    QVERIFY(!section->isVisible());
    QVERIFY(app_->project.workspace.repos.empty());
  }

  void diffTabListsEveryChangeWithItsCounts() {
    write_file(dir("repo/a.txt"), "one\ntwo\n");
    write_file(dir("repo/b.txt"), "b1\nb2\nb3\n");
    QVERIFY(agent::init_git_repository(dir("repo").toStdString()).ok());
    // The only commit in this repository, and so the single checkpoint that the button counts
    // further down.
    QVERIFY(agent::commit_all(dir("repo").toStdString(), "first").ok());
    write_file(dir("repo/a.txt"), "one\nTWO\n");
    // git rm deletes the file and stages the deletion in one go, so b.txt has a staged change
    // while the edit to a.txt stays unstaged.
    git(dir("repo"), {"rm", "-q", "b.txt"});
    write_file(dir("repo/new.txt"), "n\n");
    open(dir("repo"));
    show_diff();
    QCOMPARE(find<QLabel>("review-summary")->text(), QString("3 file(s) changed"));
    // One line replaced in a.txt and three lines lost with b.txt make 4; the new file removes
    // none. The sign is the Unicode minus, not a hyphen, so a plain "-4" would not match.
    QCOMPARE(find<QLabel>("review-removed")->text(), QString::fromUtf8("\u22124"));
    const QString text = find<QTextEdit>("review-diff")->toPlainText();
    // The two leading characters are git's status columns, index first and work tree second: " M"
    // is an unstaged edit, while "D " below is a staged deletion.
    QVERIFY2(text.contains(QString::fromUtf8(" M a.txt  +1 \u22121")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("D  b.txt  +0 \u22123")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("new.txt  +1 \u22120")), qPrintable(text));
    // The buttons stand in their order, reading order when a narrow tab
    // wraps them onto another line.
    const char* order[] = {"review-revert", "review-keep", "review-test", "review-refresh"};
    // Maps each button's corner to the window, so that positions can be compared whatever widget
    // the button sits in.
    auto at = [&](const char* name) { return find<QPushButton>(name)->mapTo(window_.get(), QPoint(0, 0)); };
    for (int i = 0; i + 1 < 4; ++i) {
      const QPoint here = at(order[i]), next = at(order[i + 1]);
      QVERIFY2(here.y() < next.y() || (here.y() == next.y() && here.x() < next.x()), order[i]);
    }
    QCOMPARE(find<QPushButton>("review-keep")->toolTip(), QString("git add -A && commit"));

    // Restoring the newest checkpoint: its window, then a clean work tree.
    auto* checkpoints = find<QToolButton>("review-checkpoints");
    QCOMPARE(checkpoints->text(), QString::fromUtf8("Checkpoints (1) — roll back a run"));
    QTest::mouseClick(checkpoints, Qt::LeftButton);
    auto* restore = find<QPushButton>("checkpoint-restore");
    QVERIFY(restore->isVisible());
    QTest::mouseClick(restore, Qt::LeftButton);
    auto* dialog = find<QDialog>("Restore checkpoint");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 60000);
    // Read from the app because a commit's hash depends on its time and differs from run to run.
    const QString hash = QString::fromStdString(app_->review.checkpoints.at(0).hash);
    QVERIFY(visible_labels(dialog).contains("Roll the project back to checkpoint " + hash + "?"));
    QVERIFY(visible_labels(dialog).contains(
        "The project's files go back to that point. What they are now, uncommitted changes and new files included, "
        "is kept as a checkpoint first, so this can be rolled back too."));
    for (auto* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == "Restore") QTest::mouseClick(b, Qt::LeftButton);
    }
    QVERIFY(!dialog->isVisible());
    settle();
    QCOMPARE(agent::git_output(dir("repo").toStdString(), {"status", "--porcelain"}).stdout_text, std::string());
    window_->show_state();
    QVERIFY(visible_labels(window_.get()).contains("Restored to " + hash + "."));
    // With nothing left to commit, Keep is disabled.
    QVERIFY(!find<QPushButton>("review-keep")->isEnabled());
  }

  // A project in a sub-folder of a larger repository: the Diff tab says so,
  // and Keep commits the project's changes only, leaving what the user
  // staged elsewhere in that repository staged and out of its history.
  void diffTabOfASubFolderKeepsToIt() {
    orvek::test::EnclosingRepository home;
    open(QString::fromStdString(home.project().string()));
    show_diff();
    auto* scope = find<QLabel>("review-scope");
    QVERIFY(scope->isVisible());
    QVERIFY2(scope->text().contains("sub-folder of the repository at"), qPrintable(scope->text()));
    QCOMPARE(find<QLabel>("review-summary")->text(), QString("2 file(s) changed"));
    QTest::mouseClick(find<QPushButton>("review-keep"), Qt::LeftButton);
    settle();
    // Lists exactly the project's two files, so a file from elsewhere in the repository slipping
    // into the commit would fail the comparison.
    QVERIFY(home.committed() == (std::vector<std::string>{"proj/main.c", "proj/util.c"}));
    const std::string fault = home.staged_outside_fault();
    // The helper describes what went wrong with the files staged outside the project; an empty
    // text means they are as they were.
    QVERIFY2(fault.empty(), fault.c_str());
  }

  void aRepositoryWithoutCommitsOffersNoRevert() {
    QDir().mkpath(dir("fresh"));
    QVERIFY(agent::init_git_repository(dir("fresh").toStdString()).ok());
    write_file(dir("fresh/x.txt"), "x\n");
    open(dir("fresh"));
    show_diff();
    QVERIFY(find<QPushButton>("review-keep")->isVisible());
    // Revert needs a commit to go back to and this repository has none. The checkpoint list is
    // hidden as well, while Keep stays, since it can make the first commit.
    QVERIFY(!find<QPushButton>("review-revert")->isVisible());
    QVERIFY(!find<QToolButton>("review-checkpoints")->isVisible());
  }

  // The explorer keeps its width and the chat panel beside the editor opens
  // at its own in the first frame; a tab that needs more room narrows the
  // chat panel only while it is shown.
  void panelsKeepTheirWidthsAcrossTabsAndActions() {
    auto* split = qobject_cast<QSplitter*>(explorer()->parentWidget());
    QVERIFY(split);
    const int wanted = static_cast<int>(orvek::desktop::chat_panel_width(window_->width(), 0).wanted);
    // Checked before any project is opened, so these are the widths of the first layout. Index 0
    // is the explorer and index 2 the chat panel.
    QCOMPARE(split->sizes().at(0), 300);
    QCOMPARE(split->sizes().at(2), wanted);
    write_file(dir("wide/src/a.rs"), "a\n");
    open(dir("wide"));
    // Run and editor come up twice, so that the chat panel has to get its width back after being
    // narrowed more than once. Ending on the editor is what allows the exact check after the loop.
    for (const char* tab : {"tab-run", "tab-diff", "tab-output", "tab-problems", "tab-editor", "tab-run", "tab-editor"}) {
      QTest::mouseClick(find<QToolButton>(tab), Qt::LeftButton);
      QCOMPARE(split->sizes().at(0), 300);
      QVERIFY(split->sizes().at(2) <= wanted);
    }
    QCOMPARE(split->sizes().at(2), wanted);
  }

  void everyControlHasAName() {
    write_file(dir("named/a.txt"), "a\n");
    QVERIFY(agent::init_git_repository(dir("named").toStdString()).ok());
    QVERIFY(agent::commit_all(dir("named").toStdString(), "first").ok());
    // Changing the file after the commit gives the Diff tab something to show. The linked folder
    // and the opened checkpoint list below likewise bring up buttons that would otherwise be
    // missing or hidden and so go unchecked.
    write_file(dir("named/a.txt"), "b\n");
    open(dir("named"));
    QDir().mkpath(dir("linked"));
    app_->hooks.pick_folder_in = [&](const std::string&, const stdfs::path&) {
      return std::optional<stdfs::path>(dir("linked").toStdString());
    };
    QTest::mouseClick(explorer()->findChild<QPushButton*>("explorer-link"), Qt::LeftButton);
    show_diff();
    QTest::mouseClick(find<QToolButton>("review-checkpoints"), Qt::LeftButton);
    QList<QWidget*> controls;
    for (QWidget* panel : {explorer(), find<QWidget>("review-diff")->parentWidget()}) {
      for (auto* b : panel->findChildren<QAbstractButton*>()) controls << b;
      // value(0, nullptr) gives null for a panel without a tree or text view; the loop below skips
      // those along with hidden controls.
      controls << panel->findChildren<QTreeWidget*>().value(0, nullptr) << panel->findChildren<QTextEdit*>().value(0, nullptr);
    }
    for (QWidget* w : controls) {
      if (!w || !w->isVisible()) continue;
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
      QVERIFY(face);
      const QString name = face->text(QAccessible::Name);
      bool letter = false;
      // A name needs at least one letter, as a screen reader can make little of a bare symbol: "+"
      // alone would fail, "+ File" passes.
      for (QChar c : name) letter = letter || c.isLetter();
      QVERIFY2(letter, qPrintable(w->objectName() + ": \"" + name + "\""));
    }
  }
};

// Supplies main(): it creates the QApplication and runs the private slots as tests, with
// initTestCase() once at the start and init() and cleanup() around each test. The .moc include
// after it is needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(ExplorerWindowTest)
#include "explorer_window_test.moc"
