/*
 * Tells assistive technology what four kinds of widget are and lets it operate them. The widgets'
 * constructors register one factory with Qt; when Qt later asks about an object, the factory's
 * casts choose the adapter that describes it. The adapters keep no copy of the widget's state:
 * names, flags and children are worked out from the live widget at each query, and actions go back
 * to the widget's own click or popup call.
 */
#include "ui/accessible_widgets.hpp"

#include <QAccessible>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QMenu>

namespace orvek::desktop::ui {

namespace {

// An explicit accessible name wins. Otherwise the label is used without its mnemonic marker, so
// "&Run" is read as "Run"; the removal works on a copy and leaves the button's text alone.
QString shown_name(const QAbstractButton* button) {
  if (!button->accessibleName().isEmpty()) return button->accessibleName();
  QString text = button->text();
  return text.remove(QLatin1Char('&'));
}

// Presents a checkable button as a page tab, with the checked flag standing for the selected tab.
class AccessiblePageTab : public QAccessibleWidget {
 public:
  explicit AccessiblePageTab(PageTabButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return shown_name(button());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // click() takes the same path as a mouse click, so the checked state and signals follow, and
      // a disabled button stays inert.
      button()->click();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  // The cast holds because the constructor accepts only a PageTabButton.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

class AccessibleMenuButton : public QAccessibleWidget {
 public:
  explicit AccessibleMenuButton(MenuButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return shown_name(button());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    s.expandable = true;
    s.expanded = open_menu() != nullptr;
    s.collapsed = !s.expanded;
    return s;
  }
  // An open menu counts as one extra child after the button's own. childCount, child and
  // indexOfChild must agree on that place: with no children of its own and the menu open, the
  // count is 1 and the menu sits at index 0.
  int childCount() const override { return QAccessibleWidget::childCount() + (open_menu() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    // The qualified call gives the base count, which is the menu's index. The override would
    // already include the menu and point one past it.
    if (index == QAccessibleWidget::childCount()) {
      if (QMenu* menu = open_menu()) return QAccessible::queryAccessibleInterface(menu);
    }
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Compares the underlying objects, not the interface pointers.
    if (child && open_menu() && child->object() == open_menu()) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      // Both actions open the menu; showMenu does nothing when the button has none.
      button()->showMenu();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
  // A menu that is attached but hidden gives null, so the button then reads as collapsed and the
  // menu is not among its children.
  QMenu* open_menu() const {
    QMenu* menu = button()->menu();
    return menu && menu->isVisible() ? menu : nullptr;
  }
};

// The panel's own children, then its open menus.
class AccessibleMenuHost : public QAccessibleWidget {
 public:
  explicit AccessibleMenuHost(MenuHostWidget* host) : QAccessibleWidget(host) {}

  int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(open_menus().size()); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index < own) return QAccessibleWidget::child(index);
    const QList<QMenu*> menus = open_menus();
    // With 3 children of its own and 2 open menus, indexes 3 and 4 give the menus and 5 gives
    // null.
    return index - own < menus.size() ? QAccessible::queryAccessibleInterface(menus[index - own]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A child that is not a menu casts to null, which is never in the list, so the search gives -1
    // and the base class answers instead.
    const qsizetype at = child ? open_menus().indexOf(qobject_cast<QMenu*>(child->object())) : -1;
    return at >= 0 ? QAccessibleWidget::childCount() + static_cast<int>(at) : QAccessibleWidget::indexOfChild(child);
  }

 private:
  QList<QMenu*> open_menus() const {
    QList<QMenu*> open;
    // Only menus parented directly to the panel are found; one belonging to a nested widget is
    // left to that widget.
    for (QMenu* menu : widget()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
      if (menu->isVisible()) open << menu;
    }
    return open;
  }
};

// Keeps the box's label and its current choice apart, as name and value, so both can be announced.
class AccessibleLabelledCombo : public QAccessibleWidget {
 public:
  explicit AccessibleLabelledCombo(LabelledComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return combo()->accessibleName();
    if (t == QAccessible::Value) return combo()->currentText();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.hasPopup = true;
    s.expandable = true;
    // The box counts as expanded exactly while its list view is visible.
    s.expanded = combo()->view()->isVisible();
    s.collapsed = !s.expanded;
    return s;
  }
  // The list of choices, as the toolkit's own drop-down list offers it.
  int childCount() const override { return 1; }
  // Unlike the menu button's menu, the list is offered as a child even while it is closed, which
  // keeps the count fixed at 1.
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == combo()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) {
      combo()->showPopup();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// The four types sit directly on different Qt bases, so at most one cast matches. Null leaves
// other objects to Qt's remaining factories; a returned adapter belongs to Qt's accessibility
// cache.
QAccessibleInterface* accessible_widget(const QString&, QObject* object) {
  if (auto* tab = qobject_cast<PageTabButton*>(object)) return new AccessiblePageTab(tab);
  if (auto* menu = qobject_cast<MenuButton*>(object)) return new AccessibleMenuButton(menu);
  if (auto* combo = qobject_cast<LabelledComboBox*>(object)) return new AccessibleLabelledCombo(combo);
  if (auto* host = qobject_cast<MenuHostWidget*>(object)) return new AccessibleMenuHost(host);
  return nullptr;
}

void install_factory() {
  // The static's initializer runs on the first call only, so the factory is registered once
  // however many widgets are built.
  static const bool installed = [] {
    QAccessible::installFactory(accessible_widget);
    return true;
  }();
  (void)installed;
}

}  // namespace

PageTabButton::PageTabButton(QWidget* parent) : QToolButton(parent) {
  install_factory();
  // Without this isChecked() would stay false and the tab could never be reported as selected.
  setCheckable(true);
}

MenuButton::MenuButton(const QString& text, QWidget* parent) : QPushButton(text, parent) { install_factory(); }

LabelledComboBox::LabelledComboBox(QWidget* parent) : QComboBox(parent) { install_factory(); }

MenuHostWidget::MenuHostWidget(QWidget* parent) : QWidget(parent) { install_factory(); }

}  // namespace orvek::desktop::ui
