#pragma once
// The thin line between a panel's parts.
#include <QFrame>

namespace orvek::desktop::ui {

inline QFrame* horizontal_rule(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet("color: palette(mid);");
  return line;
}

}  // namespace orvek::desktop::ui
