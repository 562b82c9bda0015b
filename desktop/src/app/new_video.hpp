#pragma once
// The New video window: what opening it, Create and Cancel do, and the
// labels of its kind and format choices.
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

}  // namespace orvek::desktop
