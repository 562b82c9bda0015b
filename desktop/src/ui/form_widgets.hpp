#pragma once
// Small pieces the screens and panels are made of: framed groups, label
// styles, form rows whose field is named by its label, areas that scroll
// past a height, and a busy indicator.
#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/theme.hpp"

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orvek::desktop::ui {

// UTF-8 text of the application state as Qt's.
inline QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Every label the window makes: its text shows as written. A label left to
// guess its format renders a name, a title or a reply that looks like markup
// as markup, and an <img> in it makes the window read a file while it draws.
// `object` is its object name, for tests and style rules (none when empty).
QLabel* plain_label(const QString& text, QWidget* parent, const char* object = nullptr);
// A hover text that shows outside text as written: the toolkit draws a tip
// that looks like markup as markup, so such a tip goes out escaped.
QString plain_tip(const QString& text);

// A path carried by a row or an item as its bytes: a name that is not UTF-8
// would come back from Qt's text as another name (U+FFFD in its place).
QByteArray path_bytes(const std::filesystem::path& path);
std::filesystem::path path_of(const QByteArray& bytes);

// Makes `frame` a group: a thin border and, 6 points inside it, the column
// returned. The screen that holds groups sets kGroupStyle, which draws the
// border.
QVBoxLayout* group_column(QFrame* frame);
inline constexpr const char* kGroupStyle =
    "QFrame[group=\"true\"] { border: 1px solid palette(mid); border-radius: 6px; }";
// A row whose items keep 6 points apart, whatever the layout around it says.
QHBoxLayout* hrow();
// Thin lines in the frame colour, across a column or between the items of a row.
QFrame* rule(QWidget* parent);
QFrame* vertical_rule(QWidget* parent);
QLabel* heading_label(const QString& text, QWidget* parent);
QLabel* strong_label(const QString& text, QWidget* parent);
QLabel* weak_label(const QString& text, QWidget* parent);
void set_tone(QLabel* label, Rgba colour);
// A label in column 0 and its field in column 1; the label names the field
// for assistive technology unless the field has a name of its own.
void add_row(QGridLayout* grid, int row, const QString& label, QWidget* field);
// A grid for such rows: 12 points between label and field, 6 between rows.
QGridLayout* form_grid();
// Runs `follow` with the field's text whenever it changes, however it
// changes: typed, pasted, or set by an assistive tool (which sends no
// textEdited). The window's own updates go through set_text, which is quiet.
void follow_text(QLineEdit* field, std::function<void(const QString&)> follow);
// A single-line field that keeps `*text` to what it holds; `changed` runs
// after each change the window did not make itself.
QLineEdit* bound_line(QWidget* parent, const char* object_name, int width, std::string* text,
                      std::function<void()> changed = {});
// Replaces the field's text only when it differs, so the cursor stays put,
// without reporting it as a change.
void set_text(QLineEdit* field, const std::string& text);
// Takes the items of `layout` from index `from` on out of it, the items of
// the layouts nested in them too. Their widgets are hidden at once and
// deleted once the window is idle: the rows are rebuilt from a click on one
// of their own buttons, which Qt still uses after its handler returns.
void clear_layout(QLayout* layout, int from = 0);

// Watches the "×" of a row of cards or tabs: a click that follows the last
// at the same spot as quickly as a double click's second is the same
// click, not one meant for the row that has moved under the pointer since
// the first removed its own. It is dropped, press, double click and
// release alike; a click on a "×" from the keyboard is not its business.
class RepeatClickGuard : public QObject {
 public:
  explicit RepeatClickGuard(QObject* parent) : QObject(parent) {}
  void watch(QWidget* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool pressed_before_ = false;
  quint64 last_press_ = 0;  // the event's own clock
  QPoint last_at_;
  QPointer<QObject> dropping_;  // whose release goes with a dropped press
};
// A frameless area whose content scrolls once it is taller than `max_height`.
QScrollArea* capped_scroll_area(QWidget* parent, const char* object_name, int max_height);
// An indicator that moves while something runs.
QProgressBar* spinner(QWidget* parent);
// A flat button drawn as a link.
QPushButton* link_button(const QString& text, QWidget* parent);

}  // namespace orvek::desktop::ui
