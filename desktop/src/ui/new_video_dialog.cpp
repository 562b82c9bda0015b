/*
 * Builds the form for a new video project and keeps it in step with the MotionState it is given.
 * Typing or choosing writes straight into the state's fields, and show_state copies the state back
 * into the widgets and renews the preview and error lines. The form's values are not passed with
 * the Create, Cancel and close calls to the actions; they live in the state alone. Widgets must
 * exist before follow_fields connects them, so the constructor builds the form first.
 */
#include "ui/new_video_dialog.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/new_video.hpp"
#include "ui/accessible_widgets.hpp"
#include "ui/form_widgets.hpp"

namespace orvek::desktop::ui {

namespace {

// The form's labels name the fields for assistive technology.
void named(QGridLayout* grid, int row, const char* text, QWidget* field, QWidget* parent) {
  auto* label = plain_label(text, parent);
  label->setBuddy(field);
  field->setAccessibleName(text);
  // Places the label alone. The caller puts the field in column 1 itself, since the parent
  // folder's row holds a nested layout with its Browse button there.
  grid->addWidget(label, row, 0);
}

}  // namespace

// Both references are kept, so `state` and `actions` must outlive the dialog. The body connects
// the fields but does not fill them; that waits for show_state.
NewVideoDialog::NewVideoDialog(MotionState& state, NewVideoActions& actions, QWidget* parent)
    : HostedDialog("New video", parent), state_(state), actions_(actions) {
  auto* col = new QVBoxLayout(this);
  col->addLayout(build_form());
  creates_ = plain_label({}, this);
  creates_->setObjectName("weak");
  QFont small = creates_->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  creates_->setFont(small);
  col->addSpacing(4);
  col->addWidget(creates_);
  col->addSpacing(6);
  error_ = plain_label({}, this);
  error_->setObjectName("error");
  error_->setWordWrap(true);
  col->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  auto* create = new QPushButton("Create", this);
  create->setObjectName("new-video-create");
  create->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  buttons->addWidget(create);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  col->addLayout(buttons);

  follow_fields();
  connect(create, &QPushButton::clicked, this, [this] { answer([this] { actions_.create(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { answer([this] { actions_.cancel(); }); });
  on_close = [this] { actions_.closed(); };
  // Holds the window at its size hint, so it grows and shrinks as show_state shows or hides the
  // preview and error lines.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QGridLayout* NewVideoDialog::build_form() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  title_ = new QLineEdit(this);
  title_->setObjectName("new-video-title");
  title_->setPlaceholderText("The Missing Stock");
  title_->setFixedWidth(320);
  kind_ = new LabelledComboBox(this);
  kind_->setObjectName("new-video-kind");
  kind_->setFixedWidth(320);
  // Items go in in the order of the choices table, so a combo index is also a table index.
  // show_state and follow_fields both rely on this for kind and format.
  for (const auto& k : video_kind_choices()) kind_->addItem(QString::fromUtf8(k.label));
  format_ = new LabelledComboBox(this);
  format_->setObjectName("new-video-format");
  format_->setFixedWidth(320);
  for (const auto& f : video_format_choices()) format_->addItem(QString::fromUtf8(f.label));
  parent_ = new QLineEdit(this);
  parent_->setObjectName("new-video-parent");
  parent_->setPlaceholderText("where to create the video folder");
  parent_->setFixedWidth(240);
  auto* browse = new QPushButton(QString::fromUtf8("Browse…"), this);
  folder_ = new QLineEdit(this);
  folder_->setObjectName("new-video-folder");
  folder_->setPlaceholderText("the-missing-stock");
  folder_->setFixedWidth(320);
  named(grid, 0, "Title", title_, this);
  grid->addWidget(title_, 0, 1);
  named(grid, 1, "Kind", kind_, this);
  grid->addWidget(kind_, 1, 1);
  named(grid, 2, "Format", format_, this);
  grid->addWidget(format_, 2, 1);
  named(grid, 3, "Parent folder", parent_, this);
  auto* parent_row = new QHBoxLayout;
  parent_row->addWidget(parent_);
  parent_row->addWidget(browse);
  grid->addLayout(parent_row, 3, 1);
  named(grid, 4, "Folder name", folder_, this);
  grid->addWidget(folder_, 4, 1);
  connect(browse, &QPushButton::clicked, this, [this] {
    // Without a picked folder the state stays as it was. Otherwise show_state brings the new path
    // into the field and renews the preview.
    if (auto folder = actions_.pick_folder("Choose a parent folder")) {
      state_.new_video_parent = folder->string();
      show_state();
    }
  });
  return grid;
}

void NewVideoDialog::follow_fields() {
  // Typing changes only the preview line; the rest of the window stays.
  auto edited = [this](std::string& field) {
    // The capture refers to the state's own string, not to the parameter, so it stays valid after
    // `edited` has returned.
    return [this, &field](const QString& t) {
      field = t.toStdString();
      show_state();
    };
  };
  follow_text(title_, edited(state_.new_video_title));
  follow_text(parent_, edited(state_.new_video_parent));
  follow_text(folder_, edited(state_.new_video_folder));
  // activated comes only from the user's choice, not from setCurrentIndex, so show_state can set
  // the index without writing back into the state.
  connect(kind_, &QComboBox::activated, this,
          [this](int i) { state_.new_video_kind = video_kind_choices().at(static_cast<std::size_t>(i)).kind; });
  connect(format_, &QComboBox::activated, this,
          [this](int i) { state_.new_video_format = video_format_choices().at(static_cast<std::size_t>(i)).format; });
}

void NewVideoDialog::show_state() {
  set_text(title_, state_.new_video_title);
  set_text(parent_, state_.new_video_parent);
  set_text(folder_, state_.new_video_folder);
  const auto& kinds = video_kind_choices();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Matches by value; if no choice equals the state's kind, the combo keeps the index it had.
    if (kinds[i].kind == state_.new_video_kind) kind_->setCurrentIndex(static_cast<int>(i));
  }
  const auto& formats = video_format_choices();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].format == state_.new_video_format) format_->setCurrentIndex(static_cast<int>(i));
  }
  // Asked for again on each call, so the line follows every edit. An empty preview hides its
  // label, as an empty error does below.
  const std::string preview = actions_.preview();
  creates_->setText(q(preview));
  creates_->setVisible(!preview.empty());
  error_->setText(q(state_.new_video_error));
  error_->setVisible(!state_.new_video_error.empty());
}

}  // namespace orvek::desktop::ui
