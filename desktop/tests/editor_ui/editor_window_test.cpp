// The Editor tab in the window on the offscreen platform, driven by keys and
// the pointer: typing and saving byte for byte, the close prompt, go to line,
// find, Format off the window's thread, and every control named.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app.hpp"
#include "app/editor_tabs.hpp"
#include "ui/code_editor.hpp"
#include "ui/editor_panel.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::ui::CodeEditor;
using orvek::desktop::ui::MainWindow;

namespace {

std::string bytes_of(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const QString& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
  std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

}  // namespace

class EditorWindowTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  CodeEditor* code() const { return find<CodeEditor>("code-editor"); }
  QString message() const { return find<QLabel>("editor-message")->text(); }
  bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
  }
  // Text as an input method delivers it, which may hold any character.
  static void type(QWidget* target, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
  void open(const QString& path) {
    orvek::desktop::open_file_in_editor(*app_, std::filesystem::path(path.toStdString()));
    window_->show_state();
  }
  QStringList tab_texts() const {
    QStringList out;
    for (auto* b : window_->findChildren<QToolButton*>("tab-label")) out << b->text();
    return out;
  }
  QAbstractButton* tab_close(const QString& label) const {
    for (auto* b : window_->findChildren<QToolButton*>("tab-label")) {
      if (b->text() == label) return b->parentWidget()->findChild<QToolButton*>("tab-close");
    }
    qFatal("no tab");
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
  }

  void init() {
    QDir(dir("proj")).removeRecursively();
    open_window([](App& app) { app.welcome_dismissed = true; });
    window_->activateWindow();
  }

  void cleanup() {
    settle();
    window_.reset();
    app_.reset();
  }

  void typingAndSavingKeepsEveryByte() {
    // A character above U+FFFF, a carriage return and no final line feed.
    const std::string original = "first \xF0\x9F\x98\x80 line\r\nsecond";
    write_bytes(dir("proj/a.txt"), original);
    open(dir("proj/a.txt"));
    QCOMPARE(tab_texts(), QStringList{"a.txt"});
    QVERIFY(shown("editor-empty") == false);
    QVERIFY(!shown("editor-unsaved"));
    QVERIFY(!find<QPushButton>("editor-save")->isEnabled());
    QCOMPARE(find<QLabel>("cursor-summary")->text(), QString::fromUtf8("Ln 1, Col 1  ·  2 lines"));

    code()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier);
    type(code(), QString::fromUtf8("!\xF0\x9F\x8E\x89"));
    key(Qt::Key_Return);
    QTest::keyClicks(code(), "x");
    key(Qt::Key_Backspace);
    QCOMPARE(tab_texts(), QStringList{QString::fromUtf8("● a.txt")});
    QVERIFY(shown("editor-unsaved"));
    QCOMPARE(find<QLabel>("editor-unsaved")->text(), QString::fromUtf8("● unsaved"));
    QCOMPARE(find<QLabel>("cursor-summary")->text(), QString::fromUtf8("Ln 3, Col 1  ·  3 lines"));

    key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(bytes_of(dir("proj/a.txt")), original + "!\xF0\x9F\x8E\x89\n");
    QCOMPARE(message(), QString("Saved."));
    QCOMPARE(status(), "Saved " + dir("proj/a.txt") + ".");
    QCOMPARE(tab_texts(), QStringList{"a.txt"});

    // Deleting the character above U+FFFF removes all four of its bytes.
    QTextCursor at(code()->document());
    at.setPosition(6);
    code()->setTextCursor(at);
    key(Qt::Key_Delete);
    key(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(bytes_of(dir("proj/a.txt")), std::string("first  line\r\nsecond!\xF0\x9F\x8E\x89\n"));
  }

  void highlightingFollowsEditsAcrossLines() {
    write_bytes(dir("proj/m.rs"), "fn a() {}\nfn b() {}\n");
    open(dir("proj/m.rs"));
    auto colour_at = [&](int block, int column) {
      const QTextBlock b = code()->document()->findBlockByNumber(block);
      for (const auto& range : b.layout()->formats()) {
        if (range.start <= column && column < range.start + range.length) return range.format.foreground().color();
      }
      return QColor();
    };
    const QColor keyword(0x56, 0x9C, 0xD6), comment(0x6A, 0x99, 0x55);
    QCOMPARE(colour_at(1, 0), keyword);
    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(code(), "/*");
    QCOMPARE(colour_at(0, 3), comment);
    QCOMPARE(colour_at(1, 0), comment);  // the next line opens inside the comment
    key(Qt::Key_Backspace);
    QCOMPARE(colour_at(1, 0), keyword);
  }

  void aBinaryFileOpensEmptyAndStaysUntouched() {
    std::string noise;
    for (int i = 0; i < 2048; ++i) noise += static_cast<char>((i * 73 + 11) & 0xFF);
    write_bytes(dir("proj/blob.bin"), noise);
    open(dir("proj/blob.bin"));
    QCOMPARE(status(), QString("Open failed."));
    QCOMPARE(message(), QString("Cannot open as UTF-8 text (stream did not contain valid UTF-8). Binary files "
                                "aren't editable here."));
    QCOMPARE(code()->toPlainText(), QString());
    code()->setFocus();
    QTest::keyClicks(code(), "typed");
    key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(message().startsWith("Save failed: "));
    QCOMPARE(bytes_of(dir("proj/blob.bin")), noise);
  }

  void closePromptAnswersDoWhatTheySay() {
    write_bytes(dir("proj/one.txt"), "one\n");
    write_bytes(dir("proj/two.txt"), "two\n");
    open(dir("proj/one.txt"));
    open(dir("proj/two.txt"));
    code()->setFocus();
    QTest::keyClicks(code(), "edit ");
    key(Qt::Key_W, Qt::ControlModifier);
    QVERIFY(shown("close-prompt"));
    QCOMPARE(find<QLabel>("close-prompt-text")->text(), QString("two.txt has unsaved changes."));
    QTest::mouseClick(find<QPushButton>("keep-open"), Qt::LeftButton);
    QVERIFY(!shown("close-prompt"));
    QCOMPARE(tab_texts(), (QStringList{"one.txt", QString::fromUtf8("● two.txt")}));

    QTest::mouseClick(tab_close(QString::fromUtf8("● two.txt")), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("discard-and-close"), Qt::LeftButton);
    QCOMPARE(tab_texts(), QStringList{"one.txt"});
    QCOMPARE(bytes_of(dir("proj/two.txt")), std::string("two\n"));
    QCOMPARE(code()->toPlainText(), QString("one\n"));

    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);  // the cursor stayed where it was in the other file
    QTest::keyClicks(code(), "kept ");
    key(Qt::Key_W, Qt::ControlModifier);
    QTest::mouseClick(find<QPushButton>("save-and-close"), Qt::LeftButton);
    QCOMPARE(bytes_of(dir("proj/one.txt")), std::string("kept one\n"));
    QVERIFY(tab_texts().isEmpty());
    QVERIFY(shown("editor-empty"));
    QVERIFY(!shown("editor-tabs"));
  }

  void goToLineSelectsTheLineOrSaysWhy() {
    write_bytes(dir("proj/lines.txt"), "alpha\nbeta\ngamma\ndelta\n");
    open(dir("proj/lines.txt"));
    code()->setFocus();
    key(Qt::Key_G, Qt::ControlModifier);
    QVERIFY(shown("go-to-row"));
    auto* field = find<QLineEdit>("go-to-field");
    QCOMPARE(field->placeholderText(), QString::fromUtf8("1–5"));
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, "3a");
    key(Qt::Key_Return);
    QCOMPARE(message(), QString("Enter a line number."));
    field->clear();
    QTest::keyClicks(field, "0");
    QTest::mouseClick(find<QPushButton>("go-to-go"), Qt::LeftButton);
    QCOMPARE(message(), QString("This file has 5 lines."));
    field->clear();
    QTest::keyClicks(field, "+3");
    key(Qt::Key_Return);
    QVERIFY(!shown("go-to-row"));
    QCOMPARE(code()->textCursor().selectedText(), QString("gamma"));
    QVERIFY(code()->hasFocus());
    QCOMPARE(find<QLabel>("cursor-summary")->text(), QString::fromUtf8("Ln 3, Col 1  (5 selected)  ·  5 lines"));
  }

  void findCountsStepsAndCloses() {
    write_bytes(dir("proj/f.txt"), "aaaa\n");
    open(dir("proj/f.txt"));
    code()->setFocus();
    key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(shown("find-bar"));
    auto* field = find<QLineEdit>("find-field");
    QVERIFY(field->hasFocus());
    QTest::keyClicks(field, "aa");
    QCOMPARE(find<QLabel>("match-count")->text(), QString("1 of 2"));
    key(Qt::Key_Return);
    QCOMPARE(find<QLabel>("match-count")->text(), QString("2 of 2"));
    QVERIFY(field->hasFocus());
    QCOMPARE(code()->textCursor().selectionStart(), 2);
    key(Qt::Key_Escape);
    QVERIFY(!shown("find-bar"));
    key(Qt::Key_F3);  // also with the bar closed
    QCOMPARE(code()->textCursor().selectionStart(), 0);

    key(Qt::Key_H, Qt::ControlModifier);
    QVERIFY(shown("replace-field"));
    QTest::keyClicks(find<QLineEdit>("replace-field"), "b");
    QTest::mouseClick(find<QPushButton>("replace-all"), Qt::LeftButton);
    QCOMPARE(code()->toPlainText(), QString("bb\n"));
    QCOMPARE(message(), QString("Replaced 2 occurrences."));
    QCOMPARE(find<QLabel>("match-count")->text(), QString("No results"));
    QVERIFY(!find<QPushButton>("replace-all")->isEnabled());
  }

  void formatRunsOffTheWindowThread() {
    QDir().mkpath(dir("bin"));
    write_bytes(dir("bin/black"), "#!/bin/sh\nsleep 600\n");
    QFile::setPermissions(dir("bin/black"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir("bin").toUtf8() + ":" + path);
    app_->formatter_limit = std::chrono::seconds(2);
    write_bytes(dir("proj/slow.py"), "x = 1\n");
    open(dir("proj/slow.py"));
    QTest::mouseClick(find<QPushButton>("editor-format"), Qt::LeftButton);
    QCOMPARE(message(), QString::fromUtf8("Formatting with black…"));
    // The window goes on working while the formatter runs.
    code()->setFocus();
    QTest::keyClicks(code(), "y");
    QCOMPARE(find<QLabel>("cursor-summary")->text(), QString::fromUtf8("Ln 1, Col 2  ·  2 lines"));
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("black timed out after 2s and was stopped."), 60000);
    qputenv("PATH", path);
    QCOMPARE(code()->toPlainText(), QString("yx = 1\n"));
  }

  void formatWithBlackChangesOnlyTheBuffer() {
    write_bytes(dir("proj/ugly.py"), "x=[1,2 ,3]\n");
    open(dir("proj/ugly.py"));
    QTest::mouseClick(find<QPushButton>("editor-format"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Formatted with black."), 60000);
    QCOMPARE(code()->toPlainText(), QString("x = [1, 2, 3]\n"));
    QCOMPARE(bytes_of(dir("proj/ugly.py")), std::string("x=[1,2 ,3]\n"));
    QVERIFY(shown("editor-unsaved"));
    key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(bytes_of(dir("proj/ugly.py")), std::string("x = [1, 2, 3]\n"));
  }

  void saveAndSwitchStaysWhenTheSaveFails() {
    write_bytes(dir("proj/sub/a.txt"), "a\n");
    QDir().mkpath(dir("other"));
    open(dir("proj/sub/a.txt"));
    code()->setFocus();
    QTest::keyClicks(code(), "more ");
    QDir(dir("proj/sub")).removeRecursively();
    write_bytes(dir("proj/sub"), "a file where the folder was");
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, dir("other"));
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    QVERIFY(shown("save-and-switch"));
    QCOMPARE(find<QLabel>("switch-text")->text(), "Unsaved changes in " + dir("proj/sub/a.txt") + ".");
    QTest::mouseClick(find<QPushButton>("save-and-switch"), Qt::LeftButton);
    QVERIFY(shown("save-and-switch"));
    QVERIFY(message().startsWith("Save failed: "));
    QCOMPARE(QString::fromStdString(app_->opened_project), dir("proj"));
    QCOMPARE(code()->toPlainText(), QString("more a\n"));
    QTest::mouseClick(find<QPushButton>("stay-here"), Qt::LeftButton);
    QVERIFY(!shown("save-and-switch"));
  }

  void everyControlHasAName() {
    write_bytes(dir("proj/src/lib.rs"), "pub fn one() {}\nfn two() {}\n");
    app_->problems = {{"src/lib.rs", 2, 1, orvek::intel::DiagnosticSeverity::Warning, "unused"}};
    open(dir("proj/src/lib.rs"));
    app_->editor.find_open = app_->editor.replace_open = app_->editor.goto_open = true;
    app_->editor.pending_close = app_->editor.current_file;
    window_->show_state();
    QCOMPARE(find<QToolButton>("outline-toggle")->text(), QString("Outline (2 symbols)"));
    QCOMPARE(find<QToolButton>("file-problems-toggle")->text(), QString::fromUtf8("⚠ Problems in this file (1)"));
    auto* panel = find<QWidget>("editor-panel");
    int checked = 0;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
      if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                               qobject_cast<QPlainTextEdit*>(w))) {
        continue;
      }
      ++checked;
      QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
    QVERIFY(checked >= 15);
    QCOMPARE(find<QToolButton>("tab-close")->accessibleName(), QString("Close (Ctrl+W)"));
    QCOMPARE(find<QPushButton>("editor-save")->accessibleName(), QString::fromUtf8("💾 Save"));
    QCOMPARE(find<QToolButton>("match-case")->accessibleName(), QString("Match case"));
    QCOMPARE(find<QPlainTextEdit>("composer")->accessibleName(), QString("Message"));
  }
};

QTEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
