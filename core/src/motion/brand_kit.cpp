/*
 * Reads, writes and edits the project's brand kit, stored as theme/brand-theme.json. One table
 * ties the JSON keys to the text members of `BrandKit`, and the reader, the writer and the tool
 * all walk it. Reading is all or nothing: a fault gives no kit, and the tool then starts from the
 * defaults. The tool saves the kit first and afterwards sets its name as the project's theme.
 */
#include "motion/brand_kit.hpp"

#include "base/fs.hpp"
#include "base/regular_file.hpp"
#include "motion/json_cursor.hpp"
#include "motion/pretty_writer.hpp"
#include "motion/project.hpp"
#include "base/utf8.hpp"
#include "motion/write_folder.hpp"

namespace orvek::motion {
namespace stdfs = std::filesystem;

namespace {

// A pointer to member lets one loop read or write whichever text field the key stands for.
struct TextField {
  const char* key;
  std::string BrandKit::*member;
};

// The order here is the order of the keys in the written file. The position of an entry is also
// its slot in the reader's `seen` array.
constexpr TextField kFields[] = {
    {"name", &BrandKit::name},
    {"background", &BrandKit::background},
    {"text", &BrandKit::text},
    {"primary", &BrandKit::primary},
    {"accent", &BrandKit::accent},
    {"font_family", &BrandKit::font_family},
    {"caption_background", &BrandKit::caption_background},
    {"caption_text", &BrandKit::caption_text},
};

}  // namespace

stdfs::path brand_kit_path(const stdfs::path& root) { return root / "theme" / "brand-theme.json"; }

std::optional<BrandKit> read_brand_kit_text(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  try {
    TextCursor c(text);
    if (c.peek() != Kind::Object) return std::nullopt;
    BrandKit kit;
    // Slots 0 to 7 belong to the entries of `kFields` and slot 8 to the watermark. A new table
    // entry needs a larger array and another slot for the watermark.
    bool seen[9] = {};
    c.begin_object();
    std::string key;
    while (c.next_key(key)) {
      bool known = false;
      for (std::size_t i = 0; i < std::size(kFields); ++i) {
        if (key != kFields[i].key) continue;
        known = true;
        // A key given twice or a value that is not text refuses the whole kit, so it cannot come
        // out half read.
        if (seen[i] || c.peek() != Kind::String) return std::nullopt;
        seen[i] = true;
        kit.*kFields[i].member = c.string_value();
      }
      if (key == "watermark") {
        known = true;
        if (seen[8]) return std::nullopt;
        seen[8] = true;
        // An explicit null means no watermark, the same as leaving the key out.
        if (c.peek() == Kind::Null) {
          c.null_value();
        } else if (c.peek() == Kind::String) {
          kit.watermark = c.string_value();
        } else {
          return std::nullopt;
        }
      }
      // Unknown keys are passed over rather than refused. They are not kept, so saving the kit
      // again drops them.
      if (!known) c.skip();
    }
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      // The table's fields must all be present; only the watermark may be missing.
      if (!seen[i]) return std::nullopt;
    }
    c.end();
    return kit;
  } catch (const ReadFailure&) {
    return std::nullopt;
  }
}

std::optional<BrandKit> load_brand_kit(const stdfs::path& root) {
  auto text = read_project_text_file(root, stdfs::path("theme") / "brand-theme.json");
  if (!text) return std::nullopt;
  return read_brand_kit_text(text.value());
}

std::string write_brand_kit_text(const BrandKit& kit) {
  PrettyWriter w;
  w.begin_object();
  for (const auto& f : kFields) {
    w.key(f.key);
    w.string(kit.*f.member);
  }
  // Without a watermark the key is left out, not written as null.
  if (kit.watermark) {
    w.key("watermark");
    w.string(*kit.watermark);
  }
  w.end_object();
  return w.take();
}

Status save_brand_kit(const stdfs::path& root, const BrandKit& kit) {
  return write_project_file(root, "theme/brand-theme.json", write_brand_kit_text(kit));
}

std::string brand_motion_tool(const stdfs::path& root, const JsonValue& args) {
  if (!args.is_object() || !args.contains("name") || !args["name"].is_string() ||
      utf8::trim(args["name"].get<std::string>()).empty()) {
    return "error: a brand kit needs a `name`";
  }
  // Fields the call does not mention keep their stored values, or the defaults when no complete
  // kit could be read.
  BrandKit kit = load_brand_kit(root).value_or(BrandKit{});
  kit.name = args["name"].get<std::string>();
  for (const auto& f : kFields) {
    if (std::string_view(f.key) == "name") continue;
    if (auto it = args.find(f.key); it != args.end() && it->is_string()) kit.*f.member = it->get<std::string>();
  }
  if (auto it = args.find("watermark"); it != args.end() && it->is_string()) {
    const std::string mark = it->get<std::string>();
    // A blank watermark removes the stored one, while a call without the key leaves it alone.
    if (utf8::trim(mark).empty()) kit.watermark.reset();
    else kit.watermark = mark;
  }
  if (auto st = save_brand_kit(root, kit); !st) return "error: could not save the brand kit: " + st.error();

  // The kit is saved either way; whether the project now names it is told
  // plainly rather than claimed.
  std::string applied = " and applied it to the project.";
  if (auto project = load_motion_project(root); !project) {
    applied = ", but could not apply it to the project: " + project.error() + ".";
  } else if (project->project.theme != kit.name) {
    // The project refers to the kit by name. When it already has this name, there is nothing to
    // save.
    project->project.theme = kit.name;
    if (auto st = save_motion_project(root, project.value()); !st) {
      applied = ", but could not apply it to the project: " + st.error() + ".";
    }
  }
  return "Saved brand kit \"" + kit.name + "\" (primary " + kit.primary + ", accent " + kit.accent +
         ") to theme/brand-theme.json" + applied + " It styles text, font, themed backgrounds" +
         (kit.watermark ? ", a watermark" : "") + ", and captions in the preview.";
}

}  // namespace orvek::motion
