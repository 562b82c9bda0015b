// The Editor tab in the window on the offscreen platform, driven by keys and
// the pointer: typing and saving byte for byte, the close prompt, go to line,
// find, Format off the window's thread, and every control named.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTest>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/app.hpp"
#include "app/editor_files.hpp"
#include "app/editor_tabs.hpp"
#include "app/project.hpp"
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

// The program's resident memory.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// 200,000 lines of code.
std::string many_lines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  return text;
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
  // Ctrl+S, and the end of the save it starts off the window's thread.
  void save_by_key() {
    key(Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!orvek::desktop::tab_saves_pending(*app_), 120000);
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
  // A key to the window's focused control, as the user presses it: the
  // question opens on Cancel.
  static void answer_by_key(QDialog* question, Qt::Key key) {
    auto* focused = qobject_cast<QPushButton*>(question->focusWidget());
    QVERIFY(focused);
    QCOMPARE(focused->text(), QString("Cancel"));
    QTest::keyClick(focused, key);
  }
  // Clicks the window's button that reads `text`.
  static void click_answer(QDialog* question, const QString& text) {
    for (auto* b : question->findChildren<QPushButton*>()) {
      if (b->text() == text && b->isVisible()) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    }
    QFAIL(qPrintable("no button " + text));
  }
  // The tabs shown: those the strip let go of (it builds them again on a
  // change) are deleted first, as the window does once idle.
  QStringList tab_texts() const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (auto* b : window_->findChildren<QToolButton*>("tab-label")) out << b->text();
    return out;
  }
  QAbstractButton* tab_close(const QString& label) const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    open_window([](App& app) { app.layout.welcome_dismissed = true; });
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

    save_by_key();
    // The file's lines end in CRLF, and so does the one typed.
    QCOMPARE(bytes_of(dir("proj/a.txt")), original + "!\xF0\x9F\x8E\x89\r\n");
    QCOMPARE(message(), QString("Saved."));
    QCOMPARE(status(), "Saved " + dir("proj/a.txt") + ".");
    QCOMPARE(tab_texts(), QStringList{"a.txt"});

    // Deleting the character above U+FFFF removes all four of its bytes.
    QTextCursor at(code()->document());
    at.setPosition(6);
    code()->setTextCursor(at);
    key(Qt::Key_Delete);
    key(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!orvek::desktop::tab_saves_pending(*app_), 120000);
    QCOMPARE(bytes_of(dir("proj/a.txt")), std::string("first  line\r\nsecond!\xF0\x9F\x8E\x89\r\n"));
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

  // A large file comes in from a worker; lines are coloured where they are
  // shown, also far down and after an edit that changes what follows.
  void aLargeFileComesInTheBackgroundAndIsColouredWhereShown() {
    std::string big;
    int lines = 0;
    while (big.size() <= orvek::desktop::kBackgroundReadBytes) {
      big += "fn f" + std::to_string(lines++) + "() {}\n";
    }
    write_bytes(dir("proj/big.rs"), big);
    orvek::desktop::open_file_in_editor(*app_, std::filesystem::path(dir("proj/big.rs").toStdString()));
    window_->show_state();
    QCOMPARE(message(), QString::fromUtf8("Opening big.rs…"));
    QVERIFY(code()->isReadOnly());
    QTRY_COMPARE_WITH_TIMEOUT(code()->document()->blockCount(), lines + 1, 60000);
    QVERIFY(!code()->isReadOnly());
    QVERIFY(!shown("editor-message"));
    // The caret starts where the view does, at the first line.
    QCOMPARE(code()->textCursor().position(), 0);
    QCOMPARE(app_->editor.selection, (orvek::desktop::TextSelection{0, 0}));
    auto colour_at = [&](int block, int column) {
      const QTextBlock b = code()->document()->findBlockByNumber(block);
      for (const auto& range : b.layout()->formats()) {
        if (range.start <= column && column < range.start + range.length) return range.format.foreground().color();
      }
      return QColor();
    };
    auto show_line = [&](int block) {
      code()->setTextCursor(QTextCursor(code()->document()->findBlockByNumber(block)));
      code()->centerCursor();
      QApplication::processEvents();
    };
    const QColor keyword(0x56, 0x9C, 0xD6), comment(0x6A, 0x99, 0x55);
    QCOMPARE(colour_at(1, 0), keyword);
    show_line(lines - 2);
    QCOMPARE(colour_at(lines - 2, 0), keyword);

    // An open comment at the top reaches the lines far below once shown.
    show_line(0);
    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(code(), "/*");
    QCOMPARE(colour_at(1, 0), comment);
    show_line(lines - 2);
    QCOMPARE(colour_at(lines - 2, 0), comment);
    show_line(0);
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_Delete);
    show_line(lines - 2);
    QCOMPARE(colour_at(lines - 2, 0), keyword);

    // An edit far down is saved with every other byte as it was.
    QTextCursor at(code()->document()->findBlockByNumber(lines - 2));
    code()->setTextCursor(at);
    QTest::keyClicks(code(), "// x");
    key(Qt::Key_Return);
    save_by_key();
    std::string want = big;
    want.insert(want.size() - ("fn f" + std::to_string(lines - 2) + "() {}\n").size() -
                    ("fn f" + std::to_string(lines - 1) + "() {}\n").size(),
                "// x\n");
    want.insert(0, "*");  // of the "/*" typed at the top, the "/" was deleted
    QVERIFY(bytes_of(dir("proj/big.rs")) == want);
  }

  // A file of 200,000 lines opens while the window keeps answering: its
  // document is made off the window's thread. Made on the window's thread
  // it stops the window for about seven seconds under the sanitizers, many
  // times the bound; what is left there (taking the document in) stays far
  // below it even on a loaded machine.
  void aFileOfManyLinesOpensWhileTheWindowAnswers() {
    constexpr int kLines = 200000;
    constexpr std::chrono::milliseconds kBound{2000};
    const std::string big = many_lines(kLines);
    write_bytes(dir("proj/many.rs"), big);
    // The text is read and its document made off the window's thread, which
    // on a machine running the whole suite may take minutes: the wait is
    // long, and the test fails here, saying so, if the text never came.
    // Until it comes the area shows an empty, read-only document.
    const auto ready = [&] { return code()->document()->blockCount() == kLines + 1 && !code()->isReadOnly(); };
    QElapsedTimer waited;
    waited.start();
    const auto pause = orvek::test::longest_pause([&] { open(dir("proj/many.rs")); }, ready, std::chrono::minutes(15));
    qInfo("opening %d lines took %lld ms; the window's longest pause was %lld ms", kLines,
          static_cast<long long>(waited.elapsed()), static_cast<long long>(pause.count()));
    QVERIFY2(ready(), qPrintable(QString("the text was not in after %1 s").arg(waited.elapsed() / 1000)));
    QVERIFY2(pause < kBound, qPrintable(QString("the window did not answer for %1 ms").arg(pause.count())));
    QCOMPARE(code()->document()->findBlockByNumber(kLines - 1).text(),
             QString("let value_%1 = compute(%1);").arg(kLines - 1));
    QCOMPARE(code()->textCursor().position(), 0);
    // It edits and saves like any other.
    code()->setFocus();
    QTest::keyClicks(code(), "// ");
    save_by_key();
    QVERIFY(bytes_of(dir("proj/many.rs")) == "// " + big);
  }

  // Ctrl+S of a tab of many megabytes: the text is written off the
  // window's thread, which goes on taking keys meanwhile. What is typed
  // after Ctrl+S stays in the tab, unsaved, and is not in the file.
  void savingALargeTabLeavesTheWindowAnswering() {
    constexpr int kLines = 600000;
    const std::string big = many_lines(kLines);
    write_bytes(dir("proj/large.rs"), big);
    open(dir("proj/large.rs"));
    QTRY_VERIFY_WITH_TIMEOUT(code()->document()->blockCount() == kLines + 1 && !code()->isReadOnly(), 300000);
    code()->setFocus();
    QTest::keyClicks(code(), "// ");
    QElapsedTimer took;
    bool typed_after = false;
    const auto pause = orvek::test::longest_pause(
        [&] {
          took.start();
          key(Qt::Key_S, Qt::ControlModifier);
          QTest::keyClicks(code(), "x");
          typed_after = true;
        },
        [&] { return typed_after && !orvek::desktop::tab_saves_pending(*app_); }, std::chrono::minutes(5));
    const qint64 whole = took.elapsed();
    qInfo("saving %d lines took %lld ms; the window's longest pause was %lld ms", kLines, static_cast<long long>(whole),
          static_cast<long long>(pause.count()));
    QVERIFY2(pause.count() < std::max<qint64>(2000, whole / 3),
             qPrintable(QString("the save kept the window from answering for %1 of its %2 ms").arg(pause.count()).arg(whole)));
    QVERIFY(bytes_of(dir("proj/large.rs")) == "// " + big);
    QVERIFY(orvek::desktop::editor_dirty(*app_));
    QCOMPARE(app_->editor.buffer.line(0), std::string_view("// xlet value_0 = compute(0);"));
  }

  // The same file costs the editor little more memory than Qt's bare
  // plain-text editor holding its text: the editor's own copy of the text
  // as lines, not a second document or what making it left behind. The
  // editor is measured first, so the bare one gets the memory it freed.
  void aFileOfManyLinesCostsLittleMoreThanABareEditor() {
    // Under the address sanitizer freed memory waits in a quarantine and
    // would count as held: the measurement runs in a copy of this program
    // without one.
    const QString no_quarantine = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    if (!qEnvironmentVariable("ASAN_OPTIONS").contains(no_quarantine)) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      const QString options = env.value("ASAN_OPTIONS");
      env.insert("ASAN_OPTIONS", (options.isEmpty() ? QString() : options + ":") + no_quarantine);
      QProcess copy;
      copy.setProcessEnvironment(env);
      copy.setProcessChannelMode(QProcess::ForwardedChannels);
      copy.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
      QVERIFY(copy.waitForFinished(300000));
      QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
      QCOMPARE(copy.exitCode(), 0);
      return;
    }
    constexpr int kLines = 200000;
    const std::string big = many_lines(kLines);
    write_bytes(dir("proj/many.rs"), big);
    const std::size_t start = resident_bytes();
    open(dir("proj/many.rs"));
    QTRY_VERIFY_WITH_TIMEOUT(code()->document()->blockCount() == kLines + 1 && !code()->isReadOnly(), 120000);
    QTest::qWait(200);
    const std::size_t ours = resident_bytes() - start;

    const std::size_t between = resident_bytes();
    QPlainTextEdit bare;
    bare.setLineWrapMode(QPlainTextEdit::NoWrap);
    bare.resize(code()->size());
    bare.setPlainText(QString::fromUtf8(big.data(), static_cast<qsizetype>(big.size())));
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    QTest::qWait(200);
    const std::size_t theirs = resident_bytes() - between;
    qInfo("memory for %d lines: the editor %zu MB, a bare editor %zu MB", kLines, ours >> 20, theirs >> 20);
    QVERIFY2(ours * 2 <= theirs * 3, qPrintable(QString("%1 MB against %2 MB").arg(ours >> 20).arg(theirs >> 20)));
  }

  // In a file of CR LF lines, Copy puts the file's own characters on the
  // clipboard, not the "␍" the area shows; pasting keeps them, and a "␍"
  // pasted from elsewhere is a carriage return too. What assistive
  // technology reads is the file's text.
  void copyAndPasteInACrlfFileKeepTheCarriageReturns() {
    write_bytes(dir("proj/crlf.txt"), "one\r\ntwo\r\n");
    open(dir("proj/crlf.txt"));
    code()->setFocus();
    code()->selectAll();
    key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("one\r\ntwo\r\n"));
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    QApplication::clipboard()->setText(QString::fromUtf8("x\xE2\x90\x8D\n"));
    key(Qt::Key_V, Qt::ControlModifier);
    save_by_key();
    const std::string saved = "one\r\ntwo\r\none\r\ntwo\r\nx\r\n";
    QCOMPARE(bytes_of(dir("proj/crlf.txt")), saved);
    QCOMPARE(message(), QString("Saved."));

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(code());
    QVERIFY(access && access->textInterface());
    QAccessibleTextInterface* text = access->textInterface();
    QCOMPARE(text->text(0, text->characterCount()), QString::fromStdString(saved));
    QCOMPARE(text->text(3, 6), QString("\r\nt"));
    QCOMPARE(access->text(QAccessible::Value), QString::fromStdString(saved));
    // Cut takes the file's characters too.
    code()->setTextCursor(QTextCursor(code()->document()));
    key(Qt::Key_End, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("one\r"));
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
    save_by_key();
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

  // A click on a tab or on its "×" builds the tab strip again: the tab
  // clicked stays until its click has been handled to its end.
  void aTabClickedOutlivesItsOwnClick() {
    write_bytes(dir("proj/one.txt"), "one\n");
    write_bytes(dir("proj/two.txt"), "two\n");
    open(dir("proj/one.txt"));
    open(dir("proj/two.txt"));
    QCOMPARE(tab_texts(), (QStringList{"one.txt", "two.txt"}));
    QAbstractButton* one = nullptr;
    for (auto* b : window_->findChildren<QToolButton*>("tab-label")) {
      if (b->text() == "one.txt") one = b;
    }
    QVERIFY(one);
    QVERIFY(orvek::test::outlives_its_click(one, one->parentWidget()));
    QCOMPARE(code()->toPlainText(), QString("one\n"));
    QAbstractButton* close = tab_close("two.txt");
    QVERIFY(orvek::test::outlives_its_click(close, close->parentWidget()));
    QCOMPARE(tab_texts(), QStringList{"one.txt"});
  }

  // Two quick clicks on a clean tab's "×" close that tab alone, though the
  // next tab moves under the pointer between them.
  void aQuickSecondClickOnATabsCloseClosesNoOther() {
    for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) write_bytes(dir("proj/") + name, "text\n");
    for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) open(dir("proj/") + name);
    QCOMPARE(tab_texts(), (QStringList{"a1.txt", "a2.txt", "a3.txt"}));
    // The next tab's "×" takes the place of the first's.
    QCOMPARE(orvek::test::click_twice_quickly(*window_, tab_close("a1.txt")), QString::fromUtf8("tab-close ×"));
    QCOMPARE(tab_texts(), (QStringList{"a2.txt", "a3.txt"}));
    // A later click is a click of its own.
    QTest::mouseClick(tab_close("a2.txt"), Qt::LeftButton);
    QCOMPARE(tab_texts(), QStringList{"a3.txt"});
  }

  // A file over the editor's limit opens as an empty tab that takes no
  // keys, as one still loading does, and says so: nothing looks edited.
  void aFileOverTheLimitTakesNoKeys() {
    QDir().mkpath(dir("proj"));
    QFile huge(dir("proj/huge.log"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(static_cast<qint64>(orvek::desktop::kEditorFileLimit) + 1));  // sparse
    huge.close();
    open(dir("proj/huge.log"));
    QTRY_VERIFY_WITH_TIMEOUT(!app_->editor.loading, 120000);
    window_->show_state();
    QCOMPARE(status(), QString("Open failed."));
    QCOMPARE(message(), QString("Cannot open as UTF-8 text (the file is larger than 32 MB). Binary files aren't "
                                "editable here."));
    QVERIFY(code()->isReadOnly());
    code()->setFocus();
    QTest::keyClicks(code(), "typed");
    key(Qt::Key_Return);
    type(code(), "x");
    QCOMPARE(code()->toPlainText(), QString());
    QVERIFY(!orvek::desktop::editor_dirty(*app_));
    QCOMPARE(tab_texts(), QStringList{"huge.log"});
    QCOMPARE(message(), QString("huge.log is larger than 32 MB, too large to edit here: what you typed was not taken."));
  }

  // Keys typed while a file of 200,000 lines is still coming in (read, then
  // its document made aside) are not taken, and the editor says so rather
  // than dropping them without a word; the empty area says the file is
  // loading. Once the text is in, keys are taken again.
  void keysTypedWhileAFileLoadsAreRefusedAloud() {
    constexpr int kLines = 200000;
    write_bytes(dir("proj/many.rs"), many_lines(kLines));
    open(dir("proj/many.rs"));
    const QString loading = QString::fromUtf8("many.rs is still loading…");
    const QString refused =
        QString::fromUtf8("many.rs is still loading: what you typed was not taken. Type again once its text shows.");
    code()->setFocus();
    QVERIFY(app_->editor.loading);
    QVERIFY(code()->isReadOnly());
    QCOMPARE(code()->placeholderText(), loading);
    QTest::keyClicks(code(), "abc");
    QCOMPARE(message(), refused);
    QVERIFY(shown("editor-message"));

    // Read; its document is still being made off the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(!app_->editor.loading, 120000);
    QVERIFY(code()->isReadOnly());
    QCOMPARE(code()->placeholderText(), loading);
    code()->setFocus();
    type(code(), "x");
    key(Qt::Key_Return);
    QCOMPARE(message(), refused);

    QTRY_VERIFY_WITH_TIMEOUT(code()->document()->blockCount() == kLines + 1 && !code()->isReadOnly(), 120000);
    QVERIFY(!shown("editor-message"));
    QVERIFY(code()->placeholderText().isEmpty());
    QCOMPARE(code()->document()->firstBlock().text(), QString("let value_0 = compute(0);"));
    QVERIFY(!orvek::desktop::editor_dirty(*app_));
    code()->setFocus();
    QTest::keyClicks(code(), "x");
    QCOMPARE(code()->document()->firstBlock().text(), QString("xlet value_0 = compute(0);"));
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
    key(Qt::Key_Return);  // the first Enter shows the occurrence the count names
    QCOMPARE(find<QLabel>("match-count")->text(), QString("1 of 2"));
    QCOMPARE(code()->textCursor().selectionStart(), 0);
    QCOMPARE(code()->textCursor().selectedText(), QString("aa"));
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
    app_->editor.formatter_limit = std::chrono::seconds(2);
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
    save_by_key();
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
    QCOMPARE(QString::fromStdString(app_->project.opened), dir("proj"));
    QCOMPARE(code()->toPlainText(), QString("more a\n"));
    QTest::mouseClick(find<QPushButton>("stay-here"), Qt::LeftButton);
    QVERIFY(!shown("save-and-switch"));
  }

  // Two tabs with unsaved text behind the shown one: deleting the shown
  // file, switching the project and closing the window each name both and
  // lose neither unasked.
  void unsavedTabsBehindTheShownOneAreNeverDroppedUnasked() {
    write_bytes(dir("proj/one.txt"), "one\n");
    write_bytes(dir("proj/two.txt"), "two\n");
    write_bytes(dir("proj/three.txt"), "three\n");
    QDir().mkpath(dir("other"));
    open(dir("proj/one.txt"));
    code()->setFocus();
    QTest::keyClicks(code(), "1 ");
    open(dir("proj/two.txt"));
    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);  // the cursor stayed where it was in one.txt
    QTest::keyClicks(code(), "2 ");
    open(dir("proj/three.txt"));
    const QStringList dirty_tabs{QString::fromUtf8("● one.txt"), QString::fromUtf8("● two.txt"), "three.txt"};
    QCOMPARE(tab_texts(), dirty_tabs);
    const QString both = dir("proj/one.txt") + ", " + dir("proj/two.txt");

    // Deleting the shown (clean) file leaves the other tabs in sight.
    app_->layout.welcome_dismissed = false;
    app_->project.delete_target = dir("proj/three.txt").toStdString();
    window_->show_state();
    auto* confirm = find<QDialog>("Delete");
    QTRY_VERIFY_WITH_TIMEOUT(confirm->isVisible(), 60000);
    click_answer(confirm, "Delete");
    settle();
    window_->show_state();
    QVERIFY(!QFile::exists(dir("proj/three.txt")));
    QVERIFY(shown("editor-tabs"));
    QVERIFY(shown("editor-empty"));
    QCOMPARE(tab_texts(), dirty_tabs);

    // A project switch asks, naming both, and Stay here keeps them.
    auto* field = find<QLineEdit>("project-path");
    field->clear();
    QTest::keyClicks(field, dir("other"));
    QTest::mouseClick(find<QPushButton>("load"), Qt::LeftButton);
    QVERIFY(shown("save-and-switch"));
    QCOMPARE(find<QLabel>("switch-text")->text(), "Unsaved changes in " + both + ".");
    QTest::mouseClick(find<QPushButton>("stay-here"), Qt::LeftButton);
    QCOMPARE(tab_texts(), dirty_tabs);

    // Closing the window asks too; Return means Cancel and keeps the window.
    window_->close();
    QVERIFY(window_->isVisible());
    auto* question = find<QDialog>("Unsaved changes");
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    QStringList texts;
    for (auto* label : question->findChildren<QLabel*>()) texts << label->text();
    QVERIFY2(texts.join("\n").contains(dir("proj/one.txt") + "\n" + dir("proj/two.txt")), qPrintable(texts.join("|")));
    answer_by_key(question, Qt::Key_Return);
    QVERIFY(!question->isVisible());
    QVERIFY(window_->isVisible());
    QCOMPARE(tab_texts(), dirty_tabs);
    QCOMPARE(bytes_of(dir("proj/one.txt")), std::string("one\n"));

    // Save all writes both and lets the window close.
    window_->close();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    click_answer(question, "Save all");
    QVERIFY(!window_->isVisible());
    QCOMPARE(bytes_of(dir("proj/one.txt")), std::string("1 one\n"));
    QCOMPARE(bytes_of(dir("proj/two.txt")), std::string("2 two\n"));
  }

  void aFileChangedOnDiskIsNotOverwrittenUnasked() {
    write_bytes(dir("proj/c.txt"), "mine\n");
    open(dir("proj/c.txt"));
    code()->setFocus();
    QTest::keyClicks(code(), "edit ");
    write_bytes(dir("proj/c.txt"), "theirs\n");  // another program
    save_by_key();
    QCOMPARE(bytes_of(dir("proj/c.txt")), std::string("theirs\n"));
    auto* question = find<QDialog>("Changed on disk");
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    QStringList texts;
    for (auto* label : question->findChildren<QLabel*>()) texts << label->text();
    QVERIFY2(texts.contains("c.txt changed on disk since you opened it"), qPrintable(texts.join("|")));
    answer_by_key(question, Qt::Key_Return);
    QVERIFY(!question->isVisible());
    QCOMPARE(bytes_of(dir("proj/c.txt")), std::string("theirs\n"));
    QCOMPARE(tab_texts(), QStringList{QString::fromUtf8("● c.txt")});

    save_by_key();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    click_answer(question, "Overwrite");
    QCOMPARE(bytes_of(dir("proj/c.txt")), std::string("edit mine\n"));
    QCOMPARE(tab_texts(), QStringList{"c.txt"});

    code()->setFocus();
    QTest::keyClicks(code(), "more ");
    write_bytes(dir("proj/c.txt"), "theirs again\n");
    save_by_key();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    click_answer(question, "Reload");
    QCOMPARE(code()->toPlainText(), QString("theirs again\n"));
    QCOMPARE(tab_texts(), QStringList{"c.txt"});
    QCOMPARE(bytes_of(dir("proj/c.txt")), std::string("theirs again\n"));

    // A tab without unsaved text follows the file by itself.
    write_bytes(dir("proj/c.txt"), "and once more\n");
    QTRY_COMPARE_WITH_TIMEOUT(code()->toPlainText(), QString("and once more\n"), 60000);
    QCOMPARE(tab_texts(), QStringList{"c.txt"});
  }

  void newLinesInACrlfFileEndInCrlf() {
    write_bytes(dir("proj/crlf.txt"), "a\r\nb\r\n");
    open(dir("proj/crlf.txt"));
    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_End);  // after the line's own carriage return
    key(Qt::Key_Return);
    QTest::keyClicks(code(), "x");
    key(Qt::Key_Down);
    key(Qt::Key_Home);
    key(Qt::Key_Return);  // at a line's start
    key(Qt::Key_Right);
    key(Qt::Key_Return);  // inside a line
    save_by_key();
    QCOMPARE(bytes_of(dir("proj/crlf.txt")), std::string("a\r\nx\r\n\r\nb\r\n\r\n"));

    // A file with line feeds keeps line feeds.
    write_bytes(dir("proj/lf.txt"), "a\nb\n");
    open(dir("proj/lf.txt"));
    code()->setFocus();
    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_End);
    key(Qt::Key_Return);
    save_by_key();
    QCOMPARE(bytes_of(dir("proj/lf.txt")), std::string("a\n\nb\n"));
  }

  // The offscreen platform takes Ctrl+Y for redo by itself; an X11 display,
  // like the user's, takes only Ctrl+Shift+Z. So the check runs again on a
  // virtual X display when there is one.
  void undoAndRedoWithEitherKey() {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
      const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
      if (xvfb.isEmpty()) QSKIP("xvfb-run is not installed");
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("QT_QPA_PLATFORM", "xcb");
      env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");  // no session bus on the virtual display
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::MergedChannels);
      child.start(xvfb, {"-a", "-s", "-screen 0 1280x900x24", QCoreApplication::applicationFilePath(),
                         "undoAndRedoWithEitherKey"});
      QVERIFY(child.waitForFinished(300000));
      QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
    }
    write_bytes(dir("proj/u.txt"), "base\n");
    open(dir("proj/u.txt"));
    // Straight to the text area: a virtual display without a window manager
    // may not give the window the keyboard.
    auto keys = [&](Qt::Key k, Qt::KeyboardModifiers mods) { QTest::keyClick(code(), k, mods); };
    code()->setFocus();
    QTest::keyClicks(code(), "abc");
    keys(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(code()->toPlainText(), QString("base\n"));
    QCOMPARE(tab_texts(), QStringList{"u.txt"});
    keys(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(code()->toPlainText(), QString("abcbase\n"));
    QCOMPARE(tab_texts(), QStringList{QString::fromUtf8("● u.txt")});
    keys(Qt::Key_Z, Qt::ControlModifier);
    keys(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(code()->toPlainText(), QString("abcbase\n"));
    key(Qt::Key_S, Qt::ControlModifier);  // the window's key, wherever the keyboard is
    QTRY_VERIFY_WITH_TIMEOUT(!orvek::desktop::tab_saves_pending(*app_), 120000);
    QCOMPARE(bytes_of(dir("proj/u.txt")), std::string("abcbase\n"));
  }

  void problemRowsReadAsTheyShouldAndOpenAtTheirLine() {
    write_bytes(dir("proj/src/main.rs"), "fn main() {\n    let a = 1\n    let b = 2;\n}\n");
    app_->project.problems = {{"src/main.rs", 2, 14, orvek::intel::DiagnosticSeverity::Error, "expected `;`"},
                      {"src/main.rs", 3, 9, orvek::intel::DiagnosticSeverity::Warning, "unused variable: `b`"}};
    app_->layout.central_tab = CentralTab::Problems;
    window_->show_state();
    auto* rows = find<QListWidget>("problems-rows");
    QCOMPARE(rows->count(), 2);
    QCOMPARE(rows->item(0)->text(), QString::fromUtf8("🔴 src/main.rs:2:14  expected `;`"));
    QCOMPARE(rows->item(1)->text(), QString::fromUtf8("🟡 src/main.rs:3:9  unused variable: `b`"));
    QCOMPARE(rows->item(0)->foreground().color(), QColor(220, 100, 100));
    QCOMPARE(rows->item(1)->foreground().color(), QColor(220, 150, 80));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
    QVERIFY(list);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) names << list->child(i)->text(QAccessible::Name);
    QVERIFY2(names.contains(QString::fromUtf8("🟡 src/main.rs:3:9  unused variable: `b`")), qPrintable(names.join("|")));

    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(1)).center());
    QCOMPARE(app_->layout.central_tab, CentralTab::Editor);
    QTRY_COMPARE_WITH_TIMEOUT(code()->toPlainText(), QString("fn main() {\n    let a = 1\n    let b = 2;\n}\n"), 60000);
    QCOMPARE(find<QLabel>("cursor-summary")->text(), QString::fromUtf8("Ln 3, Col 9  ·  5 lines"));
    QCOMPARE(code()->textCursor().blockNumber(), 2);
    QCOMPARE(code()->textCursor().positionInBlock(), 8);
  }

  void quickFinderListHugsItsRowsUpTo320() {
    for (int i = 0; i < 60; ++i) write_bytes(dir("proj/f%1.txt").arg(i, 2, 10, QChar('0')), "x\n");
    write_bytes(dir("proj/zeta.md"), "z\n");
    orvek::desktop::spawn_tree_reload(*app_);
    settle();
    window_->show_state();
    key(Qt::Key_P, Qt::ControlModifier);
    auto* query = find<QLineEdit>("finder-query");
    QTRY_VERIFY_WITH_TIMEOUT(query->isVisible(), 60000);
    auto* list = find<QListWidget>("finder-list");
    auto* rule = find<QFrame>("finder-rule");
    QVERIFY(rule->isVisible());
    QCOMPARE(rule->frameShape(), QFrame::HLine);
    QCOMPARE(rule->height(), 6);
    QVERIFY(rule->geometry().top() >= query->geometry().bottom());
    QVERIFY(rule->geometry().bottom() <= list->geometry().top());
    QCOMPARE(list->count(), 40);
    QCOMPARE(list->height(), 320);

    QTest::keyClicks(query, "zeta");
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(list->height() < 60, 60000);
    QVERIFY(list->height() >= list->sizeHintForRow(0));
    QTest::keyClick(query, Qt::Key_Escape);
  }

  void closingWithoutUnsavedTabsAsksNothingAndDiscardCloses() {
    write_bytes(dir("proj/a.txt"), "a\n");
    open(dir("proj/a.txt"));
    code()->setFocus();
    QTest::keyClicks(code(), "x");
    window_->close();
    auto* question = find<QDialog>("Unsaved changes");
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    answer_by_key(question, Qt::Key_Escape);
    QVERIFY(!question->isVisible());
    QVERIFY(window_->isVisible());
    window_->close();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), 60000);
    click_answer(question, "Discard");
    QVERIFY(!window_->isVisible());
    QCOMPARE(bytes_of(dir("proj/a.txt")), std::string("a\n"));

    // A window with nothing unsaved closes at once.
    window_.reset();
    app_.reset();
    open_window([](App& app) { app.layout.welcome_dismissed = true; });
    open(dir("proj/a.txt"));
    window_->close();
    QVERIFY(!window_->isVisible());
  }

  void everyControlHasAName() {
    write_bytes(dir("proj/src/lib.rs"), "pub fn one() {}\nfn two() {}\n");
    app_->project.problems = {{"src/lib.rs", 2, 1, orvek::intel::DiagnosticSeverity::Warning, "unused"}};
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
    // Each tab's close button names the file it closes.
    const QString close_name = find<QToolButton>("tab-close")->accessibleName();
    QVERIFY2(close_name.startsWith("Close ") && close_name.size() > 6, qPrintable(close_name));
    QCOMPARE(find<QPushButton>("editor-save")->accessibleName(), QString::fromUtf8("💾 Save"));
    QCOMPARE(find<QToolButton>("match-case")->accessibleName(), QString("Match case"));
    QCOMPARE(find<QPlainTextEdit>("composer")->accessibleName(), QString("Message"));
  }
};

QTEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
