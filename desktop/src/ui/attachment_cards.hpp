#pragma once
// The pieces of the composer's attachment cards that keep every card
// reachable however little room the composer has: a thumbnail that narrows
// to the width there is instead of widening its card, a name that is cut
// short before the card's "×" is pushed out, and the area holding the cards,
// which grows with them up to a bound and scrolls beyond it.
#include <QLabel>
#include <QScrollArea>

namespace orvek::desktop::ui {

// A picture shown at its own size when there is room, else scaled down,
// keeping its proportions, to the width it is given. `pixmap()` stays the
// picture at its own size.
class FittedPicture : public QLabel {
  Q_OBJECT
 public:
  FittedPicture(const QPixmap& picture, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One line of text that ends in "…" when it is given less than its width.
class ShortenedLabel : public QLabel {
  Q_OBJECT
 public:
  ShortenedLabel(const QString& text, QWidget* parent);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The area of the cards: as tall as its cards up to `bound`, scrolling up
// and down beyond it and never across; when the window is short it gives
// way down to about one line of names.
class CardArea : public QScrollArea {
  Q_OBJECT
 public:
  CardArea(int bound, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The cards changed: the height wanted is worked out again.
  void cards_changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int content_height(int width) const;
  int bound_;
  int asked_ = -1;  // the height last asked of the layout
};

}  // namespace orvek::desktop::ui
