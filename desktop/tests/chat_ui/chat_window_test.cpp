// The Chat screen of the desktop window on the offscreen platform, driven
// through its widgets against the loopback model server: an agent run that
// asks before its command and writes files, its reply read back from the
// rendered document, Stop during a slow command, plain chat streaming, and
// closing the window during a reply or with a conversation that cannot be
// saved.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>
#include <QToolButton>

#include <signal.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/app.hpp"
#include "app/chat_look.hpp"
#include "app/conversation/transcript_texts.hpp"
#include "app/project.hpp"
#include "app/window_close.hpp"
#include "session/session_files.hpp"
#include "support/model_server.hpp"
#include "support/proc_file.hpp"
#include "support/two_files_run.hpp"
#include "support/temp_dir.hpp"
#include "ui/chat_panels.hpp"
#include "ui/hosted_dialogs.hpp"
#include "ui/main_window.hpp"
#include "ui/reply_document.hpp"
#include "ui/theme.hpp"
#include "ui/transcript_view.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::desktop::ui::ChatScreen;
using orvek::desktop::ui::MainWindow;
using orvek::desktop::ui::PermissionDialog;
using orvek::desktop::ui::TranscriptView;
using orvek::test::ModelServer;
using orvek::test::ScriptedTurn;

namespace {

constexpr int kPatience = 60000;  // ms; a loaded machine runs slowly

ScriptedTurn call(std::string id, std::string name, std::string args) {
  return ScriptedTurn::call(std::move(id), std::move(name), {std::move(args)});
}

// A fragment of the document whose text contains `text`.
std::optional<QTextFragment> fragment_with(const QTextDocument& doc, const QString& text) {
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().contains(text)) return it.fragment();
    }
  }
  return std::nullopt;
}

// The UTF-8 text cut into pieces of about `size` bytes, never inside a character.
std::vector<std::string> pieces_of(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.size(), at + size);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// A long reply of the kinds a model writes: headings, paragraphs, lists,
// tables and code blocks, one of them long.
std::string long_reply(std::size_t at_least) {
  std::string reply;
  for (int section = 0; reply.size() < at_least; ++section) {
    const std::string n = std::to_string(section);
    reply += "## Step " + n + "\n\nThe **module " + n + "** reads its input, checks every field and writes a `report` "
             "that the next step reads; nothing here is *optional*.\n\n";
    reply += "- first item of " + n + "\n- second item with `code`\n\n";
    reply += "| File | Lines |\n|---|---|\n| step" + n + ".py | " + n + " |\n| out.txt | 1 |\n\n";
    reply += "```python\n";
    const int lines = section == 3 ? 300 : 12;
    for (int i = 0; i < lines; ++i) {
      reply += "def f" + std::to_string(i) + "(x):  # line " + std::to_string(i) + "\n    return \"v\" + str(x * " +
               std::to_string(i) + ")\n";
    }
    reply += "```\n\n> Run it again with `python3 step" + n + ".py`.\n\n";
  }
  return reply;
}

}  // namespace

