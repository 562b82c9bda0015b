// The Settings and Usage screens in a window on the offscreen platform, used
// as a new user would: typing and clicking, with loopback stand-ins for the
// sign-in site, the release site and the model server, reached through the
// program's own HTTP client.
#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/app.hpp"
#include "app/provider_list.hpp"
#include "base/json.hpp"
#include "config/paths.hpp"
#include "config/provider_keys.hpp"
#include "config/settings.hpp"
#include "support/file_mode.hpp"
#include "support/model_server.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "ui/hosted_dialogs.hpp"
#include "ui/main_window.hpp"
#include "ui/settings_view.hpp"
#include "ui/usage_view.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::desktop::ui::MainWindow;
using orvek::desktop::ui::PermissionDialog;
using orvek::desktop::ui::UsageView;
using orvek::test::ModelServer;
using orvek::test::ScriptedTurn;

namespace {

// An upper limit, not a delay: the QTRY macros and the process and window waits go on as soon as
// their condition holds, so the large value costs time only when something fails.
constexpr int kPatience = 60000;  // ms; a loaded machine runs slowly
const char* kToken = "orvek_live_abcdefghijklmnopqrstuvwxyz0123";

// Runs the script with "-c", so args arrive as sys.argv[1] onwards. Standard error is appended to
// the trimmed output, so a script that fails shows its traceback in the caller's comparison
// instead of an empty string. A process that doesn't start or doesn't end in time gives the fixed
// sentence.
QString python(const QString& script, const QStringList& args = {}) {
  QProcess p;
  p.start(QString::fromStdString(orvek::test::python3()), QStringList{"-c", script} + args);
  if (!p.waitForFinished(kPatience)) return "python did not finish";
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError());
}

using orvek::test::mode_of;

}  // namespace

// QtTest runs each private slot as one test, with init() before it and cleanup() after it, so
// every test gets its own temporary directory. A test first sets up what the program reads at
// start, such as files under project(), a settings file or a site address in the environment, and
// then calls open_window(), which the lookup helpers depend on. Settings put straight into app_
// come after that but before to_settings(). Results are checked on three levels: the widgets, the
// App's state in memory, and the settings file read back with load_settings().
class SettingsScreenTest : public QObject {
  Q_OBJECT

 private:
  // Declared in order of dependence: the App works in a project below home_, and the window is
  // built on the App. Members are destroyed in reverse order, the same order cleanup() follows.
  std::unique_ptr<orvek::test::TempDir> home_;
  std::unique_ptr<App> app_;
  std::unique_ptr<MainWindow> window_;
  // Held both by the hook that appends to opened_ and by the sign-in test that reads it. init()
  // clears the list without it, because the test has no App yet at that point.
  std::mutex opened_mu_;
  std::vector<std::string> opened_;  // addresses the window asked the browser to open

