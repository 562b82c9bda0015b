// The composer in the window on the offscreen platform: files dropped,
// pasted and attached, their cards, and the message box and Send staying in
// the window whatever the cards take.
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
#include "../ui/window_harness.hpp"
#include "ui/welcome_view.hpp"

using orvek::desktop::App;
using orvek::desktop::Screen;
using orvek::test::write_file;

class ComposerWindowTest : public QObject, orvek::test::WindowHarness {
  Q_OBJECT

 private:
  QRect in_window(QWidget* w) const { return QRect(w->mapTo(window_.get(), QPoint(0, 0)), w->size()); }
  // A picture `w`×`h` in one colour at `path`.
  static void write_picture(const QString& path, int w, int h) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 170, 220));
    QVERIFY(image.save(path, "PNG"));
  }
  // Text files of these names attached to the conversation and shown as cards.
  QStringList attach_shown(std::initializer_list<const char*> names) {
    QStringList files;
    for (const char* name : names) {
      files << dir(QString("att/") + name);
      write_file(files.back(), "text");
    }
    for (const QString& f : files) app_->conversation.attachments.push_back(f.toStdString());
    window_->show_state();
    QCoreApplication::processEvents();
    return files;
  }
  QList<QFrame*> attachment_cards() const {
    return find<QPlainTextEdit>("composer-side")->parentWidget()->findChildren<QFrame*>("attachment-chip");
  }
  static QToolButton* remove_button_of(QFrame* card) {
    for (auto* b : card->findChildren<QToolButton*>()) {
      if (b->text() == QString::fromUtf8("×")) return b;
    }
    return nullptr;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    orvek::test::isolate_environment(dir("config").toUtf8());
  }

  void init() {
    open_window();
    window_->activateWindow();
  }

  void cleanup() {
    settle();
    window_.reset();
    app_.reset();
  }

  void dropsAttachFiles() {
    write_file(dir("drop/notes.txt"), "notes");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir("drop/notes.txt")), QUrl::fromLocalFile(dir("drop"))});
    const QPointF at(100, 100);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QCOMPARE(app_->conversation.attachments.size(), 1u);
    QCOMPARE(status(), dir("drop") + " is not a file that can be attached.");
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    QStringList chips;
    for (auto* name : find<QWidget>("attachment-strip")->findChildren<QLabel*>("attachment-name")) chips << name->text();
    QCOMPARE(chips.size(), 1);
    QVERIFY(chips[0].contains("notes.txt"));
  }

  void pastesAnImageIntoTheComposer() {
    QTest::mouseClick(find<QPushButton>("chat"), Qt::LeftButton);
    auto* composer = find<QPlainTextEdit>("composer");
    composer->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(composer->hasFocus(), 60000);
    QImage image(5, 4, QImage::Format_RGBA8888);
    image.fill(QColor(220, 141, 31));
    QApplication::clipboard()->setImage(image);
    QTest::keyClick(composer, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(app_->conversation.attachments.size(), 1u);
    QCOMPARE(status(), QString("Pasted image attached."));
    QImage written(QString::fromStdString(app_->conversation.attachments[0].string()));
    QCOMPARE(written.size(), QSize(5, 4));
    QCOMPARE(written.pixelColor(2, 2), QColor(220, 141, 31));
    std::filesystem::remove(app_->conversation.attachments[0]);

    // Text on the clipboard is pasted as text and makes no file.
    QApplication::clipboard()->setText("just words");
    QTest::keyClick(composer, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(app_->conversation.attachments.size(), 1u);
    QVERIFY(composer->toPlainText().contains("just words"));
  }

  // At the window's default size the composer beside the editor starts
  // whole: its area needs no scrolling, whatever lines it shows.
  void theSideComposerStartsWhole() {
    struct Case {
      const char* what;
      std::function<void(App&)> set;
    };
    const Case cases[] = {
        {"no provider", [](App&) {}},
        {"no provider, agent mode", [](App& a) { a.conversation.agent_mode = true; }},
        {"a provider, agent mode and a notice",
         [](App& a) {
           a.conversation.settings.providers["openai"] = *orvek::config::provider_preset("openai");
           a.conversation.settings.active_provider = "openai";
           a.conversation.agent_mode = true;
           a.conversation.chat_notice = "The provider did not answer.";
         }},
    };
    for (const Case& c : cases) {
      window_.reset();
      app_.reset();
      open_window(c.set);
      QCOMPARE(window_->size(), QSize(1180, 800));
      auto* composer = find<QPlainTextEdit>("composer-side");
      QAbstractScrollArea* area = nullptr;
      for (QWidget* p = composer->parentWidget(); p && !area; p = p->parentWidget()) {
        area = qobject_cast<QAbstractScrollArea*>(p);
      }
      QVERIFY(area);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QVERIFY2(area->verticalScrollBar()->maximum() == 0,
               qPrintable(QString("%1: %2 more points than shown").arg(c.what).arg(area->verticalScrollBar()->maximum())));
    }
  }

  void attachmentCardsWrapAndKeepSendInTheWindow() {
    write_file(dir("att/notes.txt"), "notes");
    for (int i = 0; i < 5; ++i) write_picture(dir(QString("att/wide%1.png").arg(i)), 400, 100);
    QCOMPARE(window_->size(), QSize(1180, 800));
    QVERIFY(app_->layout.chat_beside_editor);
    app_->conversation.attachments = {dir("att/notes.txt").toStdString(), dir("att/wide0.png").toStdString()};
    window_->show_state();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // Beside the editor the composer stays inside its panel, Send and New chat too.
    auto* side = find<QPlainTextEdit>("composer-side")->parentWidget();
    auto* panel = find<QWidget>("chat-side-panel");
    QVERIFY(side->isVisible());
    QVERIFY2(side->width() <= panel->width(), qPrintable(QString("%1 in %2").arg(side->width()).arg(panel->width())));
    // (The composer's area scrolls up and down; across, it never does.)
    for (const char* name : {"send", "new-chat"}) {
      auto* b = side->findChild<QPushButton*>(name);
      QVERIFY2(b && b->isVisible(), name);
      const QRect r = in_window(b), p = in_window(panel);
      QVERIFY2(p.left() <= r.left() && r.right() <= p.right(),
               qPrintable(QString("%1 spans %2..%3 in a panel %4..%5").arg(name).arg(r.left()).arg(r.right()).arg(p.left()).arg(p.right())));
      QVERIFY2(r.right() < window_->width(), name);
    }
    // The picture's thumbnail keeps its proportions at most 240×150, above its
    // name, with the name's tooltip.
    auto* thumb = side->findChild<QLabel*>("attachment-thumbnail");
    QVERIFY(thumb);
    QCOMPARE(thumb->pixmap().size(), QSize(240, 60));
    QLabel* picture_name = nullptr;
    for (auto* n : side->findChildren<QLabel*>("attachment-name")) {
      if (n->parentWidget() == thumb->parentWidget()) picture_name = n;
    }
    QVERIFY(picture_name);
    QVERIFY(thumb->geometry().bottom() < picture_name->geometry().top());
    QCOMPARE(thumb->toolTip(), picture_name->toolTip());
    QVERIFY(picture_name->toolTip().contains("wide0.png"));

    // Five pictures on the Chat screen wrap onto more than one row, all inside the composer.
    app_->conversation.attachments.clear();
    for (int i = 0; i < 5; ++i) app_->conversation.attachments.push_back(dir(QString("att/wide%1.png").arg(i)).toStdString());
    app_->layout.screen = Screen::Chat;
    window_->show_state();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    auto* composer = find<QPlainTextEdit>("composer")->parentWidget();
    auto cards = composer->findChildren<QFrame*>("attachment-chip");
    QCOMPARE(cards.size(), 5);
    std::set<int> rows;
    for (auto* card : cards) {
      QVERIFY(card->isVisible());
      rows.insert(card->y());
      QVERIFY2(in_window(composer).contains(in_window(card)), qPrintable(card->findChild<QLabel*>("attachment-name")->text()));
    }
    QVERIFY2(rows.size() >= 2, qPrintable(QString("%1 row(s)").arg(rows.size())));
    auto* send = composer->findChild<QPushButton*>("send");
    QVERIFY(window_->rect().contains(in_window(send)));
  }

  // Seven attachments (two files, five pictures) on either screen that
  // holds a composer, in a large and a small window: every card's name and
  // "×" can be brought into view and clicked, one card after another, the
  // last first, and Send stays in the window. Beside the editor no card
  // widens the composer past its panel.
  void everyAttachmentCardStaysReachableAndRemovable() {
    write_file(dir("att/notes.txt"), "notes");
    write_file(dir("att/report.md"), "# report");
    QStringList files{dir("att/notes.txt"), dir("att/report.md")};
    for (int i = 0; i < 5; ++i) {
      // Wide pictures make 240-pixel thumbnails, tall ones 150-pixel ones.
      const QString path = dir(QString("att/picture%1.png").arg(i));
      write_picture(path, i % 2 ? 640 : 400, i % 2 ? 480 : 100);
      files << path;
    }
    struct Case {
      Screen screen;
      QSize size;
      const char* box;  // the composer's message box
    };
    const Case cases[] = {{Screen::Chat, {1180, 800}, "composer"},
                          {Screen::Chat, {900, 600}, "composer"},
                          {Screen::Ziru, {1180, 800}, "composer-side"},
                          {Screen::Ziru, {900, 600}, "composer-side"}};
    for (const Case& c : cases) {
      const QString where = QString("%1 at %2x%3").arg(c.box).arg(c.size.width()).arg(c.size.height());
      window_->resize(c.size);
      QTRY_COMPARE_WITH_TIMEOUT(window_->size(), c.size, 60000);
      app_->layout.screen = c.screen;
      app_->conversation.attachments.clear();
      for (const QString& f : files) app_->conversation.attachments.push_back(f.toStdString());
      window_->show_state();
      auto* composer = find<QPlainTextEdit>(c.box)->parentWidget();
      auto* send = composer->findChild<QPushButton*>("send");
      // Brings `w` into view as the user would scroll to it, and says
      // whether the pointer then reaches it there: inside the window and not
      // under another control.
      auto reachable_by_pointer = [&](QWidget* w) {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(w, 0, 0);
        }
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const QPoint centre = w->mapTo(window_.get(), w->rect().center());
        return w->isVisible() && window_->rect().contains(centre) && window_->childAt(centre) == w;
      };
      for (std::size_t left = files.size(); left > 0; --left) {
        auto cards = composer->findChildren<QFrame*>("attachment-chip");
        QCOMPARE(static_cast<std::size_t>(cards.size()), left);
        // The composer holds its panel's width on either screen.
        QWidget* panel = c.screen == Screen::Ziru ? find<QWidget>("chat-side-panel") : window_->centralWidget();
        QVERIFY2(in_window(composer).right() <= in_window(panel).right(),
                 qPrintable(QString("%1: the composer ends at %2, its panel at %3")
                                .arg(where).arg(in_window(composer).right()).arg(in_window(panel).right())));
        QVERIFY2(reachable_by_pointer(send), qPrintable(where + ": Send is out of reach"));
        QVERIFY2(in_window(send).right() < window_->width(), qPrintable(where + ": Send is cut off"));
        QFrame* last = cards.back();
        auto* name = last->findChild<QLabel*>("attachment-name");
        QToolButton* remove = nullptr;
        for (auto* b : last->findChildren<QToolButton*>()) {
          if (b->text() == QString::fromUtf8("×")) remove = b;
        }
        QVERIFY(name && remove);
        const QString card = where + ": the card of " + name->text();
        QVERIFY2(reachable_by_pointer(name), qPrintable(card + " shows no name"));
        QVERIFY2(reachable_by_pointer(remove), qPrintable(card + " has its × out of reach"));
        QVERIFY2(orvek::test::outlives_its_click(remove, last), qPrintable(card + ": removed inside its own click"));
        QCOMPARE(app_->conversation.attachments.size(), left - 1);
        for (std::size_t i = 0; i + 1 < left; ++i) {
          QCOMPARE(QString::fromStdString(app_->conversation.attachments[i].string()), files[static_cast<int>(i)]);
        }
      }
    }
  }

  // Seven files (two documents, five pictures) taken through the Attach
  // dialog right after the window first shows, before anything resized it:
  // beside the editor the cards' area grows to its bound and then scrolls,
  // and the message box and Send stay in the window, in sight.
  void attachingRightAfterTheFirstShowKeepsSendInTheWindow() {
    QStringList names{"notes.txt", "report.md"};
    write_file(dir("att/notes.txt"), "notes");
    write_file(dir("att/report.md"), "# report");
    for (int i = 0; i < 5; ++i) {
      names << QString("picture%1.png").arg(i);
      write_picture(dir("att/" + names.back()), i % 2 ? 640 : 400, i % 2 ? 480 : 100);
    }
    QCOMPARE(window_->size(), QSize(1180, 800));
    QCOMPARE(app_->layout.screen, Screen::Ziru);
    auto* box = find<QPlainTextEdit>("composer-side");
    auto* composer = box->parentWidget();
    // The dialog answers as the user would: the seven names typed, then Open.
    QTimer answer;
    bool answered = false;
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || answered) return;
      answered = true;
      QCOMPARE(dialog->windowTitle(), QString("Attach files"));
      dialog->setDirectory(dir("att"));
      QStringList quoted;
      for (const QString& n : names) quoted << '"' + n + '"';
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(quoted.join(' '));
      static_cast<QDialog*>(dialog)->accept();  // Open, as the dialog's own button does
    });
    answer.start(20);
    QTest::mouseClick(composer->findChild<QPushButton*>("attach"), Qt::LeftButton);
    answer.stop();
    QVERIFY(answered);
    QCOMPARE(app_->conversation.attachments.size(), 7u);
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(10);
    }
    QCOMPARE(window_->size(), QSize(1180, 800));
    auto* send = composer->findChild<QPushButton*>("send");
    for (QWidget* w : std::initializer_list<QWidget*>{box, send}) {
      const QRect r = in_window(w);
      QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
      QVERIFY2(window_->rect().contains(r),
               qPrintable(QString("%1 at %2,%3 %4x%5 in a window of %6x%7")
                              .arg(w->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                              .arg(window_->width()).arg(window_->height())));
      // In sight: nothing covers it and no scrolled area hides it.
      QCOMPARE(window_->childAt(r.center()), w == box ? box->viewport() : w);
    }
    auto* area = composer->findChild<QScrollArea*>("attachment-area");
    QCOMPARE(composer->findChildren<QFrame*>("attachment-chip").size(), 7);
    QVERIFY2(area->height() <= 200 + 2 * area->frameWidth(), qPrintable(QString::number(area->height())));
    QVERIFY2(area->height() >= 150, qPrintable(QString::number(area->height())));
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
  }

  // A picture of one bit a pixel with a palette of two colours, larger than
  // a thumbnail: its card's thumbnail shows the palette's colours, not black
  // and white.
  void aPaletteThumbnailKeepsItsColours() {
    const QRgb red = qRgb(200, 30, 40), blue = qRgb(20, 120, 220);
    QImage mono(600, 300, QImage::Format_Mono);
    mono.setColorTable({red, blue});
    mono.fill(0);
    for (int y = 0; y < mono.height(); ++y) {
      for (int x = mono.width() / 2; x < mono.width(); ++x) mono.setPixel(x, y, 1);
    }
    const QString path = dir("att/palette.png");
    QDir().mkpath(dir("att"));
    QVERIFY(mono.save(path, "PNG"));
    QCOMPARE(QImage(path).format(), QImage::Format_Mono);  // read back as it was written
    app_->conversation.attachments = {path.toStdString()};
    window_->show_state();
    auto* thumb = find<QPlainTextEdit>("composer-side")->parentWidget()->findChild<QLabel*>("attachment-thumbnail");
    QVERIFY(thumb);
    const QImage shown = thumb->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(240, 120));
    QCOMPARE(QColor(shown.pixel(30, 60)), QColor(red));
    QCOMPARE(QColor(shown.pixel(210, 60)), QColor(blue));
  }

  // Two quick clicks on a card's "×" remove that card alone, though the
  // next card moves under the pointer between them.
  void aQuickSecondClickOnACardsRemoveRemovesNoOther() {
    const QStringList files = attach_shown({"a1.txt", "a2.txt", "a3.txt"});
    const auto cards = attachment_cards();
    QCOMPARE(cards.size(), 3);
    QToolButton* remove = remove_button_of(cards[0]);
    QVERIFY(remove);
    // The next card's "×" takes the place of the first's.
    remove->setObjectName("first-remove");
    QCOMPARE(orvek::test::click_twice_quickly(*window_, remove), QString::fromUtf8(" ×"));
    QCOMPARE(app_->conversation.attachments.size(), 2u);
    QCOMPARE(QString::fromStdString(app_->conversation.attachments[0].string()), files[1]);
  }

  // Removing the second of three cards: the card and its "×" stay until the
  // click has been handled to its end and are gone once the window is idle;
  // the other two keep their order.
  void aRemovedCardOutlivesTheClickThatRemovedIt() {
    const QStringList files = attach_shown({"one.txt", "two.txt", "three.txt"});
    const auto cards = attachment_cards();
    QCOMPARE(cards.size(), 3);
    QToolButton* remove = remove_button_of(cards[1]);
    QVERIFY(remove);
    QVERIFY(orvek::test::outlives_its_click(remove, cards[1]));
    QCOMPARE(app_->conversation.attachments.size(), 2u);
    QStringList left;
    auto* composer = find<QPlainTextEdit>("composer-side")->parentWidget();
    for (auto* name : composer->findChildren<QLabel*>("attachment-name")) left << name->text();
    QCOMPARE(left, (QStringList{QString::fromUtf8("📄 one.txt"), QString::fromUtf8("📄 three.txt")}));
  }
};

QTEST_MAIN(ComposerWindowTest)
#include "composer_window_test.moc"
