// Send in Build mode against a slow git and a slow PDF reader: the window
// keeps answering while the request's thread reads the attachment and takes
// the checkpoint, and the user still sees the checkpoint's line after their
// own before anything of the run.
//
// A frame of the window is some 16 ms; the bound here is far looser, because
// under the sanitizers on a loaded machine the window thread is now and then
// held up for a few hundred milliseconds by the system alone. The outside
// programs sleep for seconds, so a window that waited on them misses the
// bound many times over, while one that does not stays well within it.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "agent/checkpoints.hpp"
#include "app/app.hpp"
#include "git/own_git.hpp"
#include "platform/confine.hpp"
#include "support/model_server.hpp"
#include "ui/main_window.hpp"
#include "../ui/window_harness.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::test::ModelServer;
using orvek::test::ScriptedTurn;

namespace {

constexpr int kPatience = 60000;     // ms; a loaded machine runs slowly
constexpr qint64 kLongestGap = 1000;  // ms between two timer events while Send is handled
constexpr int kGitCommitSleep = 3;    // s
constexpr int kPdfReadSleep = 2;      // s

// A small PDF whose one line of text the reader finds.
constexpr const char* kPdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 100]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
    "4 0 obj<</Length 44>>stream\nBT /F1 18 Tf 20 40 Td (Quarterly notes) Tj ET\nendstream endobj\n"
    "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

void write_script(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace

class SendResponsivenessTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  std::unique_ptr<ModelServer> server_;
  QByteArray path_before_;

  std::filesystem::path path(const QString& rel) const { return std::filesystem::path(dir(rel).toStdString()); }

 private slots:
  void init() {
    orvek::test::isolate_environment(dir("config").toUtf8(), home_.path().toUtf8());
    // A repository with the user's uncommitted work, so Send has something
    // to checkpoint; made before git turns slow.
    std::filesystem::create_directories(path("proj"));
    QVERIFY(orvek::agent::init_git_repository(path("proj")).ok());
    orvek::test::write_file(dir("proj/notes.md"), "first\n");
    QVERIFY(orvek::agent::commit_all(path("proj"), "start").ok());
    orvek::test::write_file(dir("proj/notes.md"), "my uncommitted words\n");
    orvek::test::write_file(dir("report.pdf"), kPdf);

    // git's commits and the PDF reader take seconds from now on.
    const QString git = QStandardPaths::findExecutable("git");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    QVERIFY(!git.isEmpty() && !pdftotext.isEmpty());
    std::filesystem::create_directories(path("bin"));
    write_script(path("bin/git"), "#!/bin/sh\ncase \" $* \" in *\" commit \"*) sleep " +
                                      std::to_string(kGitCommitSleep) + ";; esac\nexec '" + git.toStdString() +
                                      "' \"$@\"\n");
    write_script(path("bin/pdftotext"), "#!/bin/sh\nsleep " + std::to_string(kPdfReadSleep) + "\nexec '" +
                                            pdftotext.toStdString() + "' \"$@\"\n");
    path_before_ = qgetenv("PATH");
    qputenv("PATH", dir("bin").toUtf8() + ":" + path_before_);
    // The slow git is a script, which the kernel rule our own git runs under
    // would not start; what is timed here is the window, not git.
    orvek::platform::testing::pretend_no_confinement(true);
    orvek::git::testing::find_git_again();

    server_ = std::make_unique<ModelServer>();
    server_->push(ScriptedTurn::say("Read it."));
    for (int i = 0; i < 3; ++i) server_->push(ScriptedTurn::say("Checked."));
    open_window([this](App& app) {
      app.conversation.settings.providers["loopback"] = {.kind = orvek::config::ProviderKind::Anthropic,
                                            .base_url = server_->base_url(),
                                            .api_key = "sk-test",
                                            .model = "test-model"};
      app.conversation.settings.active_provider = "loopback";
    });
  }

  void cleanup() {
    window_.reset();
    app_.reset();
    server_.reset();
    qputenv("PATH", path_before_);
    orvek::platform::testing::pretend_no_confinement(false);
    orvek::git::testing::find_git_again();
  }

  void sendKeepsTheWindowAnsweringWhileTheCheckpointAndTheAttachmentAreSlow() {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    QCOMPARE(app_->layout.screen, Screen::Chat);
    app_->conversation.agent_mode = true;
    app_->conversation.attachments = {path("report.pdf")};
    auto* box = find<QPlainTextEdit>("composer");
    box->setFocus();
    QTest::keyClicks(box, "summarise the report");

    // The longest wait between two timer events from just before Send until
    // the run has ended.
    bool sent = false;
    const qint64 longest = orvek::test::longest_pause(
                               [&] {
                                 QTest::keyClick(box, Qt::Key_Return);
                                 sent = app_->conversation.busy && box->toPlainText().isEmpty();
                               },
                               [&] { return sent && !app_->conversation.busy; }, std::chrono::milliseconds(kPatience))
                               .count();
    QVERIFY(sent);
    QVERIFY(!app_->conversation.busy);
    qInfo("the longest wait between timer events: %lld ms", static_cast<long long>(longest));
    QVERIFY2(longest < kLongestGap, qPrintable(QString("the window did not answer for %1 ms").arg(longest)));

    // The slow work did happen, in the order the user knows; the reply
    // changed no file, so nothing points at the Diff tab.
    QVERIFY2(app_->project.status == "Agent finished.",
             (app_->project.status + " / " + app_->conversation.chat_notice).c_str());
    QVERIFY(app_->conversation.transcript.size() >= 2);
    QCOMPARE(app_->conversation.transcript[0].content, std::string("summarise the report\n📎 report.pdf"));
    QCOMPARE(app_->conversation.transcript[1].content, std::string(orvek::agent::kCheckpointNotice));
    const auto subject = orvek::agent::git_output(path("proj"), {"log", "-1", "--format=%s"});
    QVERIFY2(subject.stdout_text.starts_with("Orvek Ziru checkpoint: --- Attached file: report.pdf ---"),
             subject.stdout_text.c_str());
    bool read = false;
    for (const auto& r : server_->requests()) read = read || r.body.find("Quarterly notes") != std::string::npos;
    QVERIFY(read);
  }
};

QTEST_MAIN(SendResponsivenessTest)
#include "send_responsiveness_test.moc"
