#include "app/output_sections.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/job_state.hpp"
#include "base/utf8.hpp"

namespace orvek::desktop {

namespace {

std::string heading(const std::string& name) { return "── " + name + " ──\n"; }

// What a section cut short says at its end.
std::string cut_note(std::size_t left_out) {
  return "\n… " + std::to_string(left_out) + " more bytes of this result are not shown.\n";
}

// `section` shortened so that with its heading it takes at most `room`
// bytes, its beginning kept (where a report puts its verdict); false when
// not even its heading fits.
bool fit(OutputSection& section, std::size_t room) {
  const std::size_t head = heading(section.name).size();
  if (head + section.text.size() <= room) return true;
  const std::size_t note = cut_note(section.text.size()).size();
  if (head + note >= room) return false;
  const std::size_t keep = utf8::cut_bytes(section.text, room - head - note).size();
  const std::size_t left_out = section.text.size() - keep;
  section.text.resize(keep);
  section.text += cut_note(left_out);
  return true;
}

}  // namespace

std::string keep_output_section(KeptOutput& kept, std::string name, std::string text, std::size_t bound) {
  auto& sections = kept.sections;
  sections.erase(std::remove_if(sections.begin(), sections.end(), [&](const OutputSection& s) { return s.name == name; }),
                 sections.end());
  if (!text.empty() && text.back() != '\n') text += '\n';
  sections.push_back({std::move(name), std::move(text)});
  // The newest first served; the blank line between two sections counts.
  std::size_t room = bound;
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    if (!fit(*it, room)) {
      sections.erase(sections.begin(), it.base());
      break;
    }
    room -= std::min(room, heading(it->name).size() + it->text.size() + 1);
  }
  std::string out;
  for (const OutputSection& s : sections) {
    if (!out.empty()) out += '\n';
    out += heading(s.name);
    out += s.text;
  }
  return out;
}

std::function<void(App&)> show_kept_report(std::string name, ReportResult report) {
  return [name = std::move(name), report = std::move(report)](App& app) mutable {
    KeptOutput& kept = app.project.kept_output;
    if (kept.generation != app.project.generation) kept = KeptOutput{app.project.generation, {}};
    app.project.output_text = keep_output_section(kept, std::move(name), std::move(report.output));
    app.project.status = std::move(report.status);
    app.layout.central_tab = CentralTab::Output;
  };
}

}  // namespace orvek::desktop
