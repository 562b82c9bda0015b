#pragma once
// Small pieces the Workflows, Work and Motion screens build with: labels in
// the screens' text styles and buttons that carry an accessible name.
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <string>

#include "app/theme.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui::parts {

using ui::q;
using ui::rule;
using ui::set_tone;

enum class Style : unsigned { Plain = 0, Weak = 1, Strong = 2, Small = 4, Italic = 8, Mono = 16, Heading = 32 };
inline Style operator|(Style a, Style b) { return static_cast<Style>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
inline bool has(Style s, Style f) { return (static_cast<unsigned>(s) & static_cast<unsigned>(f)) != 0; }

// A label in the given styles; `name` is its object name (for tests and
// style rules), empty for none.
QLabel* label(const QString& text, Style style, QWidget* parent, const char* name = "");
// Takes every item out of `layout`; see clear_layout.
inline void clear(QLayout* layout) { clear_layout(layout); }
// A push button whose accessible name is its text, or `tip` when it shows
// only a symbol; the tip is also its hover text.
QPushButton* button(const QString& text, const QString& tip, QWidget* parent, const QString& name = {},
                    bool symbol_only = false);

}  // namespace orvek::desktop::ui::parts
