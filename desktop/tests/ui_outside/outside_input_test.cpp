// What files, the model and other programs put in front of the user, in the
// real window on the offscreen platform: a dropped file and the Work folder's
// entries whose names are not UTF-8 act on their own entries, and text that
// looks like markup shows as written and makes the window read nothing it
// names.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "config/workspace.hpp"
#include "motion/project.hpp"
#include "ui/chat_panels.hpp"
#include "ui/main_window.hpp"
#include "ui/transcript_view.hpp"
#include "web/research.hpp"
#include "web/research_tools.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::CentralTab;
using orvek::desktop::Screen;
using orvek::test::write_file;
namespace stdfs = std::filesystem;

namespace {

constexpr int kPatience = 60000;

// Text that a label left to guess its format would draw bold, with an image
// read from "trap.png" in the current folder. Without a slash it can also be
// a file's or a folder's name.
constexpr const char* kMarkup = "<b>x <img src=trap.png>";

// A FIFO that tells whether anything opened it to read. A reader would wait
// for a writer for ever, so a watcher stands by as the writer: it notes the
// open and lets the reader go on at once with nothing to read.
class FifoTrap {
 public:
  explicit FifoTrap(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watcher_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          sprung_ = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~FifoTrap() {
    stop_ = true;
    watcher_.join();
    ::unlink(path_.c_str());
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;
  bool made() const { return made_; }
  bool sprung() const { return sprung_; }

 private:
  std::string path_;
  bool made_ = false;
  std::atomic<bool> stop_{false}, sprung_{false};
  std::thread watcher_;
};

QByteArray bytes(const stdfs::path& path) { return QByteArray::fromStdString(path.string()); }

// Labels whose rich text is our own, with any outside text in it escaped.
const std::set<QString> kOwnRichLabels = {"allowance", "context-line", "plan-steps", "research-source"};

}  // namespace

class OutsideInputTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  QString cwd_;

