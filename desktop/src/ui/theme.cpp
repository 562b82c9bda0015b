/*
 * Builds the two looks and installs them on the whole application. apply_theme() is the entry: it
 * sets a Fusion-based style, then a palette, then one style sheet, each made for the dark or the
 * light look. The palette colours what the style draws and also feeds the sheet, whose
 * palette(...) entries are looked up in it, so the two have to suit each other. The colour helpers
 * at the end turn the colour table's values into what Qt and its style sheets accept.
 */
#include "ui/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace orvek::desktop::ui {

namespace {

// Fusion draws a check box's outline a shade darker than the window behind
// it, which on the dark panels leaves the box all but invisible. In the dark
// look the box gets a light grey outline on a fill a step above the panel.
class ThemeStyle : public QProxyStyle {
 public:
  // The proxy style takes ownership of the Fusion style it is given and deletes it with itself.
  explicit ThemeStyle(bool dark) : QProxyStyle(QStyleFactory::create("Fusion")), dark_(dark) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!dark_ || !indicator) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Works on a copy of the palette, so the brighter colours reach this one indicator and nothing
    // else drawn with the widget's palette.
    auto lit = [](QPalette palette) {
      palette.setColor(QPalette::Window, QColor(170, 170, 170));
      palette.setColor(QPalette::Base, qcolor(DarkFills{}.inactive));
      return palette;
    };
    // The option is copied as its own type, since a plain QStyleOption copy would drop the fields
    // that a button or a list item adds. Other option types fall through to the plain copy at the
    // end.
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
      QStyleOptionButton copy(*button);
      copy.palette = lit(copy.palette);
      return QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    }
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
      QStyleOptionViewItem copy(*item);
      copy.palette = lit(copy.palette);
      return QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    }
    QStyleOption copy(*option);
    copy.palette = lit(copy.palette);
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
  }

 private:
  bool dark_;
};

// A colour set without a group goes to the active, inactive and disabled groups alike, so the
// disabled greys have to come last or they would be overwritten.
QPalette dark_palette() {
  const DarkFills f;
  QPalette p;
  p.setColor(QPalette::Window, qcolor(f.panel));
  p.setColor(QPalette::WindowText, QColor(220, 220, 220));
  p.setColor(QPalette::Base, qcolor(f.darkest));
  p.setColor(QPalette::AlternateBase, qcolor(f.window));
  p.setColor(QPalette::Text, QColor(220, 220, 220));
  p.setColor(QPalette::PlaceholderText, QColor(130, 130, 130));
  p.setColor(QPalette::Button, qcolor(f.inactive));
  p.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  p.setColor(QPalette::ToolTipBase, qcolor(f.window));
  p.setColor(QPalette::ToolTipText, QColor(220, 220, 220));
  p.setColor(QPalette::Highlight, qcolor(selection_fill(true)));
  p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
  p.setColor(QPalette::Link, qcolor(kAccent));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 110));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
  return p;
}

QPalette light_palette() {
  // Made once and kept, because only its standard palette is wanted and each switch to the light
  // look asks for it again.
  static QStyle* fusion = QStyleFactory::create("Fusion");
  QPalette p = fusion->standardPalette();
  p.setColor(QPalette::Highlight, qcolor(selection_fill(false)));
  p.setColor(QPalette::Link, qcolor(kAccent));
  return p;
}

QString style_sheet(bool dark) {
  const DarkFills f;
  QString s;
  s += "QPushButton, QToolButton { padding: 5px 9px; border-radius: 6px; }";
  s += QString("QPushButton:hover, QToolButton:hover { border: 1px solid %1; }").arg(css(kHoverOutline));
  s += QString("QPushButton:pressed, QToolButton:pressed, QToolButton:checked { border: 1px solid %1; }")
           .arg(css(kAccent));
  s += QString("QLineEdit, QPlainTextEdit { border-radius: 6px; selection-background-color: %1; }")
           .arg(css(selection_fill(dark)));
  s += "QDialog { border-radius: 9px; }";
  s += "QLabel#weak { color: palette(placeholder-text); }";
  s += "QLabel[weak=\"true\"] { color: palette(placeholder-text); }";
  s += QString("QLabel#accent { color: %1; font-weight: bold; }").arg(css(kAccent));
  s += QString("QLabel#error { color: %1; }").arg(css(kError));
  s += QString("QLabel#warning { color: %1; }").arg(css(kWarning));
  s += "QFrame#card { border-radius: 12px; border: 1px solid palette(mid); }";
  // These rules add to the ones above. Where both set the same property with equal weight the
  // later one wins, so the card takes this border but keeps its radius of 12px. A rule with :hover
  // or :pressed outweighs a plain one, so the outlines set above still show over the plain border
  // given here.
  if (dark) {
    s += QString("QPushButton, QToolButton { background: %1; border: 1px solid %2; color: #dcdcdc; }")
             .arg(css(f.inactive), css(f.window));
    s += QString("QPushButton:hover, QToolButton:hover { background: %1; }").arg(css(f.hovered));
    s += QString("QPushButton:pressed, QToolButton:checked { background: %1; }").arg(css(f.active));
    s += QString("QPushButton:disabled { color: #6e6e6e; }");
    s += QString("QFrame#card { border: 1px solid %1; }").arg(css(f.hovered));
    s += QString("QFrame#card:hover, QFrame#card:focus { border: 1px solid %1; }").arg(css(kHoverOutline));
    s += QString("QLineEdit, QPlainTextEdit, QListWidget { background: %1; border: 1px solid %2; }")
             .arg(css(f.darkest), css(f.inactive));
    s += QString("QDialog { background: %1; }").arg(css(f.window));
  } else {
    s += QString("QFrame#card:hover, QFrame#card:focus { border: 1px solid %1; }").arg(css(kHoverOutline));
  }
  return s;
}

}  // namespace

void apply_theme(QApplication& app, bool dark) {
  // The application owns the style from here on and deletes the one it replaces.
  app.setStyle(new ThemeStyle(dark));
  app.setPalette(dark ? dark_palette() : light_palette());
  app.setStyleSheet(style_sheet(dark));
}

// Undoes the premultiplication by scaling each component with 255 / alpha, cut to a whole number:
// a red of 64 at alpha 128 gives 127. Alpha 0 is answered first, as it would divide by zero, and
// the cap at 255 holds a component that is larger than its alpha.
QColor straight_qcolor(Rgba c) {
  if (c.a == 0) return QColor(0, 0, 0, 0);
  const float k = 255.0f / c.a;
  return QColor(std::min(255, static_cast<int>(c.r * k)), std::min(255, static_cast<int>(c.g * k)),
                std::min(255, static_cast<int>(c.b * k)), c.a);
}

// Writes the components as they stand, so a premultiplied colour is not straightened here.
QString css(Rgba c) { return QString("rgba(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a); }

}  // namespace orvek::desktop::ui
