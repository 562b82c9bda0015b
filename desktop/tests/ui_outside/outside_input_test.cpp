// What files and other programs put in front of the user, in the real
// window on the offscreen platform: names that are not UTF-8 act on their
// own entries.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/app.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::test::write_file;
namespace stdfs = std::filesystem;

namespace {

constexpr int kPatience = 60000;

QByteArray bytes(const stdfs::path& path) { return QByteArray::fromStdString(path.string()); }

}  // namespace

class OutsideInputTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  stdfs::path path(const QString& rel) const { return stdfs::path(dir(rel).toStdString()); }
  QTreeWidget* tree() const { return find<QWidget>("explorer")->findChild<QTreeWidget*>("explorer-tree"); }
  void open_project(const QString& folder) {
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, folder);
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    settle();
    window_->show_state();
  }
  void click_row(QTreeWidgetItem* item) {
    tree()->scrollToItem(item);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(item).center());
  }
  // Opens the row's menu and picks an entry once the menu is up.
  void choose_from_menu(QTreeWidgetItem* item, const QString& entry) {
    bool picked = false;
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
      menu->close();
    };
    QTimer::singleShot(0, pick);
    tree()->scrollToItem(item);
    emit tree()->customContextMenuRequested(tree()->visualItemRect(item).center());
    QVERIFY2(picked, qPrintable(entry));
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
    // A recording opener in front of everything else on PATH.
    write_file(dir("bin/xdg-open"), ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir("opened").toStdString() + "\n").c_str());
    QFile::setPermissions(dir("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir("bin").toUtf8() + ":" + qgetenv("PATH"));
  }

  void init() {
    QFile::remove(dir("opened"));
    open_window();
    settle();
  }

  void cleanup() {
    settle();
    window_.reset();
    app_.reset();
  }

  void explorerRowsActOnTheirOwnEntry() {
    // Built from bytes: a QString would turn the first name into the second.
    const stdfs::path raw = path("bytes") / "build\xFF";
    const stdfs::path look_alike = path("bytes") / "build\xEF\xBF\xBD";
    write_file(dir("bytes/keep.txt"), "k");
    std::ofstream(raw) << "raw\n";
    std::ofstream(look_alike) << "look-alike\n";
    open_project(dir("bytes"));
    QTreeWidgetItem* root = tree()->invisibleRootItem();
    QCOMPARE(root->childCount(), 3);
    // Both show the replacement mark; each opens its own file.
    QCOMPARE(root->child(0)->text(0), root->child(1)->text(0));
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
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kPatience);
    QPushButton* confirm = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>()) {
      if (b->text() == "Delete") confirm = b;
    }
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(!stdfs::exists(raw));
    QVERIFY(stdfs::exists(look_alike));
  }

  void dropsAndWorkEntriesKeepTheirNamesBytes() {
    const stdfs::path raw = path("work") / "build\xFF";
    const stdfs::path look_alike = path("work") / "build\xEF\xBF\xBD";
    stdfs::create_directories(raw.parent_path());
    std::ofstream(raw) << "raw\n";
    std::ofstream(look_alike) << "look-alike\n";

    // A file dropped on the window is attached by its own bytes.
    stdfs::create_directories(path("drop"));
    std::ofstream(path("drop") / "notes\xEF\xBF\xBD.txt") << "look-alike\n";
    std::ofstream(path("drop") / "notes\xFF.txt") << "raw\n";
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + bytes(path("drop") / "notes\xFF.txt").toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QCOMPARE(app_->attachments, (std::vector<stdfs::path>{path("drop") / "notes\xFF.txt"}));

    // Each entry of the Work folder opens itself.
    app_->work_folder = dir("work").toStdString();
    QTest::mouseClick(find<QPushButton>("work"), Qt::LeftButton);
    QCOMPARE(app_->screen, Screen::Work);
    auto* entries = find<QListWidget>("work-entries");
    QTRY_COMPARE_WITH_TIMEOUT(entries->count(), 2, kPatience);
    for (int row = 0; row < 2; ++row) {
      QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, entries->visualItemRect(entries->item(row)).center());
    }
    auto opened = [this] {
      QFile file(dir("opened"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(opened().count('\n'), 2, kPatience);
    QVERIFY2(opened().contains(bytes(raw) + "\n") && opened().contains(bytes(look_alike) + "\n"), opened().constData());
  }
};

QTEST_MAIN(OutsideInputTest)
#include "outside_input_test.moc"
