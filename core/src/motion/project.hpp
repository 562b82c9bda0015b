#pragma once
// The video project: motion.project.json and the records it holds. Every
// tool loads the file afresh, changes the records and saves the whole file;
// nothing is cached between calls.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvek::motion {

enum class ProjectType : std::uint8_t { SketchExplainer, ProductTutorial, SocialShort, PresentationVideo };
enum class VideoFormat : std::uint8_t { Vertical, Horizontal, Square };

std::string_view project_type_text(ProjectType t);
std::string_view video_format_text(VideoFormat f);
std::optional<ProjectType> parse_project_type(std::string_view text);
std::optional<VideoFormat> parse_video_format(std::string_view text);
// "Vertical", "Horizontal", "Square": how messages name a format.
std::string_view video_format_name(VideoFormat f);
struct CanvasSize {
  std::uint32_t width;
  std::uint32_t height;
};
CanvasSize standard_size(VideoFormat f);

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

// Free-form members, ordered by key byte-wise, one value per key.
using Properties = std::map<std::string, JsonValue>;

struct Animation {
  std::string type;
  float start = 0;
  float duration = 0;
  Properties properties;
  bool operator==(const Animation&) const = default;
};

struct Element {
  std::string id;
  std::string type;
  std::optional<Point> position;
  std::optional<Size> size;
  std::optional<Animation> animation;
  std::int32_t layer = 0;
  Properties properties;
  bool operator==(const Element&) const = default;
};

struct Background {
  enum class Kind : std::uint8_t { Solid, Gradient, Image, Theme };
  Kind kind = Kind::Solid;
  std::string color = "#0A0A0B";  // Solid
  std::string from, to;           // Gradient
  float angle = 0;                // Gradient
  std::string asset;              // Image
  bool operator==(const Background&) const = default;
};

struct Scene {
  std::string id;
  std::string name;
  float duration = 0;
  std::optional<std::string> narration;
  std::optional<std::string> audio;
  Background background;
  std::vector<Element> elements;
  bool operator==(const Scene&) const = default;
};

struct Music {
  std::string file;
  float gain = 0.18f;
  bool duck = true;
  bool operator==(const Music&) const = default;
};

struct ProjectMeta {
  std::string title;
  ProjectType type = ProjectType::SketchExplainer;
  VideoFormat format = VideoFormat::Vertical;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::string theme;
  bool operator==(const ProjectMeta&) const = default;
};

struct MotionProject {
  std::string schema_version = "1.0";
  ProjectMeta project;
  std::vector<Scene> scenes;
  std::optional<Music> music;
  bool operator==(const MotionProject&) const = default;
};

// Strict readers. From text every failure ends " at line L column C"; from an
// already parsed value (tool arguments) the same messages carry no position.
Result<MotionProject> read_project_text(std::string_view text);
Result<Scene> read_scene_text(std::string_view text);
Result<Scene> scene_from_json(const JsonValue& value);
Result<std::vector<Element>> elements_from_json(const JsonValue& array);
Result<Background> background_from_json(const JsonValue& value);

// The pretty-printed file text (two-space indent, no final newline).
std::string write_project_text(const MotionProject& project);

// A JSON string literal with only the escapes JSON requires.
std::string json_quote(std::string_view text);

// The largest file of a video project that is read as text (the project,
// a scene, the captions, the theme): a project of tens of thousands of
// scenes fits well within it.
inline constexpr std::uint64_t kProjectTextLimit = 64u << 20;

// The UTF-8 text of the file `relative` (such as "scenes/intro.json"), read
// beneath `root`: a link that leads out of the project is not followed, and
// the error (the reason only; callers name the file) says so. At most
// kProjectTextLimit bytes.
Result<std::string> read_project_text_file(const std::filesystem::path& root, const std::filesystem::path& relative);

// Said after the name of a folder of the project ("scenes/ …") that is a
// link leading out of it: Motion neither reads nor writes there.
inline constexpr std::string_view kLeadsOut = "leads outside the project through a link, which is not followed";

// <root>/motion.project.json, falling back to the scene files of scenes/
// when the file lists no scene (scenes/ may be a link to another folder of
// the project). Every file is read as above.
Result<MotionProject> load_motion_project(const std::filesystem::path& root);
// Replaces the file whole (atomically); the error is the system's reason.
Status save_motion_project(const std::filesystem::path& root, const MotionProject& project);

}  // namespace orvek::motion