namespace {

// Whether a process is still there (a zombie waiting to be reaped is not).
bool process_running(const std::string& pid) {
  const std::string stat = orvek::test::read_proc_file("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

class ChatWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<orvek::test::TempDir> home_;
  std::unique_ptr<ModelServer> server_;
  std::unique_ptr<App> app_;
  std::unique_ptr<MainWindow> window_;

  std::filesystem::path project() const { return home_->path() / "proj"; }
  template <class T>
  T* find(const char* name) const {
    return orvek::test::find_named<T>(*window_, name);
  }
  // Widgets of the Chat screen and of the composer under it (the panel beside
  // the editor has its own of each).
  template <class T>
  T* on_screen(const char* name) const {
    T* w = window_->findChild<ChatScreen*>("chat-screen")->findChild<T*>(name);
    if (!w) w = find<QPlainTextEdit>("composer")->parentWidget()->findChild<T*>(name);
    if (!w) qFatal("no widget named %s on the Chat screen", name);
    return w;
  }
  TranscriptView* transcript() const { return window_->findChild<ChatScreen*>("chat-screen")->transcript(); }
  PermissionDialog* prompt() const { return window_->findChild<PermissionDialog*>(); }
  QPushButton* button_in(QWidget* parent, const char* text) const {
    for (auto* b : parent->findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text)) return b;
    }
    qFatal("no button %s", text);
  }
  // Types into the Chat screen's composer and presses Enter.
  void send(const char* text, bool agent_mode) {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Chat);
    auto* agent = on_screen<QCheckBox>("agent-mode");
    if (agent->isChecked() != agent_mode) QTest::mouseClick(agent, Qt::LeftButton, {}, QPoint(6, agent->height() / 2));
    QCOMPARE(app_->conversation.agent_mode, agent_mode);
    auto* box = find<QPlainTextEdit>("composer");
    box->setFocus();
    QTest::keyClicks(box, QString::fromUtf8(text));
    QCOMPARE(app_->conversation.composer_text, std::string(text));
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(app_->conversation.busy);
    QVERIFY(box->toPlainText().isEmpty());
  }
  void wait_for_prompt() {
    QTRY_VERIFY_WITH_TIMEOUT(prompt() && prompt()->isVisible(), kPatience);
  }
  // A plain reply whose save fails: a file stands where the state folder
  // should be. Returns that file's path.
  std::filesystem::path fail_a_save() {
    // The provider set up for the test counts as saved: only the failed
    // save is asked about.
    app_->settings_screen.settings_on_disk = app_->conversation.settings;
    const auto state = project() / ".orvek-ziru";
    std::filesystem::remove_all(state);
    { std::ofstream(state) << "not a folder"; }
    server_->push(ScriptedTurn::say("Noted."));
    send("remember this", false);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy && app_->jobs.saves.empty(), kPatience); }();
    if (app_->jobs.failed_saves.empty()) qFatal("the save did not fail");
    return state;
  }
  orvek::protocol::AgentSession stored() const {
    return orvek::session::load_session(project(), orvek::protocol::AgentMode::Ziru);
  }
  // The window's close while a reply streams: the bar asks `question`; Stay
  // here keeps the window and the reply going, Stop and close ends it and
  // the window closes.
  void close_while_streaming(const char* question) {
    QVERIFY(app_->conversation.busy);
    window_->close();
    QVERIFY(window_->isVisible());
    // The provider set up for the test is not saved: that is asked first,
    // and the run's question comes after its answer.
    auto* unsaved = find<QDialog>("Unsaved changes");
    QTRY_VERIFY_WITH_TIMEOUT(unsaved->isVisible(), kPatience);
    QVERIFY(!find<QWidget>("switch-text")->isVisible());
    QTest::mouseClick(button_in(unsaved, "Discard"), Qt::LeftButton);
    QVERIFY(window_->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("switch-text")->isVisible(), kPatience);
    QCOMPARE(find<QLabel>("switch-text")->text(), QString::fromUtf8(question));
    QCOMPARE(find<QPushButton>("discard-and-switch")->text(), QString("Stop and close"));
    QVERIFY(!find<QPushButton>("save-and-switch")->isVisible());
    // Keys typed ahead answer nothing.
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QTest::keyClick(window_.get(), Qt::Key_Space);
    QVERIFY(window_->isVisible());
    QVERIFY(app_->conversation.busy);

    QTest::mouseClick(find<QPushButton>("stay-here"), Qt::LeftButton);
    QVERIFY(window_->isVisible());
    QVERIFY(!find<QWidget>("switch-text")->isVisible());
    QTest::qWait(300);
    QVERIFY(app_->conversation.busy);
    QVERIFY(window_->isVisible());

    window_->close();
    QTRY_VERIFY_WITH_TIMEOUT(unsaved->isVisible(), kPatience);
    QTest::mouseClick(button_in(unsaved, "Discard"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>("switch-text")->isVisible(), kPatience);
    QTest::mouseClick(find<QPushButton>("discard-and-switch"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatience);
    QVERIFY(!app_->conversation.busy);
  }

 private slots:
  void init() {
    home_ = std::make_unique<orvek::test::TempDir>();
    std::filesystem::create_directories(project());
    orvek::test::isolate_environment(QByteArray::fromStdString((home_->path() / "config").string()),
                                     QByteArray::fromStdString(home_->path().string()));
    server_ = std::make_unique<ModelServer>();
    app_ = std::make_unique<App>(App::create(project()));
    app_->conversation.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                           .base_url = server_->base_url(),
                                           .api_key = "sk-test",
                                           .model = "test-model"};
    app_->conversation.settings.active_provider = "loopback";
    window_ = std::make_unique<MainWindow>(*app_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kPatience));
  }

  void cleanup() {
    window_.reset();
    app_.reset();
    server_.reset();
    home_.reset();
  }

  void anAgentRunAsksThenWritesAndRendersItsReply() {
    // The same run the console's test replays: both must leave the same files.
    orvek::test::push_two_files_run(*server_);
    const char* reply = orvek::test::kTwoFilesReply;

    send("make two files", true);
    wait_for_prompt();
    QCOMPARE(prompt()->windowTitle(), QString::fromUtf8("🔐 Permission needed"));
    QStringList labels;
    for (auto* l : prompt()->findChildren<QLabel*>()) labels << l->text();
    QVERIFY2(labels.contains(QString::fromUtf8("▶ Running: printf made > made.txt")), qPrintable(labels.join("|")));
    QVERIFY(!std::filesystem::exists(project() / "made.txt"));
    // The plan arrived before the question and shows in the side panel.
    QTRY_VERIFY_WITH_TIMEOUT(on_screen<QWidget>("plan-heading")->isVisible(), kPatience);
    QVERIFY(on_screen<QWidget>("plan-heading")->property("text").toString().contains(QString::fromUtf8("🗺 Plan — 0/2 done")));

    QTest::mouseClick(button_in(prompt(), "✓ Allow"), Qt::LeftButton);
    QVERIFY(!prompt()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    QVERIFY2(app_->project.status == "Agent finished — review changes in the Diff tab.",
             (app_->project.status + " / " + app_->conversation.chat_notice).c_str());
    std::ifstream made(project() / "made.txt");
    std::string made_text;
    std::getline(made, made_text);
    QCOMPARE(made_text, std::string(orvek::test::kMadeText));
    std::ifstream hello(project() / "hello.py");
    QCOMPARE(std::string(std::istreambuf_iterator<char>(hello), std::istreambuf_iterator<char>()),
             std::string(orvek::test::kHelloText));

    // The created-files panel lists the written file and previews it coloured.
    QStringList rows;
    auto* list = on_screen<QListWidget>("created-list");
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QVERIFY2(rows.contains(QString::fromUtf8("📄 hello.py")), qPrintable(rows.join("|")));
    QVERIFY(on_screen<QWidget>("run-notice")->isVisible());
    QVERIFY(on_screen<QLabel>("run-numbers")->text().contains("file"));

    // The reply is shown as markdown: markers gone, formats from the blocks.
    const QTextDocument* doc = nullptr;
    for (std::size_t i = 0; i < app_->conversation.transcript.size(); ++i) {
      if (app_->conversation.transcript[i].content == reply && transcript()->reply_document(i)) doc = transcript()->reply_document(i);
    }
    QVERIFY(doc != nullptr);
    const QString text = doc->toPlainText();
    QVERIFY2(text.contains("Wrote hello.py and made.txt, see hello()."), qPrintable(text));
    QVERIFY(!text.contains("**") && !text.contains("```") && !text.contains("## "));
    const auto colours = orvek::desktop::ui::ChatColours::of_theme(app_->layout.dark_mode);
    const auto heading = fragment_with(*doc, "Done");
    QVERIFY(heading);
    QCOMPARE(heading->charFormat().fontPointSize(), 16.5);
    const auto bold = fragment_with(*doc, "hello.py");
    QVERIFY(bold);
    QCOMPARE(bold->charFormat().foreground().color(), colours.strong);
    const auto italic = fragment_with(*doc, "made.txt");
    QVERIFY(italic && italic->charFormat().fontItalic());
    const auto code = fragment_with(*doc, "hello()");
    QVERIFY(code && code->charFormat().fontFixedPitch());
    const auto keyword = fragment_with(*doc, "def");
    QVERIFY(keyword);
    QCOMPARE(keyword->charFormat().foreground().color(),
             orvek::desktop::ui::qcolor(orvek::desktop::syntax_colour(orvek::intel::HighlightKind::Keyword, true)));
    QVERIFY(fragment_with(*doc, QString::fromUtf8("•")).has_value());
    bool table = false;
    for (QTextFrame* f : doc->rootFrame()->childFrames()) table = table || qobject_cast<QTextTable*>(f) != nullptr;
    QVERIFY(table);
  }

  void keysTypedWhileThePromptIsUpNeverAnswerIt() {
    server_->push(call("c1", "run_command", R"({"command":"ls && echo built > build-note.txt"})"));
    server_->push(ScriptedTurn::say("Built."));
    send("build it", true);
    // The user goes on typing into the composer while the run works.
    auto* box = find<QPlainTextEdit>("composer");
    window_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
    box->setFocus();
    QTest::keyClicks(box, "more");
    wait_for_prompt();
    QVERIFY(QTest::qWaitForWindowExposed(prompt(), kPatience));
    QCoreApplication::processEvents();
    for (auto* b : prompt()->findChildren<QPushButton*>()) {
      QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->text()));
    }
    // Only Deny takes the keyboard, and only by Tab; the prompt opens with
    // nothing of it focused.
    QCOMPARE(button_in(prompt(), "✓ Allow")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(button_in(prompt(), "✓✓ Allow all this run")->focusPolicy(), Qt::NoFocus);
    QCOMPARE(button_in(prompt(), "✕ Deny")->focusPolicy(), Qt::TabFocus);
    // The composer keeps the keyboard; the offscreen platform activates
    // every window it shows, and then the prompt holds the focus itself.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == box || (QGuiApplication::platformName() == "offscreen" && focus == prompt()));

    // Return, Space and the keypad's Enter go where a keyboard sends them:
    // to the focused widget, the prompt's window, the composer.
    for (QWidget* target : {focus, static_cast<QWidget*>(prompt()), static_cast<QWidget*>(box)}) {
      if (!target) continue;
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(target, Qt::Key_Space);
      QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
      QTest::keyClick(target, Qt::Key_Escape);
    }
    QCoreApplication::processEvents();
    QVERIFY(prompt()->isVisible());
    QVERIFY(app_->conversation.permission_request.has_value());
    QVERIFY(app_->conversation.busy);
    QVERIFY(!std::filesystem::exists(project() / "build-note.txt"));
    QVERIFY(box->toPlainText().startsWith("more"));

    // An explicit Tab into the prompt reaches Deny and nothing else.
    prompt()->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(prompt()->isActiveWindow(), kPatience);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : prompt(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button_in(prompt(), "✕ Deny"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button_in(prompt(), "✕ Deny"));
    QVERIFY(app_->conversation.permission_request.has_value());

    // A click on Allow still runs the command.
    QTest::mouseClick(button_in(prompt(), "✓ Allow"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    QVERIFY(std::filesystem::exists(project() / "build-note.txt"));
  }

  void stopEndsASlowRunAndKillsItsCommand() {
    server_->push(call("c1", "run_command", R"({"command":"echo $$ > pid.txt; exec sleep 120"})"));
    server_->push(ScriptedTurn::say("must not be asked"));
    send("run something slow", true);
    wait_for_prompt();
    QTest::mouseClick(button_in(prompt(), "✓ Allow"), Qt::LeftButton);
    std::string pid_text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          std::ifstream in(project() / "pid.txt");
          return static_cast<bool>(std::getline(in, pid_text)) && !pid_text.empty();
        }(),
        kPatience);
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    QCOMPARE(kill(pid, 0), 0);

    auto* stop = on_screen<QPushButton>("run-button");
    QVERIFY(stop->isVisible());
    QCOMPARE(stop->text(), QString::fromUtf8("⏹ Stop"));
    QTest::mouseClick(stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    QVERIFY(app_->conversation.paused);
    QCOMPARE(stop->text(), QString::fromUtf8("▶ Continue"));
    QTRY_VERIFY_WITH_TIMEOUT(kill(pid, 0) != 0, kPatience);
  }

  // What a run's command left running in the background ends with the
  // window, as it does with the console.
  void aRunsBackgroundCommandEndsWithTheWindow() {
    server_->push(call("c1", "run_command", R"({"command":"sleep 321 > /dev/null 2>&1 & echo $! > bg.pid"})"));
    server_->push(ScriptedTurn::say("started."));
    send("start something in the background", true);
    wait_for_prompt();
    QTest::mouseClick(button_in(prompt(), "✓ Allow"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    std::string pid;
    {
      std::ifstream in(project() / "bg.pid");
      QVERIFY(static_cast<bool>(std::getline(in, pid)) && !pid.empty());
    }
    QVERIFY(process_running(pid));
    window_.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!process_running(pid), kPatience);
  }

  void plainChatStreamsItsReply() {
    // The first reply stalls after its first pieces: they show while it runs.
    ScriptedTurn slow = ScriptedTurn::say("");
    slow.text = {"Hel", "lo so ", "far"};
    slow.events_before_end = 5;  // start, ping, block start and two pieces
    slow.stall = true;
    server_->push(slow);
    send("just chat", false);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.transcript.empty() && app_->conversation.transcript.back().content == "Hello so ", kPatience);
    QVERIFY(app_->conversation.busy);
    QVERIFY(on_screen<QWidget>("thinking")->isVisible());
    const QTextDocument* partial = transcript()->reply_document(app_->conversation.transcript.size() - 1);
    QVERIFY(partial);
    QCOMPARE(partial->toPlainText(), QString("Hello so"));
    QTest::mouseClick(on_screen<QPushButton>("run-button"), Qt::LeftButton);
    QVERIFY(!app_->conversation.busy);
    QCOMPARE(on_screen<QLabel>("chat-notice")->text(), QString("Cancelled."));

    // The stalled reply keeps the first server busy; the next goes to another.
    ModelServer second;
    ScriptedTurn whole = ScriptedTurn::say("");
    whole.text = {"Streaming ", "**reply**"};
    second.push(whole);
    app_->conversation.settings.providers["loopback"].base_url = second.base_url();
    send("again", false);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.busy, kPatience);
    QCOMPARE(app_->conversation.transcript.back().content, std::string("Streaming **reply**"));
    const QTextDocument* doc = transcript()->reply_document(app_->conversation.transcript.size() - 1);
    QVERIFY(doc);
    QCOMPARE(doc->toPlainText(), QString("Streaming reply"));
    QVERIFY(!on_screen<QWidget>("thinking")->isVisible());
  }

  void aStreamingReplyRedrawsOnlyItsLastPiece() {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    app_->conversation.transcript.push_back({"user", "write the steps"});
    app_->conversation.transcript.push_back({"assistant", ""});
    window_->show_state();
    const std::string reply = long_reply(24000);
    // The characters each piece put into the reply's document: all of a
    // document built afresh, else what was inserted into the one kept.
    const QTextDocument* doc = nullptr;
    long long added = 0;
    QMetaObject::Connection watch;
    std::vector<long long> work;
    for (const std::string& piece : pieces_of(reply, 7)) {
      app_->conversation.transcript.back().content += piece;
      added = 0;
      window_->show_state();
      const QTextDocument* now = transcript()->reply_document(1);
      QVERIFY(now);
      if (now != doc) {
        doc = now;
        added = doc->characterCount();
        QObject::disconnect(watch);
        watch = connect(doc, &QTextDocument::contentsChange, this, [&](int, int, int chars) { added += chars; });
      }
      work.push_back(added);
    }
    QObject::disconnect(watch);
    // The work per piece stays the size of a line or a table, however long
    // the reply has grown.
    const std::size_t quarter = work.size() / 4;
    auto mean = [&](std::size_t from, std::size_t to) {
      long long sum = 0;
      for (std::size_t i = from; i < to; ++i) sum += work[i];
      return static_cast<double>(sum) / static_cast<double>(to - from);
    };
    const long long most = *std::max_element(work.begin() + 1, work.end());
    QVERIFY2(most < 400, qPrintable(QString("a piece redrew %1 characters").arg(most)));
    QVERIFY2(mean(work.size() - quarter, work.size()) < 2 * mean(0, quarter) + 20,
             qPrintable(QString("%1 then %2").arg(mean(0, quarter)).arg(mean(work.size() - quarter, work.size()))));
    // And the document is the one a whole drawing gives.
    QTextDocument whole;
    orvek::desktop::ui::fill_reply_document(whole, reply, orvek::desktop::ui::ChatColours::of_theme(app_->layout.dark_mode));
    QCOMPARE(doc->toPlainText(), whole.toPlainText());
    QCOMPARE(doc->toHtml(), whole.toHtml());
  }

  void streamedRepliesDrawWhatAWholeReplyDraws() {
    const std::vector<std::string> replies = {
        "# Title\n\nSome **bold** and *italic* text with `code`.\r\n\n---\n1. first\n2. second\n\n> quote\n",
        "```rust\nfn main() {\n    let c = '\\n';\n    /* long\n comment */\n    let a = '\\x;\n}\n\n\n```\nafter the code",
        "| A | B |\n|:--|--:|\n| 1 | **2** |\n\n|---|\nplain\n```\nopen code block\nthat never ends",
        "Ünïcode — “quotes” ✓\n```js\nconst t = `multi\nline`;\nfoo\n(1);\n``\n```\n```py\nx\n",
        "```\n```\n\n\n```css\na { color: #fff; }\n```",
    };
    const auto colours = orvek::desktop::ui::ChatColours::of_theme(true);
    for (const std::string& reply : replies) {
      for (std::size_t size : {1u, 3u, 11u}) {
        QTextDocument streamed;
        orvek::desktop::ui::ReplyRenderer renderer(streamed, colours);
        std::string so_far;
        for (const std::string& piece : pieces_of(reply, size)) {
          so_far += piece;
          renderer.show(so_far);
          QTextDocument whole;
          orvek::desktop::ui::fill_reply_document(whole, so_far, colours);
          QVERIFY2(streamed.toHtml() == whole.toHtml(), qPrintable(QString::fromStdString(so_far)));
        }
      }
    }
    // A reply that changes other than at its end is drawn again.
    QTextDocument doc;
    orvek::desktop::ui::ReplyRenderer renderer(doc, colours);
    renderer.show("```py\nx = 1\n");
    renderer.show("Something else");
    QCOMPARE(doc.toPlainText(), QString("Something else"));
  }

  void aCommandsOutputOpensFromItsSummaryOrItsArrow() {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    std::string output = "exit code: 1\n--- stdout ---\n";
    for (int i = 0; i < 12; ++i) output += "tests/test_" + std::to_string(i) + ".py::test_case FAILED\n";
    app_->conversation.transcript.push_back({"assistant", output + "12 failed in 0.31s"});
    window_->show_state();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the new entry's layout, before clicking it
    auto* arrow = on_screen<QToolButton>("run-output");
    auto* title = on_screen<QLabel>("run-output-title");
    QVERIFY(title->text().contains("12 failed"));
    QCOMPARE(arrow->toolTip(), title->text());
    QLabel* body = nullptr;
    for (auto* label : transcript()->findChildren<QLabel*>()) {
      if (label->text().contains("test_11.py")) body = label;
    }
    QVERIFY(body);
    QVERIFY(!body->isVisible());  // a long output starts closed
    QTest::mouseClick(title, Qt::LeftButton);
    QVERIFY(body->isVisible());
    QCOMPARE(arrow->arrowType(), Qt::DownArrow);
    QTest::mouseClick(arrow, Qt::LeftButton);
    QVERIFY(!body->isVisible());
    QCOMPARE(arrow->arrowType(), Qt::RightArrow);
  }

  void theTranscriptFollowsNewTextUntilTheUserScrollsUp() {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    for (int i = 0; i < 40; ++i) app_->conversation.transcript.push_back({"assistant", "Line of a long reply number " + std::to_string(i)});
    window_->show_state();
    QScrollBar* bar = transcript()->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 60000);
    // New content while at the end: the view follows it.
    app_->conversation.transcript.push_back({"assistant", "## A heading\n\nand a paragraph\n\nand another"});
    window_->show_state();
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 60000);
    // Scrolled up, it stays where the user put it.
    bar->setValue(bar->maximum() / 3);
    const int kept = bar->value();
    QVERIFY(!transcript()->sticks_to_bottom());
    app_->conversation.transcript.push_back({"assistant", "more text"});
    window_->show_state();
    QTest::qWait(50);
    QCOMPARE(bar->value(), kept);
  }

  // A conversation longer than a page shows its latest messages; the
  // button above them builds the page before, keeping in view what was
  // shown, until the first message is there. A new message keeps what was
  // built; another conversation starts again from its latest page.
  void earlierMessagesComeAPageAtATimeUntilTheFirst() {
    using orvek::desktop::conversation::kTranscriptPage;
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    auto conversation = [](const std::string& topic) {
      std::vector<orvek::protocol::ChatMessage> out;
      for (std::size_t i = 0; i < 2 * kTranscriptPage + 10; ++i) {
        const std::string n = std::to_string(i);
        out.push_back(i % 2 == 0 ? orvek::protocol::ChatMessage{"user", topic + " question " + n}
                                 : orvek::protocol::ChatMessage{"assistant", "**Answer** " + n + "\n\n- one\n- two"});
      }
      return out;
    };
    app_->conversation.transcript = conversation("first");
    const std::size_t count = app_->conversation.transcript.size();
    const std::size_t first_built = count - kTranscriptPage;
    window_->show_state();
    TranscriptView* view = transcript();
    auto* earlier = view->findChild<QPushButton*>("transcript-earlier");
    QVERIFY(earlier->isVisible());
    QCOMPARE(earlier->text(), QString("Show earlier messages (%1 more)").arg(first_built));
    QCOMPARE(earlier->accessibleName(), earlier->text());
    QVERIFY(view->reply_document(count - 1));
    QVERIFY(view->reply_document(first_built + 1));
    QVERIFY(!view->reply_document(first_built - 1));

    // At the top, the next page goes above what the view shows.
    QScrollBar* bar = view->verticalScrollBar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, kPatience);
    bar->setValue(0);
    QWidget* shown = view->findChild<QWidget*>("user-text");
    QVERIFY(static_cast<QLabel*>(shown)->text().endsWith(QString(" question %1").arg(first_built)));
    const int at = shown->mapTo(view->viewport(), QPoint(0, 0)).y();
    QTest::mouseClick(earlier, Qt::LeftButton);
    QVERIFY(view->reply_document(first_built - 1));
    QCOMPARE(shown->mapTo(view->viewport(), QPoint(0, 0)).y(), at);
    QCOMPARE(earlier->text(), QString("Show earlier messages (%1 more)").arg(first_built - kTranscriptPage));

    QTest::mouseClick(earlier, Qt::LeftButton);
    QVERIFY(!earlier->isVisible());
    QVERIFY(view->reply_document(1));
    const auto texts = view->findChildren<QLabel*>("user-text");
    QVERIFY(std::any_of(texts.begin(), texts.end(), [](QLabel* l) { return l->text() == "first question 0"; }));
    int copies = 0;
    for (auto* b : view->findChildren<QToolButton*>()) copies += b->accessibleName().startsWith("Copy message ") ? 1 : 0;
    QCOMPARE(copies, static_cast<int>(count));
    QCOMPARE(view->reply_document(1)->toPlainText(), QString::fromUtf8("Answer 1\n• one\n• two"));

    app_->conversation.transcript.push_back({"assistant", "**late** answer"});
    window_->show_state();
    QVERIFY(view->reply_document(1));
    QCOMPARE(view->reply_document(count)->toPlainText(), QString("late answer"));

    app_->conversation.transcript = conversation("second");
    window_->show_state();
    QVERIFY(earlier->isVisible());
    QVERIFY(!view->reply_document(1));
    const auto shown_now = view->findChildren<QLabel*>("user-text");
    QCOMPARE(shown_now.size(), static_cast<qsizetype>(kTranscriptPage / 2));
    QVERIFY(std::all_of(shown_now.begin(), shown_now.end(), [](QLabel* l) { return l->text().startsWith("second"); }));
  }

  void theWorkAndMotionScreensShowTheSameConversation() {
    app_->conversation.transcript.push_back({"user", "hello there"});
    app_->conversation.transcript.push_back({"assistant", "**General** Kenobi"});
    QTest::mouseClick(find<QPushButton>("motion"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Motion);
    auto* motion = window_->findChild<ChatScreen*>("motion-screen");
    QVERIFY(motion->isVisible() && motion->files() != nullptr);
    QCOMPARE(motion->transcript()->reply_document(1)->toPlainText(), QString("General Kenobi"));
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("work"), Qt::LeftButton);
    auto* work = window_->findChild<ChatScreen*>("work-screen");
    QVERIFY(work->isVisible() && work->files() == nullptr);
  }

  // Started in a project folder, the window shows the folder's stored
  // conversation and, once they are read off the window's thread (begun
  // before there was a window to wake), the files its runs made.
  void theStartFoldersConversationAndItsFilesShow() {
    window_.reset();
    app_.reset();
    { std::ofstream(project() / "notes.md") << "one\ntwo\n"; }
    orvek::protocol::AgentSession stored;
    stored.messages.emplace_back(std::in_place_type<orvek::protocol::UserText>, "write notes");
    stored.transcript = {{"user", "write notes"}, {"assistant", "Wrote notes.md."}};
    stored.created_files = {"notes.md"};
    QVERIFY(orvek::session::save_session(project(), orvek::protocol::AgentMode::Ziru, stored).ok());
    app_ = std::make_unique<App>(App::create(project()));
    window_ = std::make_unique<MainWindow>(*app_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kPatience));
    QCOMPARE(app_->conversation.transcript.size(), std::size_t{2});
    QCOMPARE(app_->conversation.messages.size(), std::size_t{1});
    QTRY_COMPARE_WITH_TIMEOUT(app_->conversation.created_files.size(), std::size_t{1}, kPatience);
    QCOMPARE(app_->conversation.created_files[0].contents, std::string("one\ntwo\n"));
  }

  // Closing the window while an agent run streams its second turn asks
  // first; agreed, the run stops and is stored with the user's message and
  // what it said before the window goes.
  void closingDuringAStreamingRunAsksAndStoresTheStoppedRun() {
    ScriptedTurn look = call("c1", "list_dir", R"({"path":"."})");
    look.text = {"Looking at the files first."};
    server_->push(look);
    ScriptedTurn slow = ScriptedTurn::say("");
    slow.text = {"Hel", "lo so ", "far"};
    slow.events_before_end = 5;
    slow.stall = true;
    server_->push(slow);
    send("tidy the project", true);
    QTRY_VERIFY_WITH_TIMEOUT(server_->requests().size() >= 2, kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(app_->conversation.transcript.begin(), app_->conversation.transcript.end(),
                                         [](const auto& m) { return m.content == "Looking at the files first."; }),
                             kPatience);
    close_while_streaming(orvek::desktop::kStopRunAndClose);
    const auto file = stored();
    QVERIFY(file.transcript.size() >= 3);
    QCOMPARE(file.transcript.front().content, std::string("tidy the project"));
    QVERIFY(std::any_of(file.transcript.begin(), file.transcript.end(),
                        [](const auto& m) { return m.content == "Looking at the files first."; }));
    QCOMPARE(file.transcript.back().content, std::string(orvek::desktop::kStoppedRunLeft));
    QVERIFY(!file.messages.empty());
  }

  // The same for a plain reply: the user's message and the reply so far are
  // stored.
  void closingDuringAStreamingReplyAsksAndStoresWhatItSaid() {
    ScriptedTurn slow = ScriptedTurn::say("");
    slow.text = {"Hel", "lo so ", "far"};
    slow.events_before_end = 5;  // start, ping, block start and two pieces
    slow.stall = true;
    server_->push(slow);
    send("just chat", false);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->conversation.transcript.empty() &&
                                 app_->conversation.transcript.back().content == "Hello so ",
                             kPatience);
    close_while_streaming(orvek::desktop::kStopReplyAndClose);
    const auto file = stored();
    QCOMPARE(file.transcript.size(), std::size_t{2});
    QCOMPARE(file.transcript[0].content, std::string("just chat"));
    QCOMPARE(file.transcript[1].content, std::string("Hello so "));
  }

  // A conversation that cannot be saved keeps the window open, naming the
  // file and the error; Return answers nothing but staying. Once the folder
  // is mended the next close writes it; Close anyway is a click of its own.
  void aConversationThatCannotBeSavedKeepsTheWindowOpen() {
    const auto state = fail_a_save();

    window_->close();
    auto* question = find<QDialog>("close-choice");
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), kPatience);
    QVERIFY(window_->isVisible());
    const QString file = QString::fromStdString(orvek::session::session_file_path(project(), orvek::protocol::AgentMode::Ziru).string());
    const QString said = question->findChild<QLabel*>("close-choice-question")->text();
    QVERIFY2(said.startsWith("Could not save the conversation in " + file + ": "), qPrintable(said));
    QTest::keyClick(question, Qt::Key_Return);
    QTest::keyClick(question, Qt::Key_Space);
    QVERIFY(!question->isVisible());
    QVERIFY(window_->isVisible());

    // Still not mended: asked again; Close anyway takes a click.
    window_->close();
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), kPatience);
    auto* anyway = question->findChild<QPushButton*>("close-choice-go");
    QCOMPARE(anyway->text(), QString(orvek::desktop::kCloseAnyway));
    QCOMPARE(anyway->focusPolicy(), Qt::NoFocus);
    QVERIFY(!anyway->isDefault() && !anyway->autoDefault());
    QTest::keyClick(question, Qt::Key_Escape);
    QVERIFY(!question->isVisible());
    QVERIFY(window_->isVisible());

    std::filesystem::remove(state);
    window_->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatience);
    QVERIFY(!question->isVisible());
    const auto file_now = stored();
    QCOMPARE(file_now.transcript.size(), std::size_t{2});
    QCOMPARE(file_now.transcript[0].content, std::string("remember this"));
    QCOMPARE(file_now.transcript[1].content, std::string("Noted."));
  }

  // Close anyway, clicked, is the one way to leave such a conversation behind.
  void closingAnywayLetsAnUnsavableConversationGo() {
    fail_a_save();
    window_->close();
    auto* question = find<QDialog>("close-choice");
    QTRY_VERIFY_WITH_TIMEOUT(question->isVisible(), kPatience);
    QTest::mouseClick(question->findChild<QPushButton*>("close-choice-go"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatience);
  }

  void closingTheWindowDeclinesAWaitingQuestion() {
    server_->push(call("c1", "run_command", R"({"command":"printf x > late.txt"})"));
    server_->push(ScriptedTurn::say("must not be asked"));
    send("ask me", true);
    wait_for_prompt();
    window_.reset();
    // The run is told no and stops, and the closing window waited for its
    // thread: the command never ran and the model was not asked again.
    QCOMPARE(app_->conversation.workers->running(), std::size_t{0});
    QVERIFY(!std::filesystem::exists(project() / "late.txt"));
    int posts = 0;
    for (const auto& r : server_->requests()) posts += r.method == "POST" ? 1 : 0;
    QCOMPARE(posts, 1);
    QVERIFY(!app_->conversation.approval_tx.has_value());
  }
};

QTEST_MAIN(ChatWindowTest)
#include "chat_window_test.moc"
