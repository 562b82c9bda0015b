#pragma once
// The Motion screen: the New video window's form while it is open.
#include <string>

#include "motion/project.hpp"

namespace orvek::desktop {

struct MotionState {
  bool new_video_open = false;
  std::string new_video_parent, new_video_folder, new_video_title, new_video_error;
  motion::ProjectType new_video_kind = motion::ProjectType::SketchExplainer;
  motion::VideoFormat new_video_format = motion::VideoFormat::Vertical;
};

}  // namespace orvek::desktop
