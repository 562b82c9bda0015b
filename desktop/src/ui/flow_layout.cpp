/*
 * Lays items out left to right and wraps them into new rows. The work is done in arrange, which
 * heightForWidth runs only to measure and setGeometry runs to move the items; sharing one pass
 * keeps the height promised to the parent equal to the height used. sizeHint and minimumSize do
 * not wrap: they describe the two extremes, everything on one row and the largest single item.
 */
#include "ui/flow_layout.hpp"

#include <QHBoxLayout>
#include <QSpacerItem>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace orvek::desktop::ui {

namespace {

// Any spacer counts as a stretch, and its own size is ignored.
bool is_stretch(QLayoutItem* item) { return item->spacerItem() != nullptr; }

// A widget is judged by its own size policy, since the item's directions would also count those of
// a layout inside the widget.
bool expands(QLayoutItem* item) {
  if (QWidget* w = item->widget()) return w->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
  return item->expandingDirections() & Qt::Horizontal;
}

// The preferred width within the item's own bounds.
int preferred_width(QLayoutItem* item) {
  // The upper bound is raised to at least the minimum because std::clamp needs its bounds in
  // order. A hint of 120 with bounds 40 and 80 gives 80.
  return std::clamp(item->sizeHint().width(), item->minimumSize().width(),
                    std::max(item->minimumSize().width(), item->maximumSize().width()));
}

int height_at(QLayoutItem* item, int width) {
  const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max(h, item->minimumSize().height());
}

struct Placed {
  QLayoutItem* item;
  int width;
};

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing, int row_spacing)
    : QLayout(parent), spacing_(spacing), row_spacing_(row_spacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and takeAt returns null once none are left. The widgets inside belong
// to their parent widget and are not deleted with the items.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

void FlowLayout::addStretch() { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

// Qt walks a layout by index until it gets null, so an index past the end must give null rather
// than fail; the same goes for takeAt.
QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return Qt::Horizontal; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// The height of 0 does no harm: arrange reads only the width and the top edge.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  // As narrow as the widest item that will not shrink, one item a row.
  QSize size;
  for (QLayoutItem* item : items_) {
    if (is_stretch(item) || item->isEmpty()) continue;
    size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // Everything on one row.
  int width = 0, height = 0, shown = 0;
  for (QLayoutItem* item : items_) {
    if (is_stretch(item) || item->isEmpty()) continue;
    // Spacing goes before every shown item but the first: widths 50 and 80 with spacing 6 give
    // 136.
    width += preferred_width(item) + (shown++ > 0 ? spacing_ : 0);
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
  // The base class records the rectangle that geometry() later reports.
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Three steps: split the items into rows, hand out each row's spare width, then place the items
// and add up the heights.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int room = std::max(0, area.width());
  // Rows of items; a null item marks a stretch.
  std::vector<std::vector<Placed>> rows(1);
  int used = 0;
  for (QLayoutItem* item : items_) {
    if (is_stretch(item)) {
      rows.back().push_back({nullptr, 0});
      continue;
    }
    if (item->isEmpty()) continue;
    int width = preferred_width(item);
    // An item wider than the whole row shrinks to the room there is, but not below its minimum.
    if (width > room) width = std::max(item->minimumSize().width(), room);
    const bool row_has_items =
        std::any_of(rows.back().begin(), rows.back().end(), [](const Placed& p) { return p.item != nullptr; });
    // With room for 200 and spacing 6, widths 90 and 90 use 186; a third of 60 would need 252 and
    // wraps. The first item of a row is placed even if it is too wide, since a new row would not
    // help it.
    if (row_has_items && used + spacing_ + width > room) {
      // A stretch just before the item that wraps goes with it: what it
      // pushed right stays at the right.
      std::vector<Placed> carried;
      while (!rows.back().empty() && !rows.back().back().item) {
        carried.push_back(rows.back().back());
        rows.back().pop_back();
      }
      rows.push_back(std::move(carried));
      used = 0;
    }
    used += (used > 0 ? spacing_ : 0) + width;
    rows.back().push_back({item, width});
  }

  int y = area.top();
  bool first_row = true;
  for (std::vector<Placed>& row : rows) {
    int items = 0, width_sum = 0, stretches = 0;
    for (const Placed& p : row) {
      if (p.item) {
        ++items;
        width_sum += p.width;
      } else {
        ++stretches;
      }
    }
    if (items == 0) continue;
    // Negative when an item's minimum is wider than the room; then nothing grows and the stretches
    // add nothing.
    int spare = room - width_sum - spacing_ * (items - 1);
    // Expanding items first, in equal shares up to their maximum width.
    for (bool gave = true; spare > 0 && gave;) {
      gave = false;
      std::vector<Placed*> growing;
      for (Placed& p : row) {
        if (p.item && expands(p.item) && p.width < p.item->maximumSize().width()) growing.push_back(&p);
      }
      if (growing.empty()) break;
      // At least 1, so a spare width smaller than the number of items is still handed out; the
      // limit by `spare` below keeps the total from being exceeded.
      const int share = std::max(1, spare / static_cast<int>(growing.size()));
      for (Placed* p : growing) {
        const int add = std::min({share, spare, p->item->maximumSize().width() - p->width});
        if (add <= 0) continue;
        p->width += add;
        spare -= add;
        gave = true;
      }
    }
    int height = 0;
    for (const Placed& p : row) {
      if (p.item) height = std::max(height, height_at(p.item, p.width));
    }
    if (!first_row) y += row_spacing_;
    first_row = false;
    if (apply) {
      int x = area.left();
      bool first = true;
      for (const Placed& p : row) {
        if (!p.item) {
          // Each stretch gets an equal part, so 60 spare and two stretches move the next items by
          // 30 each time.
          if (stretches > 0 && spare > 0) x += spare / stretches;
          continue;
        }
        if (!first) x += spacing_;
        first = false;
        // What may grow (a label, a separator line) takes the row's height.
        const bool tall = p.item->widget() ? p.item->widget()->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag
                                           : p.item->expandingDirections() & Qt::Vertical;
        const int h = tall ? height : std::min(height, height_at(p.item, p.width));
        // An item lower than its row is centred in it.
        p.item->setGeometry(QRect(x, y + (height - h) / 2, p.width, h));
        x += p.width;
      }
    }
    y += height;
  }
  // The margins are added back because the rows were measured inside them and callers expect the
  // height of the whole layout.
  return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

QHBoxLayout* group_row(QWidget* group, int spacing) {
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

}  // namespace orvek::desktop::ui
