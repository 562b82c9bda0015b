#pragma once
// A small video project for the Motion tests: 320×180 at 24 frames a second,
// with the scenes given.
#include <utility>
#include <vector>

#include "motion/project.hpp"

namespace orvek::motion::test_projects {

inline Scene scene(const char* id, float duration, const char* name = "") {
  Scene s;
  s.id = id;
  s.name = name;
  s.duration = duration;
  return s;
}

inline MotionProject small_project(std::vector<Scene> scenes) {
  MotionProject p;
  p.project.title = "Demo";
  p.project.format = VideoFormat::Horizontal;
  p.project.width = 320;
  p.project.height = 180;
  p.project.fps = 24;
  p.scenes = std::move(scenes);
  return p;
}

}  // namespace orvek::motion::test_projects
