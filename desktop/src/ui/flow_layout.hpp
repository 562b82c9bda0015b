#pragma once
// A row of controls that wraps: items go left to right at their preferred
// width and a new row starts where the next one does not fit, so no control
// is squeezed, cut off or drawn over its neighbour when the window is
// narrow. In each row, items that expand (a text field) take the spare width
// first, up to their maximum; what is left goes to the row's stretches,
// which push the items after them to the right.
#include <QLayout>
#include <QList>

class QHBoxLayout;

namespace orvek::desktop::ui {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6, int row_spacing = 4);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  void addStretch();
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (moving them when `apply`); the height used.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int spacing_;
  int row_spacing_;
};

// A row without margins on `group`, for widgets a FlowLayout keeps together
// (a field and its button).
QHBoxLayout* group_row(QWidget* group, int spacing);

}  // namespace orvek::desktop::ui