  // Worked out from home_ on each call, so it is valid only between init() and cleanup(). init()
  // creates the directory; the usage test puts its log below it.
  std::filesystem::path project() const { return home_->path() / "proj"; }
  // Searches from window_, so open_window() must have run. Callers use the result without checking
  // it; where a widget is expected to be gone, the tests call window_->findChild and compare with
  // nullptr instead.
  template <class T>
  T* find(const char* name) const {
    return orvek::test::find_named<T>(*window_, name);
  }
  QPushButton* button(const char* text) const {
    for (auto* b : window_->findChildren<QPushButton*>()) {
      if (b->text() == QString::fromUtf8(text) && b->isVisible()) return b;
    }
    qFatal("no visible button %s", text);
  }
  void open_window() {
    app_ = std::make_unique<App>(App::create(project()));
    // Takes the place of a real browser: the address is only recorded. It is set before the window
    // is built, so the window has no chance to use another hook.
    app_->hooks.open_url = [this](const std::string& url) {
      std::lock_guard lock(opened_mu_);
      opened_.push_back(url);
    };
    window_ = std::make_unique<MainWindow>(*app_);
    window_->show();
    // A window that is not yet exposed may have no final layout, and the tests click at positions
    // and measure geometry straight after this.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), kPatience));
  }
  // Settings is entered from the Ziru screen, so any other screen is left through "back" first.
  // That makes it usable more than once in a test: called while Settings is already open, it
  // leaves and comes in again.
  void to_settings() {
    if (app_->layout.screen != Screen::Ziru) QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("settings"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Settings);
  }
  // Selecting everything first makes the first key replace the old content instead of adding to
  // it. An empty text sends no key at all, so the old content stays, selected; a caller that wants
  // the field emptied must press Backspace afterwards.
  void type_into(QLineEdit* field, const char* text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::fromUtf8(text));
  }
  // Gives the text whether or not the label can be seen, so a test that cares about visibility
  // checks isVisible() as well.
  QString label(const char* name) const { return find<QLabel>(name)->text(); }
  // Every control the user can reach has a name assistive technology reads.
  void every_control_is_named(QWidget* root) {
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      // The casts match subclasses too: push buttons, tool buttons and check boxes all count
      // through QAbstractButton. Labels and plain containers are passed over.
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                           qobject_cast<QProgressBar*>(w);
      // isVisibleTo(root) leaves out what has been hidden below root but keeps what is merely
      // scrolled out of view, since the user can still reach that.
      if (!control || !w->isVisibleTo(root)) continue;
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
      // A widget without an accessibility interface counts as unnamed, as does a name made of
      // blanks. All offenders are collected before the check, so one failure lists each by class
      // and object name.
      if (!a || a->text(QAccessible::Name).trimmed().isEmpty()) {
        unnamed << QString("%1 %2").arg(w->metaObject()->className(), w->objectName());
      }
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
  }

 private slots:
  // The temporary directory has to come first, since project() and both environment paths are
  // derived from it. With the configuration directory inside it, a test starts without a settings
  // file and leaves the user's own alone.
  void init() {
    home_ = std::make_unique<orvek::test::TempDir>();
    std::filesystem::create_directories(project());
    orvek::test::isolate_environment(QByteArray::fromStdString((home_->path() / "config").string()),
                                     QByteArray::fromStdString(home_->path().string()));
    // The shell that runs the tests may have this variable set; removing it gives each test the
    // same start on every machine.
    qunsetenv("ORVEK_API_KEY");
    opened_.clear();
  }

  // Takes things down against the order in which they were built: the window before the App it was
  // given, and the directory last, so that the project and settings files outlast both. QtTest
  // calls this after a failed test as well.
  void cleanup() {
    window_.reset();
    app_.reset();
    home_.reset();
  }

  // Follows untidy input to the file: "  Ada  " is stored as "Ada", "$ 12.50" as 12.5, and "12,5"
  // is no amount, so no daily limit is written.
  void aNewUserSavesTheirDetailsCapsAndPatterns() {
    open_window();
    to_settings();
    QVERIFY(find<QWidget>("settings-screen")->isVisible());
    type_into(find<QLineEdit>("details-name"), "  Ada  ");
    type_into(find<QLineEdit>("budget-session"), "$ 12.50");
    type_into(find<QLineEdit>("budget-daily"), "12,5");
    auto* patterns = find<QPlainTextEdit>("policy-patterns");
    patterns->setFocus();
    patterns->selectAll();
    QTest::keyClicks(patterns, "rm -rf /");
    // Two Returns in a row leave an empty line, and the next pattern has blanks around it. The
    // file must hold just the two trimmed patterns, without an empty entry.
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::keyClicks(patterns, "   curl | sh   ");
    QTest::keyClick(patterns, Qt::Key_Return);
    QTest::mouseClick(find<QPushButton>("settings-save"), Qt::LeftButton);

    const std::filesystem::path file = orvek::config::settings_path();
    QCOMPARE(label("settings-save-status"), QString::fromStdString("Saved to " + file.string()));
    QVERIFY(label("settings-save-status").endsWith("/settings.toml"));
    // The settings file also stores providers' API keys, so it and its directory must be closed to
    // everyone but the owner.
    QCOMPARE(mode_of(file), 0600u);
    QCOMPARE(mode_of(file.parent_path()), 0700u);
    // Reads the file with Python's own TOML parser rather than load_settings(), so a mistake
    // shared by the program's writer and reader would still show. For the daily limit it asks
    // whether the key exists at all, which tells "no cap" from a cap of zero. ask_permission was
    // not touched here, so its true is the default written out.
    const QString read = python(
        "import sys, tomllib, json\n"
        "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
        "print(json.dumps([d['user']['name'], d['budget'].get('session_limit'), 'daily_limit' in d['budget'],"
        " d['policy']['denied_patterns'], d['ask_permission']]))",
        {QString::fromStdString(file.string())});
    QCOMPARE(read, QString(R"(["Ada", 12.5, false, ["rm -rf /", "curl | sh"], true])"));
    // The fields keep what was typed; the status stays after leaving and coming back.
    QCOMPARE(find<QLineEdit>("budget-daily")->text(), QString("12,5"));
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    to_settings();
    QVERIFY(find<QLabel>("settings-save-status")->isVisible());
    every_control_is_named(find<QWidget>("settings-screen"));
  }

  // "Remove" takes its block away; the keyboard stays in the list instead of
  // landing in the top bar's project field, where the next key would replace
  // the whole path.
  void removeKeepsTheKeyboardInTheProviderList() {
    // The list goes from a, b, c to b, c and then to b alone, which covers a removal with an entry
    // after it and one with none.
    open_window();
    // Put into the App's settings before to_settings(), so that the blocks are there when the
    // screen opens.
    for (const char* name : {"a", "b", "c"}) app_->conversation.settings.providers[name] = *orvek::config::provider_preset("openai");
    app_->conversation.settings.active_provider = "a";
    to_settings();
    // QApplication::focusWidget() reports a widget only while one of the application's windows is
    // active, so the focus checks below need this first.
    window_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
    const std::string project = app_->project.path;
    // Focuses the button as Tab would and presses Space, because the test is about where focus
    // goes when the widget that holds it disappears. The wait makes sure the button really has the
    // focus before the key is sent.
    auto remove_by_keyboard = [&](const char* name) {
      auto* remove = find<QPushButton>(name);
      remove->setFocus(Qt::TabFocusReason);
      QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(remove), kPatience);
      QTest::keyClick(remove, Qt::Key_Space);
    };
    remove_by_keyboard("remove-a");
    // The block may be deleted by a later pass of the event loop rather than inside the key press,
    // hence the wait before looking at the focus.
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QWidget*>("provider-a") == nullptr, kPatience);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    // With "a" gone, the focus must have moved into the next block, "b"; which of its widgets
    // holds it is left open.
    QVERIFY2(find<QWidget>("provider-b")->isAncestorOf(focus), qPrintable(focus->objectName()));
    // A plain letter shows where typing would really go: in the project field it would change the
    // path, which is compared right after.
    QTest::keyClick(focus, Qt::Key_X);
    QCOMPARE(app_->project.path, project);

    remove_by_keyboard("remove-c");  // the last in the list: nothing follows it
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QWidget*>("provider-c") == nullptr, kPatience);
    // "b" is still in the list, but nothing follows the removed block, so the focus goes to the
    // Add button rather than back to an earlier entry.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(find<QPushButton>("add-provider")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    QCOMPARE(app_->project.path, project);
    QVERIFY(find<QLineEdit>("project-path")->selectedText().isEmpty());
  }

  // Closing asks while Settings hold what Save would store; Cancel (also
  // Return and Esc, on which it opens) keeps the window.
  void closingAsksAboutUnsavedSettings() {
    // This test closes its window several times. By default Qt would quit the application when the
    // last window closes, with the rest of the test still to run.
    QApplication::setQuitOnLastWindowClosed(false);
    open_window();
    QVERIFY(window_->close());  // nothing edited: it just closes
    QVERIFY(!window_->isVisible());
    // Passes both when the dialog has not been created and when it exists but is hidden.
    QVERIFY(!window_->findChild<QDialog*>("Unsaved changes") || !find<QDialog>("Unsaved changes")->isVisible());
    window_->show();
    to_settings();
    type_into(find<QLineEdit>("details-name"), "Ada");
    type_into(find<QLineEdit>("budget-daily"), "7");
    const std::filesystem::path file = orvek::config::settings_path();
    // Sets the starting point: since the file does not exist yet, finding it later would prove
    // that something was written.
    QVERIFY(!std::filesystem::exists(file));
    // Looked up before the first refused close, while it is still hidden. The same dialog is shown
    // again for every later question, so the pointer serves the whole test.
    auto* ask = find<QDialog>("Unsaved changes");
    // Both keys must end in Cancel: Return presses the focused button, and Esc dismisses the
    // dialog. Each round starts a new close, so the second also shows that cancelling once does
    // not turn the question off.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
      window_->activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
      // close() returns false at once instead of waiting for an answer; the dialog is answered
      // afterwards, through the event loop.
      QVERIFY(!window_->close());
      QVERIFY(window_->isVisible());
      QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
      // The sentence names the sections that were edited: the name belongs to "Your details" and
      // the daily limit to "Budget".
      QCOMPARE(find<QLabel>("close-question")->text(),
               QString("Your changes to Settings (Your details, Budget) are not saved. Save them before closing?"));
      ask->activateWindow();
      QTRY_VERIFY_WITH_TIMEOUT(ask->isActiveWindow(), kPatience);
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(find<QPushButton>("close-cancel")));
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
      QVERIFY(!ask->isVisible());
      QVERIFY(window_->isVisible());
      QVERIFY(!std::filesystem::exists(file));
    }
    QVERIFY(!window_->close());
    // The close() above was already refused, so it is this button that both stores the form and
    // closes the window.
    QTest::mouseClick(find<QPushButton>("close-save"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatience);
    QCOMPARE(orvek::config::load_settings().user.name, std::optional<std::string>("Ada"));
    QCOMPARE(orvek::config::load_settings().budget.daily_limit, std::optional<double>(7));

    // Discard closes without writing.
    window_->show();
    // Closing only hid the window, which still shows Settings, so to_settings() goes out through
    // "back" and in again.
    to_settings();
    type_into(find<QLineEdit>("details-name"), "Grace");
    QVERIFY(!window_->close());
    QTRY_VERIFY_WITH_TIMEOUT(ask->isVisible(), kPatience);
    QTest::mouseClick(find<QPushButton>("close-discard"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kPatience);
    // "Grace" was typed but discarded, so the file still has the name from the earlier Save.
    QCOMPARE(orvek::config::load_settings().user.name, std::optional<std::string>("Ada"));
  }

  // Ctrl+S saves from anywhere on the screen, and "Saved to …" goes with the
  // next edit, since it no longer describes the form.
  void ctrlSSavesAndTheNextEditClearsSavedTo() {
    open_window();
    to_settings();
    // Qt matches shortcuts against the active window, so Ctrl+S would go nowhere before this.
    window_->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isActiveWindow(), kPatience);
    auto* name = find<QLineEdit>("details-name");
    type_into(name, "Ada");
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(orvek::config::load_settings().user.name, std::optional<std::string>("Ada"));
    auto* saved = find<QLabel>("settings-save-status");
    QVERIFY(saved->isVisible());
    QVERIFY(saved->text().startsWith("Saved to "));
    QTest::keyClicks(name, "!");
    QVERIFY(!saved->isVisible());
    // The field now reads "Ada!", but only the form has changed; the file keeps what Ctrl+S
    // stored.
    QCOMPARE(orvek::config::load_settings().user.name, std::optional<std::string>("Ada"));
    // Any edit, not only typing: a tool switched off.
    QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(saved->isVisible());
    auto* git = find<QCheckBox>("deny-git");
    // A check box reacts to clicks on its indicator and text, not on the empty space a wide layout
    // gives it. Six pixels from the left edge hits the indicator, where the default centre could
    // miss.
    QTest::mouseClick(git, Qt::LeftButton, {}, QPoint(6, git->height() / 2));
    QVERIFY(!saved->isVisible());
  }

  // A budget text that sets no cap says so beside the field, as long as it
  // stands there; Save's reading of it is unchanged.
  void aBudgetTextThatSetsNoCapSaysSoBesideTheField() {
    open_window();
    to_settings();
    auto* field = find<QLineEdit>("budget-session");
    auto* note = find<QLabel>("budget-session-note");
    // A decimal comma, a negative number, a thousands separator and a word: four ways to type
    // something that sets no cap.
    for (const char* text : {"12,5", "-5", "1,000", "abc"}) {
      type_into(field, text);
      QVERIFY2(note->isVisible(), text);
      QCOMPARE(note->text(), QString::fromUtf8("Not an amount above 0 — this sets no cap."));
      // The note is also the field's accessible description, so someone using a screen reader
      // hears it on the field itself.
      QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description), note->text());
      // Save is not blocked by such a text. It stores no session limit, leaves the text in the
      // field and keeps the note in view.
      QTest::mouseClick(find<QPushButton>("settings-save"), Qt::LeftButton);
      QVERIFY2(!orvek::config::load_settings().budget.session_limit, text);
      QCOMPARE(field->text(), QString(text));
      QVERIFY(note->isVisible());
    }
    for (const char* text : {"12.5", "$ 3", ""}) {
      type_into(field, text);
      // type_into() sends no keys for "", so the previous "$ 3" is still there, selected, and
      // Backspace removes it. An empty field means no cap was wanted and needs no note.
      if (!*text) QTest::keyClick(field, Qt::Key_Backspace);
      QVERIFY2(!note->isVisible(), text);
    }
    // Nothing was typed into the daily field, so its note must have stayed hidden throughout.
    QVERIFY(!find<QLabel>("budget-daily-note")->isVisible());
  }

  // The file is written when the user changed something, never because the
  // window was shown: a hand-written file keeps its comments and keys.
  void theWindowWritesNoSettingsByItself() {
    const std::filesystem::path file = orvek::config::settings_path();
    std::filesystem::create_directories(file.parent_path());
    // Holds what a rewrite from parsed settings could lose: comments at the top and inside a
    // table, and a key the program doesn't know. It is written before open_window(), so the App
    // starts with it.
    const std::string by_hand = "# my notes, kept by hand\nask_permission = true\nmy_own_key = \"kept\"\n\n"
                                "[budget]\n# a comment in a table\ndaily_limit = 4.0\n";
    std::ofstream(file) << by_hand;
    auto read = [&] {
      std::ifstream in(file);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    open_window();
    // Nothing is expected to happen, so there is no condition to wait for; a fixed pause gives a
    // delayed or timed write the chance to show up.
    QTest::qWait(3000);
    // Resizing changes the sizes of the window's parts without the user having chosen a layout, so
    // it must not count as a change worth saving.
    for (const QSize size : {QSize(760, 460), QSize(1600, 1000), QSize(1180, 800)}) {
      window_->resize(size);
      QTest::qWait(200);
    }
    to_settings();
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QTest::qWait(500);
    QCOMPARE(read(), by_hand);
    // A layout change the user makes is written.
    QTest::mouseClick(find<QToolButton>("toggle-explorer"), Qt::LeftButton);
    QVERIFY(!orvek::config::load_settings().layout.explorer_open);
    // The write caused by the toggle must carry over the hand-written limit, not just the new
    // layout.
    QCOMPARE(orvek::config::load_settings().budget.daily_limit, std::optional<double>(4.0));
  }

  // Save stays in view below the form, however far the form scrolls.
  void saveIsInViewWhateverTheFormHolds() {
    open_window();
    // Four provider blocks make the form long, so Save would be pushed out of view if it scrolled
    // along with them.
    for (const char* name : {"a", "b", "c", "d"}) app_->conversation.settings.providers[name] = *orvek::config::provider_preset("openai");
    to_settings();
    for (const QSize size : {QSize(760, 460), QSize(1600, 1000)}) {
      window_->resize(size);
      // The new size may take effect only after events are handled, and measuring earlier would
      // use the old layout.
      QTRY_COMPARE_WITH_TIMEOUT(window_->size(), size, kPatience);
      auto* save = find<QPushButton>("settings-save");
      // The button's position is relative to its parent, so it is mapped to the window before
      // being compared with the window's rectangle.
      const QRect at(save->mapTo(window_.get(), QPoint(0, 0)), save->size());
      QVERIFY2(save->isVisible() && window_->rect().contains(at),
               qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
      // Lying inside the window is not enough, since a scroll area could still cut the button off.
      // The visible region is clipped by the parents, so it equals the full rectangle only when no
      // edge is hidden.
      QVERIFY(save->visibleRegion().boundingRect() == save->rect());
    }
  }

  // Text set through the accessibility interface (an assistive tool, not
  // keys) is what Save stores.
  void fieldsTakeTextSetThroughAccessibility() {
    open_window();
    app_->conversation.settings.providers["mine"] = *orvek::config::provider_preset("openai");
    app_->conversation.settings.active_provider = "mine";
    to_settings();
    // The fields ending in "-mine" belong to the provider entry of that name, so the entry must be
    // in the settings before the screen opens.
    const std::pair<const char*, const char*> fields[] = {
        {"details-name", "Ada"},          {"details-email", "ada@example.com"}, {"budget-session", "3"},
        {"budget-daily", "9"},            {"base-url-mine", "http://127.0.0.1:9/v1"},
        {"api-key-mine", "sk-assistive"}, {"model-id-mine", "my-model"},
    };
    for (auto [name, text] : fields) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find<QLineEdit>(name));
      QVERIFY(a);
      // No key events are involved here. QLineEdit reports text set this way through textChanged
      // but not through textEdited, so a form that listened only for typing would show the text
      // and yet not save it.
      a->setText(QAccessible::Value, QString::fromUtf8(text));
      QCOMPARE(find<QLineEdit>(name)->text(), QString::fromUtf8(text));
    }
    QTest::mouseClick(find<QPushButton>("settings-save"), Qt::LeftButton);
    const orvek::config::Settings saved = orvek::config::load_settings();
    QCOMPARE(saved.user.name, std::optional<std::string>("Ada"));
    QCOMPARE(saved.user.email, std::optional<std::string>("ada@example.com"));
    QCOMPARE(saved.budget.session_limit, std::optional<double>(3));
    QCOMPARE(saved.budget.daily_limit, std::optional<double>(9));
    const auto& mine = saved.providers.at("mine");
    QCOMPARE(mine.base_url, std::string("http://127.0.0.1:9/v1"));
    QCOMPARE(mine.api_key, std::string("sk-assistive"));
    QCOMPARE(mine.model, std::string("my-model"));
    // The top bar's project field likewise.
    QAccessible::queryAccessibleInterface(find<QLineEdit>("project-path"))
        ->setText(QAccessible::Value, QString::fromStdString(project().string() + "/sub"));
    // The project path follows at once, without a Save. The directory "sub" was never created, so
    // the field takes a path that does not exist.
    QCOMPARE(app_->project.path, project().string() + "/sub");
  }

  void providersAreAddedMaskedAndRemoved() {
    open_window();
    to_settings();
    auto* kind = find<QComboBox>("new-provider-kind");
    QCOMPARE(kind->currentText(), QString("Orvek (managed)"));
    kind->setCurrentIndex(kind->findText("OpenAI"));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test sends it to make the view react as it would to a real pick.
    emit kind->activated(kind->currentIndex());
    QTest::mouseClick(find<QPushButton>("add-provider"), Qt::LeftButton);
    // The first entry added to an empty list becomes the active one; the second, further down,
    // leaves the active one as it is.
    QCOMPARE(app_->conversation.settings.active_provider.value_or(""), std::string("openai"));
    QWidget* openai = find<QWidget>("provider-openai");
    QStringList texts;
    for (auto* l : openai->findChildren<QLabel*>()) texts << l->text();
    QVERIFY2(texts.contains(QString::fromUtf8("● active")), qPrintable(texts.join("|")));
    QVERIFY(texts.contains("API kind") && texts.contains("Base URL") && texts.contains("API key"));
    QCOMPARE(find<QComboBox>("kind-openai")->currentText(), QString("OpenAI-compatible"));

    // The key is typed into a masked field and never shown in the clear.
    auto* key = find<QLineEdit>("api-key-openai");
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QCOMPARE(key->placeholderText(), QString("stored locally only"));
    type_into(key, "sk-secret-123");
    // Edits reach the App's settings as they are typed; there is no Save in this test.
    QCOMPARE(app_->conversation.settings.providers.at("openai").api_key, std::string("sk-secret-123"));
    QVERIFY(!key->displayText().contains("secret"));
    // The mask has to hold for assistive technology too, which reads the value through this
    // interface and not from the screen.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(key);
    QVERIFY(a && !a->text(QAccessible::Value).contains("secret"));

    // A model of one's own goes in the free field; the list shows its name.
    type_into(find<QLineEdit>("model-id-openai"), "my-model");
    QCOMPARE(app_->conversation.settings.providers.at("openai").model, std::string("my-model"));
    // The typed model is not one of the listed ones, so nothing in the list is selected.
    QCOMPARE(find<QComboBox>("model-openai")->currentIndex(), -1);

    // A second entry under a name of its own, then the active one removed.
    kind->setCurrentIndex(kind->findText("Anthropic"));
    emit kind->activated(kind->currentIndex());
    type_into(find<QLineEdit>("new-provider-name"), "work");
    QTest::mouseClick(find<QPushButton>("add-provider"), Qt::LeftButton);
    QCOMPARE(app_->conversation.settings.active_provider.value_or(""), std::string("openai"));
    // The button to make an entry active is offered on those that aren't, so its presence marks
    // "work" as inactive.
    QVERIFY(find<QPushButton>("set-active-work")->isVisible());
    // The same name again is refused where the user looks, and says why.
    QLabel* refused = nullptr;
    // The label is found by its "role" property. It is fetched before the repeated Add, to show
    // that it was hidden until the name clashed.
    for (auto* l : find<QWidget>("settings-screen")->findChildren<QLabel*>()) {
      if (l->property("role") == "add-provider-error") refused = l;
    }
    QVERIFY(refused && !refused->isVisible());
    type_into(find<QLineEdit>("new-provider-name"), "work");
    QTest::mouseClick(find<QPushButton>("add-provider"), Qt::LeftButton);
    QVERIFY(refused->isVisible());
    QCOMPARE(refused->text().toStdString(), orvek::desktop::provider_name_taken_text("work"));
    // The refused name stays in the field, so the user can alter it instead of typing it again.
    QCOMPARE(find<QLineEdit>("new-provider-name")->text(), QString("work"));
    // Emptied because the Add at the end of this test relies on the entry getting its default
    // name, "orvek".
    find<QLineEdit>("new-provider-name")->clear();
    QTest::mouseClick(find<QPushButton>("remove-openai"), Qt::LeftButton);
    // Removing the active entry passes its role to the one that is left, so "work" loses its
    // button to become active.
    QCOMPARE(app_->conversation.settings.active_provider.value_or(""), std::string("work"));
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QWidget*>("provider-openai") == nullptr, kPatience);
    QVERIFY(window_->findChild<QPushButton*>("set-active-work") == nullptr);
    QTest::mouseClick(find<QPushButton>("remove-work"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QWidget*>("provider-work") == nullptr, kPatience);
    QStringList shown;
    for (auto* l : find<QWidget>("settings-screen")->findChildren<QLabel*>()) {
      // Only visible labels are gathered, so the message about an empty list counts only if the
      // user can actually see it.
      if (l->isVisible()) shown << l->text();
    }
    QVERIFY(shown.contains(QString::fromUtf8("No providers yet — add one above.")));
    QVERIFY(!app_->conversation.settings.active_provider);

    // The managed entry: no connection fields, only its two models.
    kind->setCurrentIndex(kind->findText("Orvek (managed)"));
    emit kind->activated(kind->currentIndex());
    QTest::mouseClick(find<QPushButton>("add-provider"), Qt::LeftButton);
    QVERIFY(window_->findChild<QLineEdit*>("api-key-orvek") == nullptr);
    QCOMPARE(find<QComboBox>("model-orvek")->count(), 2);
    QCOMPARE(find<QLabel>("access-orvek")->text(), QString("Not activated"));
    every_control_is_named(find<QWidget>("settings-screen"));
  }

  // The name "zz-last" sorts after a to d, and four entries already fill a window 600 pixels high,
  // so the new block starts out below the visible part.
  void addShowsTheNewEntryEvenBelowTheFold() {
    open_window();
    for (const char* name : {"a", "b", "c", "d"}) app_->conversation.settings.providers[name] = *orvek::config::provider_preset("openai");
    app_->conversation.settings.active_provider = "a";
    window_->resize(900, 600);
    to_settings();
    window_->activateWindow();
    QTRY_VERIFY(window_->isActiveWindow());
    auto* scroll = find<QScrollArea>("settings-scroll");
    QTRY_COMPARE_WITH_TIMEOUT(window_->size(), QSize(900, 600), 60000);
    // The form starts at the top, so a value above 0 at the end proves that adding the entry did
    // the scrolling.
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    auto* kind = find<QComboBox>("new-provider-kind");
    kind->setCurrentIndex(kind->findText("Anthropic"));
    emit kind->activated(kind->currentIndex());
    type_into(find<QLineEdit>("new-provider-name"), "zz-last");
    QTest::mouseClick(find<QPushButton>("add-provider"), Qt::LeftButton);
    // The entry, last in the list and first out of sight, is scrolled to and
    // its first field has the keyboard.
    auto* entry = find<QWidget>("provider-zz-last");
    // Focus may move after the click has returned, so this waits for it; the first half of the
    // condition covers moments when no widget has it.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && entry->isAncestorOf(QApplication::focusWidget()), 60000);
    QWidget* focus = QApplication::focusWidget();
    // Both rectangles are put into window coordinates. The viewport is used, not the whole scroll
    // area, because it is the part where the form's content can be seen.
    const QRect seen(scroll->viewport()->mapTo(window_.get(), QPoint(0, 0)), scroll->viewport()->size());
    const QRect field(focus->mapTo(window_.get(), QPoint(0, 0)), focus->size());
    QVERIFY2(seen.contains(field), qPrintable(QString("%1 at y %2, view %3..%4")
                                                   .arg(focus->objectName()).arg(field.y()).arg(seen.top()).arg(seen.bottom())));
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
  }

  // The switch decides for the next run without a Save; mail always asks.
  void theAskPermissionSwitchCountsFromTheNextRun() {
    // Two runs of the same conversation, first with the switch on and then off. The model asks for
    // "git status" and then for a mail: with the switch on both questions appear, with it off only
    // the one about the mail.
    open_window();
    for (const bool ask : {true, false}) {
      // A server of its own for each run, so no reply is left over for the next.
      ModelServer server;
      // A window big enough for the full tool set, which holds git and mail.
      server.set_props(R"({"default_generation_settings":{"n_ctx":200000}})");
      app_->conversation.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                             .base_url = server.base_url(),
                                             .api_key = "sk-test",
                                             .model = "test-model"};
      app_->conversation.settings.active_provider = "loopback";
      to_settings();
      auto* box = find<QCheckBox>("ask-permission");
      // In the first round the box must already be on, as that is the default; in the second its
      // state is left open, and the next line sets it where needed.
      QVERIFY(box->isChecked() || !ask);
      if (box->isChecked() != ask) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      QCOMPARE(app_->conversation.settings.ask_permission, ask);
      // The file still says true, even in the round where the switch was just turned off, so the
      // run below obeys the App's state and not something saved.
      QVERIFY2(orvek::config::load_settings().ask_permission, "nothing was saved");

      // The replies are queued in the order the run uses them: a git call, a mail call, then the
      // closing words.
      server.push(ScriptedTurn::call("c1", "git", {R"({"args":"status"})"}));
      server.push(ScriptedTurn::call("c2", "send_mail", {R"({"to":"a@b.c","subject":"Hi","body":"Hello"})"}));
      server.push(ScriptedTurn::say("Done."));
      // Spare replies, so that a further request from the program gets an answer instead of
      // finding the queue empty.
      for (int i = 0; i < 3; ++i) server.push(ScriptedTurn::say("Nothing more."));
      QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
      QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
      auto* agent = window_->findChild<QWidget*>("chat-screen")->findChild<QCheckBox*>("agent-mode");
      // Used when the box is not inside the chat screen: it is then looked for among the widgets
      // around the composer.
      if (!agent) agent = find<QPlainTextEdit>("composer")->parentWidget()->findChild<QCheckBox*>("agent-mode");
      QVERIFY(agent);
      if (!agent->isChecked()) QTest::mouseClick(agent, Qt::LeftButton, {}, QPoint(6, agent->height() / 2));
      auto* composer = find<QPlainTextEdit>("composer");
      composer->setFocus();
      QTest::keyClicks(composer, "status and mail");
      QTest::keyClick(composer, Qt::Key_Return);
      QStringList asked;
      // The macro evaluates this lambda again and again, handling events in between, so each pass
      // can answer the question of the moment. It ends when the conversation is no longer busy.
      QTRY_VERIFY_WITH_TIMEOUT(
          [&] {
            auto* prompt = window_->findChild<PermissionDialog*>();
            if (prompt && prompt->isVisible() && app_->conversation.permission_request) {
              const QString question = QString::fromStdString(*app_->conversation.permission_request);
              // The same question may still be up on the next pass; comparing it with the last one
              // noted means it is recorded and answered once.
              if (asked.isEmpty() || asked.back() != question) {
                asked << question;
                // Mail is denied so that nothing is sent, and git is allowed so that the run goes
                // on to the second call.
                const bool mail = question.contains("email");
                for (auto* b : prompt->findChildren<QPushButton*>()) {
                  if (b->text() == QString::fromUtf8(mail ? "✕ Deny" : "✓ Allow")) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    break;
                  }
                }
              }
            }
            return !app_->conversation.busy;
          }(),
          kPatience);
      QVERIFY2(asked.size() == (ask ? 2 : 1),
               qPrintable(asked.join(" | ") + " / " + QString::fromStdString(app_->project.status + " / " + app_->conversation.chat_notice)));
      if (ask) QVERIFY2(asked.front().contains("git status"), qPrintable(asked.front()));
      QVERIFY2(asked.back().contains("email to a@b.c"), qPrintable(asked.back()));
      // Starts an empty conversation for the second round, which then goes back to Settings by way
      // of to_settings().
      QTest::mouseClick(find<QPushButton>("new-chat"), Qt::LeftButton);
    }
  }

  // The replies are queued before the window opens: the start of the sign-in, one "pending" poll,
  // then the approval. The pending answer makes the program poll again instead of finishing on its
  // first try.
  void browserSignInShowsTheCodeThenSignsIn() {
    ModelServer site;
    qputenv("ORVEK_SITE_URL", QByteArray::fromStdString(site.base_url()));
    // An interval of 0 lets the program poll again without a pause, which keeps the test short.
    site.push_reply("/api/device/start", 200,
                    orvek::JsonValue{{"deviceZiru", "dev-1"},
                                     {"userZiru", "WXYZ-1234"},
                                     {"verificationUrlComplete", site.base_url() + "/activate?code=WXYZ"},
                                     {"expiresIn", 600},
                                     {"interval", 0}}
                        .dump());
    site.push_reply("/api/device/poll", 200, orvek::JsonValue{{"status", "pending"}}.dump());
    const orvek::JsonValue account{{"email", "ada@example.com"}, {"name", "Ada"}, {"organization", "Org"}};
    site.push_reply("/api/device/poll", 200,
                    orvek::JsonValue{{"status", "approved"}, {"token", kToken}, {"apiBase", "https://api.test"},
                                     {"account", account}}
                        .dump());
    open_window();
    to_settings();
    // The tooltip names just the host of the configured site, without scheme or port, so the user
    // can tell where the browser will go.
    QCOMPARE(find<QPushButton>("browser-sign-in")->toolTip(), QString("Opens 127.0.0.1 to approve this app"));
    every_control_is_named(find<QWidget>("account-section"));
    QTest::mouseClick(find<QPushButton>("browser-sign-in"), Qt::LeftButton);
    // Disabled at once, before the site has answered, so a second click cannot start another
    // sign-in meanwhile.
    QVERIFY(!find<QPushButton>("browser-sign-in")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("user-code")->isVisible(), kPatience);
    QCOMPARE(label("user-code"), QString("WXYZ-1234"));
    QCOMPARE(label("account-status"), QString("Approve this code in your browser to finish signing in."));
    every_control_is_named(find<QWidget>("account-section"));
    QTRY_VERIFY_WITH_TIMEOUT(label("account-status") == "Signed in. Orvek Zedra and Orvek Core are ready.", kPatience);
    {
      std::lock_guard lock(opened_mu_);
      QCOMPARE(opened_.size(), std::size_t{1});
      QCOMPARE(opened_[0], site.base_url() + "/activate?code=WXYZ");
    }
    QCOMPARE(label("account-line"), QString::fromUtf8("ada@example.com · Ada"));
    QCOMPARE(label("token-line"), QString::fromUtf8("Access token orvek_live_…0123"));
    // Nothing on screen shows more of the token.
    for (auto* l : window_->findChildren<QLabel*>()) QVERIFY(!l->text().contains("abcdefghijkl"));
    // Signing in writes the file by itself, without Save: the token becomes the key of the "orvek"
    // entry, and that entry is made active.
    const orvek::config::Settings saved = orvek::config::load_settings();
    QCOMPARE(saved.providers.at("orvek").api_key, std::string(kToken));
    QCOMPARE(saved.active_provider.value_or(""), std::string("orvek"));
    QCOMPARE(find<QLabel>("access-orvek")->text(), QString::fromUtf8("● Active — models included"));

    QTest::mouseClick(find<QPushButton>("sign-out"), Qt::LeftButton);
    QCOMPARE(label("account-status"), QString("Signed out on this machine."));
    QVERIFY(find<QPushButton>("browser-sign-in")->isVisible());
    // Signing out empties the key but keeps the entry; at() would throw if it were gone.
    QCOMPARE(orvek::config::load_settings().providers.at("orvek").api_key, std::string());
    // Environment variables belong to the process, not to the window, so the address of a server
    // that is about to go away is removed here.
    qunsetenv("ORVEK_SITE_URL");
  }

  void theEmailFormWantsBothFields() {
    ModelServer site;
    qputenv("ORVEK_SITE_URL", QByteArray::fromStdString(site.base_url()));
    // Queued for the second attempt; the first, without an email, must be turned down before any
    // request is made.
    site.push_reply("/api/app/login", 401, R"({"error":"Wrong email or password."})");
    open_window();
    to_settings();
    QTest::mouseClick(find<QPushButton>("use-email"), Qt::LeftButton);
    QVERIFY(find<QLineEdit>("sign-in-email")->isVisible());
    QCOMPARE(find<QLineEdit>("sign-in-password")->echoMode(), QLineEdit::Password);
    every_control_is_named(find<QWidget>("account-section"));
    type_into(find<QLineEdit>("sign-in-password"), "hunter2");
    QTest::mouseClick(find<QPushButton>("sign-in"), Qt::LeftButton);
    QCOMPARE(label("account-status"), QString("Enter your email and password."));
    // The password is wiped even when the form itself refuses the attempt, so it has to be typed
    // again below.
    QCOMPARE(find<QLineEdit>("sign-in-password")->text(), QString());
    QVERIFY(site.requests().empty());

    type_into(find<QLineEdit>("sign-in-email"), "  ada@example.com ");
    type_into(find<QLineEdit>("sign-in-password"), "wrong");
    QTest::mouseClick(find<QPushButton>("sign-in"), Qt::LeftButton);
    QCOMPARE(label("account-status"), QString::fromUtf8("Signing in…"));
    // What the user sees is the message from the site's own reply, not a general text for status
    // 401.
    QTRY_VERIFY_WITH_TIMEOUT(label("account-status") == "Wrong email or password.", kPatience);
    QCOMPARE(find<QLineEdit>("sign-in-email")->text(), QString("  ada@example.com "));
    QCOMPARE(find<QLineEdit>("sign-in-password")->text(), QString());
    // The blanks around the email are dropped from the request, while the field keeps them as
    // typed.
    QVERIFY(site.requests().at(0).json()["email"] == "ada@example.com");
    QTest::mouseClick(find<QPushButton>("use-browser"), Qt::LeftButton);
    QVERIFY(find<QPushButton>("browser-sign-in")->isVisible());
    qunsetenv("ORVEK_SITE_URL");
  }

  void checkForUpdatesShowsTheSpinnerThenTheNews() {
    ModelServer releases;
    qputenv("ORVEK_DOWNLOAD_URL", QByteArray::fromStdString(releases.base_url() + "/dl"));
    // The check takes two requests: the newest version number, then the list of files published
    // for it.
    releases.push_reply("/dl/latest.json", 200, R"({"version":"0.1.24"})");
    releases.push_reply("/dl/0.1.24/files.json", 200, R"(["orvek-code-0.1.24-x86_64-unknown-linux-gnu.tar.gz"])");
    open_window();
    to_settings();
    QStringList version;
    for (auto* l : find<QWidget>("settings-screen")->findChildren<QLabel*>()) version << l->text();
    QVERIFY(version.contains("Version") && version.contains("0.1.23"));
    auto* check = find<QPushButton>("check-updates");
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isEnabled());
    QCOMPARE(label("update-status"), QString::fromUtf8("Checking…"));
    bool spinner = false;
    for (auto* bar : find<QWidget>("settings-screen")->findChildren<QProgressBar*>()) {
      // The spinner is recognised as a visible progress bar with the same parent as the button,
      // which rules out bars belonging to other parts of the screen.
      spinner = spinner || (bar->isVisible() && bar->parentWidget() == check->parentWidget());
    }
    QVERIFY(spinner);
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), kPatience);
    QCOMPARE(label("update-status"), QString("Version 0.1.24 is available. Run `orvek-ziru update` to install it."));
    qunsetenv("ORVEK_DOWNLOAD_URL");
  }

  // A model server on this machine that accepts and never answers: the
  // composer shows the model's known window at once and asks the server off
  // the window's thread.
  void aSilentLocalServerNeverHoldsTheWindow() {
    // A bare socket is used because it must stay silent. The system completes connections into the
    // backlog although accept() is never called, so the client connects and then waits for a reply
    // that doesn't come.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 16) == 0);
    socklen_t length = sizeof address;
    // The address was bound with port 0, which lets the system pick a free one; this reads back
    // the port it chose, for the URL below.
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1";
    open_window();
    app_->conversation.settings.providers["local"] = {orvek::config::ProviderKind::OpenAi, base, "", "claude-sonnet-5"};
    app_->conversation.settings.active_provider = "local";
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    // The Chat screen's composer (the panel beside the editor has one too).
    QLabel* line = nullptr;
    // Climbs from the composer and stops at the nearest ancestor that contains a context line, so
    // the label found belongs to this composer and not to the other.
    for (QWidget* w = find<QPlainTextEdit>("composer"); w && !line; w = w->parentWidget()) {
      line = w->findChild<QLabel*>("context-line");
    }
    QVERIFY(line);
    QVERIFY2(line->text().contains("1.0M"), qPrintable(line->text()));
    // One request to the server is under way, while the line above already shows the model's known
    // size.
    QCOMPARE(app_->context_windows.probes.size(), std::size_t{1});
    // The window goes on answering while the server stays silent.
    QTest::mouseClick(find<QPushButton>("back"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Ziru);
    // As the server sends nothing, the probe can end only by the client giving up. The listener
    // stays open until after the last check, so the server remains silent instead of refusing
    // connections.
    QTRY_VERIFY_WITH_TIMEOUT(app_->context_windows.probes.empty(), kPatience);
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    QVERIFY2(line->text().contains("1.0M"), qPrintable(line->text()));
    QVERIFY2(app_->context_windows.probes.empty(), "a server that gave no answer is not asked again");
    ::close(listener);
  }

  void usageShowsTwoModelsAndExportsThem() {
    std::filesystem::create_directories(project() / ".orvek-ziru");
    // One JSON object per line, written before the window opens. The two entries differ in
    // provider, model and cost, so a mix-up between rows would show.
    std::ofstream(project() / ".orvek-ziru" / "usage.jsonl")
        << R"({"ts":1700000000,"provider":"a","model":"orvek-core","input":1000,"output":20,"cache_read":500,"cache_write":0,"cost":0.5})"
        << "\n"
        << R"({"ts":1700000100,"provider":"b","model":"claude-sonnet-5","input":10,"output":2,"cache_read":0,"cache_write":0,"cost":0.25})"
        << "\n";
    open_window();
    auto* usage = window_->findChild<UsageView*>();
    QVERIFY(usage);
    auto* export_button = find<QPushButton>("usage-export");
    QTest::mouseClick(find<QPushButton>("usage"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Usage);
    // The log is read off the window's thread.
    QTRY_VERIFY_WITH_TIMEOUT(!app_->usage.rx && export_button->isEnabled(), 60000);
    QCOMPARE(label("usage-all-time"), QString::fromUtf8("All time · 2 requests"));
    // By the model's id in byte order, shown by its catalogue name.
    QCOMPARE(label("usage-cell-0-0"), QString("claude-sonnet-5"));
    QCOMPARE(label("usage-cell-0-4"), QString("$0.2500"));
    QCOMPARE(label("usage-cell-1-0"), QString("Orvek Core"));
    // Input here counts what was read from the cache: 1000 + 500 = 1500, shown as "1.5k".
    QCOMPARE(label("usage-cell-1-2"), QString("1.5k"));
    QVERIFY(window_->findChild<QLabel*>("usage-cell-2-0") == nullptr);
    every_control_is_named(usage);

    const std::filesystem::path out = home_->path() / "usage.csv";
    // Replaces the file dialog, which would wait for a person. The lambda refers to the local
    // variable out, so it is good only within this test.
    usage->choose_export_path = [&] { return std::optional<std::filesystem::path>(out); };
    QTest::mouseClick(export_button, Qt::LeftButton);
    QCOMPARE(find<QLabel>("status")->text(), QString::fromStdString("Exported usage to " + out.string()));
    const QString rows = python(
        "import sys, csv, json\n"
        "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='')))))",
        {QString::fromStdString(out.string())});
    // The export keeps the order of the log, not that of the table, where claude-sonnet-5 comes
    // first. Times are written in UTC, so 1700000000 becomes 2023-11-14 22:13:20 in any time zone,
    // and costs have six decimals where the screen shows four.
    QCOMPARE(rows, QString(R"([["timestamp", "provider", "model", "input", "output", "cache_read", "cache_write", "cost"], )"
                           R"(["2023-11-14 22:13:20", "a", "orvek-core", "1000", "20", "500", "0", "0.500000"], )"
                           R"(["2023-11-14 22:15:00", "b", "claude-sonnet-5", "10", "2", "0", "0", "0.250000"]])"));

    // The log gone, Refresh empties the screen and the export is no longer offered.
    std::filesystem::remove(project() / ".orvek-ziru" / "usage.jsonl");
    QTest::mouseClick(find<QPushButton>("usage-refresh"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!export_button->isEnabled(), 60000);
    QVERIFY(find<QLabel>("usage-nothing")->isVisible());
    QCOMPARE(label("usage-nothing"), QString("No usage recorded yet for this project."));
  }
};

// Supplies main(): it creates the QApplication and runs the slots. The class with Q_OBJECT is
// defined in this source file, so the .moc generated from it has to be included below.
QTEST_MAIN(SettingsScreenTest)
#include "settings_screen_test.moc"
