#pragma once
// A new video project: the fixed folders, a starter motion.project.json and a
// brief. Nothing that exists is ever overwritten.
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "motion/project.hpp"

namespace orvek::motion {

// The record built for the request (also when an existing project file was
// left alone), or the system's error.
Result<MotionProject> scaffold_motion_project(const std::filesystem::path& root, const std::string& title,
                                              ProjectType type, VideoFormat format);

}  // namespace orvek::motion
