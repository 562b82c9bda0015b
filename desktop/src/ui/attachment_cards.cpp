#include "ui/attachment_cards.hpp"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace orvek::desktop::ui {

namespace {

// The narrowest a thumbnail gets: still a picture, not a line.
constexpr int kLeastPictureWidth = 24;

}  // namespace

FittedPicture::FittedPicture(const QPixmap& picture, QWidget* parent) : QLabel(parent) {
  setPixmap(picture);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize FittedPicture::sizeHint() const { return pixmap().size(); }

QSize FittedPicture::minimumSizeHint() const {
  const int w = std::min(pixmap().width(), kLeastPictureWidth);
  return {w, heightForWidth(w)};
}

int FittedPicture::heightForWidth(int width) const {
  const QSize own = pixmap().size();
  if (own.isEmpty() || width >= own.width()) return own.height();
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(own.height()) * width / own.width())));
}

void FittedPicture::paintEvent(QPaintEvent*) {
  const QPixmap own = pixmap();
  if (own.isNull()) return;
  QPainter painter(this);
  if (width() >= own.width()) {
    painter.drawPixmap(0, 0, own);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRect(0, 0, width(), heightForWidth(width())), own);
}

ShortenedLabel::ShortenedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

QSize ShortenedLabel::minimumSizeHint() const {
  // A few characters and the "…": enough to tell the card, with its
  // tooltip for the rest.
  const QSize whole = QLabel::minimumSizeHint();
  return {std::min(whole.width(), fontMetrics().horizontalAdvance(QStringLiteral("MMM…"))), whole.height()};
}

void ShortenedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect room = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
  style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

CardArea::CardArea(int bound, QWidget* parent) : QScrollArea(parent), bound_(bound) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int CardArea::content_height(int width) const {
  const QWidget* cards = widget();
  if (!cards) return 0;
  const int room = std::max(1, width - 2 * frameWidth());
  return cards->hasHeightForWidth() ? cards->heightForWidth(room) : cards->sizeHint().height();
}

QSize CardArea::sizeHint() const {
  // Narrow, so that no card widens the composer: the cards take the width
  // the composer has.
  return {60, std::min(content_height(width()), bound_) + 2 * frameWidth()};
}

QSize CardArea::minimumSizeHint() const {
  // About one line of names, or less when the cards need less.
  const int line = fontMetrics().height() * 2 + 16;
  return {60, std::min(content_height(width()), line) + 2 * frameWidth()};
}

void CardArea::cards_changed() {
  asked_ = -1;
  updateGeometry();
}

void CardArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The cards wrap anew at another width; the height they want follows.
  const int wanted = sizeHint().height();
  if (wanted != asked_) {
    asked_ = wanted;
    updateGeometry();
  }
}

bool CardArea::eventFilter(QObject* watched, QEvent* event) {
  // The cards' own layout has just been worked out again: cards added to a
  // shown composer count only once they show, which comes later, and a
  // card's picture may change its height. The area asks for the height
  // they now want, up to its bound.
  if (watched == widget() && event->type() == QEvent::LayoutRequest) {
    const int wanted = sizeHint().height();
    if (wanted != asked_) {
      asked_ = wanted;
      updateGeometry();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace orvek::desktop::ui
