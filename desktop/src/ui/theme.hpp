#pragma once
// The dark and light looks: a palette each and one style sheet from the
// desktop's colour table.
#include <QColor>

#include "app/theme.hpp"

class QApplication;

namespace orvek::desktop::ui {

inline QColor qcolor(Rgba c) { return QColor(c.r, c.g, c.b, c.a); }
// A premultiplied colour (the computed pulses) as Qt takes it, straight.
QColor straight_qcolor(Rgba premultiplied);
// The colour as a style sheet writes it, alpha included.
QString css(Rgba c);
void apply_theme(QApplication& app, bool dark);

}  // namespace orvek::desktop::ui
