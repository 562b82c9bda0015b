/*
 * Builds labels and push buttons in one call each, so that callers pass style flags and a tip
 * instead of setting fonts and accessible names.
 */
#include "ui/screen_parts.hpp"

#include <QFont>
#include <QFontDatabase>

namespace orvek::desktop::ui::parts {

QLabel* label(const QString& text, Style style, QWidget* parent, const char* name) {
  auto* l = plain_label(text, parent, name);
  if (has(style, Style::Weak)) l->setProperty("weak", true);
  QFont font = has(style, Style::Mono) ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
  if (has(style, Style::Strong) || has(style, Style::Heading)) font.setBold(true);
  if (has(style, Style::Italic)) font.setItalic(true);
  // The factors multiply: Small turns 10 pt into 8.5, and Heading on top gives 11.475.
  if (has(style, Style::Small)) font.setPointSizeF(font.pointSizeF() * 0.85);
  if (has(style, Style::Heading)) font.setPointSizeF(font.pointSizeF() * 1.35);
  l->setFont(font);
  return l;
}

QPushButton* button(const QString& text, const QString& tip, QWidget* parent, const QString& name, bool symbol_only) {
  auto* b = new QPushButton(text, parent);
  if (!name.isEmpty()) b->setObjectName(name);
  if (!tip.isEmpty()) b->setToolTip(plain_tip(tip));
  // A symbol without a tip keeps the symbol itself as its accessible name.
  b->setAccessibleName(symbol_only && !tip.isEmpty() ? tip : text);
  return b;
}

}  // namespace orvek::desktop::ui::parts