  stdfs::path path(const QString& rel) const { return stdfs::path(dir(rel).toStdString()); }
  // Shows the state and draws the whole window, as a user would see it.
  void draw() {
    window_->show_state();
    QApplication::processEvents();
    (void)window_->grab();
    for (QDialog* d : window_->findChildren<QDialog*>()) {
      if (d->isVisible()) (void)d->grab();
    }
  }
  // Every label is plain text but our own rich ones, and every hover text
  // that the toolkit would draw as markup has the outside text escaped.
  void expect_outside_text_shown_as_written() {
    int labels = 0;
    for (QLabel* label : window_->findChildren<QLabel*>()) {
      ++labels;
      if (kOwnRichLabels.count(label->objectName())) continue;
      QVERIFY2(label->textFormat() == Qt::PlainText,
               qPrintable(QString("a label (%1 in %2) shows \"%3\" as markup")
                              .arg(label->objectName(), label->parentWidget()->objectName(), label->text())));
    }
    QVERIFY(labels > 50);
    auto expect_tip = [](const QString& tip, const QString& where) {
      const bool drawn_as_markup = Qt::mightBeRichText(tip);
      QVERIFY2(!drawn_as_markup || !tip.contains("<b>"), qPrintable(where + ": " + tip));
    };
    for (QWidget* w : window_->findChildren<QWidget*>()) {
      expect_tip(w->toolTip(), w->objectName());
      if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) expect_tip(list->item(i)->toolTip(), list->objectName());
      }
    }
    for (QAction* a : window_->findChildren<QAction*>()) expect_tip(a->toolTip(), a->text());
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8(), dir("home").toUtf8());
    // A recording opener in front of everything else on PATH.
    write_file(dir("bin/xdg-open"), ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir("opened").toStdString() + "\n").c_str());
    QFile::setPermissions(dir("bin/xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", dir("bin").toUtf8() + ":" + qgetenv("PATH"));
    cwd_ = QDir::currentPath();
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
    QDir::setCurrent(cwd_);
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
    QCOMPARE(app_->conversation.attachments, (std::vector<stdfs::path>{path("drop") / "notes\xFF.txt"}));

    // Each entry of the Work folder opens itself.
    app_->work.folder = dir("work").toStdString();
    QTest::mouseClick(find<QPushButton>("work"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Work);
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

  void outsideTextShowsAsWrittenEverywhere() {
    QDir().mkpath(dir("trap"));
    FifoTrap trap(dir("trap/trap.png").toStdString());
    QVERIFY(trap.made());
    QVERIFY(QDir::setCurrent(dir("trap")));

    // Files, a linked repository, a video project and a notebook that say it.
    const QString proj = dir("outside");
    write_file(proj + "/" + kMarkup, kMarkup);
    QDir().mkpath(dir(kMarkup));
    orvek::motion::MotionProject video;
    video.project.title = kMarkup;
    video.scenes.resize(1);
    video.scenes[0].id = "intro";
    video.scenes[0].name = kMarkup;
    video.scenes[0].duration = 2;
    QVERIFY(orvek::motion::save_motion_project(proj.toStdString(), video).ok());
    QVERIFY(orvek::config::add_linked_repo(proj.toStdString(), dir(kMarkup).toStdString()).ok());
    QVERIFY(orvek::web::change_notebook(path("work"), [](orvek::web::Notebook& book) {
              orvek::web::add_finding(book, kMarkup, kMarkup, std::string("https://a.org/") + kMarkup,
                                      std::string_view(kMarkup), "t");
            }).ok());
    open_project(proj);

    // And the model, the run and the other programs, everywhere the window shows them.
    const std::string markup = kMarkup;
    App& app = *app_;
    app.conversation.transcript = {{"user", markup}, {"assistant", markup + "\n\n![x](trap.png)"}, {"assistant", "⚠ " + markup}};
    app.conversation.created_files = {{markup, markup}};
    app.conversation.selected_created_file = 0;
    app.conversation.plan = orvek::protocol::Plan{markup, {{markup, orvek::protocol::PlanStatus::Todo}}};
    app.review.checkpoints = {{"abc1234", markup, markup}};
    app.project.problems = {{markup, 1, 1, orvek::intel::DiagnosticSeverity::Error, markup}};
    app.run_tab.running_apps = {{1, markup, markup, "http://localhost:1/" + markup}};
    orvek::agent::UncommittedChanges changes;
    changes.is_repo = true;
    changes.summary = markup;
    changes.status_lines = {"?? " + markup};
    changes.files = {markup};
    changes.diff = markup;
    app.review.diff_cache = changes;
    app.review.message = markup;
    app.workflows.list = {{"w", markup, markup, markup, {"p"}, {}}};
    app.work.folder = dir("work").toStdString();
    app.conversation.settings.work_recents = {(dir("work") + "/" + kMarkup).toStdString()};
    app.usage.records = {{1, markup, markup, 10, 10, 0, 0, 0.01}};
    app.conversation.attachments = {path("outside") / markup};
    app.conversation.permission_request = markup;
    app.project.delete_target = (path("outside") / markup).string();
    app.conversation.chat_notice = markup;
    app.run_tab.screenshot_message = markup;

    const std::pair<Screen, CentralTab> views[] = {
        {Screen::Ziru, CentralTab::Editor}, {Screen::Ziru, CentralTab::Diff},
        {Screen::Ziru, CentralTab::Run},    {Screen::Ziru, CentralTab::Problems},
        {Screen::Chat, CentralTab::Editor}, {Screen::Usage, CentralTab::Editor},
        {Screen::Workflows, CentralTab::Editor}, {Screen::Work, CentralTab::Editor},
        {Screen::Motion, CentralTab::Editor}, {Screen::Settings, CentralTab::Editor}};
    for (const auto& [screen, tab] : views) {
      app.layout.screen = screen;
      app.layout.central_tab = tab;
      app.project.status = markup;
      draw();
      if (screen == Screen::Motion) {
        QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("motion-title")->text(), QString(kMarkup), kPatience);
        draw();
      }
      expect_outside_text_shown_as_written();
    }
    QCOMPARE(find<QLabel>("status")->text(), QString(kMarkup));
    QVERIFY2(!trap.sprung(), "the window read a file that outside text named");
  }

  void repliesLoadNothingTheyName() {
    QDir().mkpath(dir("trap"));
    FifoTrap trap(dir("trap/reply.png").toStdString());
    QVERIFY(trap.made());
    QVERIFY(QDir::setCurrent(dir("trap")));
    const std::string fifo = "reply.png";
    app_->conversation.transcript = {{"user", "show me"},
                        {"assistant", "Here: ![shot](" + fifo + ") and <img src=\"" + fifo + "\">"}};
    app_->layout.screen = Screen::Chat;
    draw();
    auto* view = window_->findChild<orvek::desktop::ui::ChatScreen*>("chat-screen")->transcript();
    const QTextDocument* reply = view->reply_document(1);
    QVERIFY(reply);
    QVERIFY(reply->toPlainText().contains(QString::fromStdString("![shot](" + fifo + ")")));
    QVERIFY(reply->toPlainText().contains(QString::fromStdString("<img src=\"" + fifo + "\">")));
    // Even an image that reached the document some other way is not fetched.
    QTextCursor(const_cast<QTextDocument*>(reply)).insertHtml(QString::fromStdString("<img src=\"" + fifo + "\">"));
    draw();
    (void)reply->size();
    QVERIFY2(!trap.sprung(), "a reply read the file it named");
  }
};

QTEST_MAIN(OutsideInputTest)
#include "outside_input_test.moc"
