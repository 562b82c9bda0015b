#pragma once
// The New video window: what opening it, Create and Cancel do, and the
// labels of its kind and format choices.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace orvek::desktop {

struct VideoKindChoice {
  const char* label;
  motion::ProjectType kind;
};
struct VideoFormatChoice {
  const char* label;
  motion::VideoFormat format;
};
const std::vector<VideoKindChoice>& video_kind_choices();
const std::vector<VideoFormatChoice>& video_format_choices();

// The Motion view's "✨ New video…": a blank parent folder becomes the
// project's parent folder (else the home folder, else the project text).
void open_new_video_dialog(App& app);
// The folder name in effect: the slug of the folder field, else of the title.
std::string new_video_folder_name(const App& app);
// "Creates {}" under the form; empty while the parent or the name is missing.
std::string new_video_preview(const App& app);
void new_video_create(App& app);
void new_video_cancel(App& app);
void new_video_closed(App& app);  // the title bar's close button: keeps the error

// What the New video window asks of the rest of the program: the folder
// picker, and Create, which makes the project and opens it.
struct NewVideoActions {
  virtual ~NewVideoActions() = default;
  virtual std::string preview() const = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;
  virtual void create() = 0;
  virtual void cancel() = 0;
  virtual void closed() = 0;
};
class AppNewVideoActions final : public NewVideoActions {
 public:
  explicit AppNewVideoActions(App& app) : app_(app) {}
  std::string preview() const override { return new_video_preview(app_); }
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override {
    if (!app_.hooks.pick_folder) return std::nullopt;
    return app_.hooks.pick_folder(title);
  }
  void create() override { new_video_create(app_); }
  void cancel() override { new_video_cancel(app_); }
  void closed() override { new_video_closed(app_); }

 private:
  App& app_;
};

}  // namespace orvek::desktop
