#pragma once
// The checks' results in the Output tab. Verify and Test changes each keep
// their last result under their own heading, newest last, so running one
// after the other shows both; the other reports replace the tab's text as
// before. What is kept is bounded in size, the newest result first served.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvek::desktop {

struct App;
struct ReportResult;

inline constexpr const char* kVerifySection = "Verify";
inline constexpr const char* kTestChangesSection = "Test changes";
// All kept results together, headings included, stay within this.
inline constexpr std::size_t kKeptOutputBytes = 512 * 1024;

struct OutputSection {
  std::string name;
  std::string text;
};

// The kept results of one opened project (its generation): another
// project's start afresh.
struct KeptOutput {
  std::uint64_t generation = 0;
  std::vector<OutputSection> sections;
};

// Keeps `text` as the section `name` (replacing an older one of that name
// and moving it last), cuts what is over `bound` from the oldest sections'
// ends, and returns the Output text of every kept section.
std::string keep_output_section(KeptOutput& kept, std::string name, std::string text,
                                std::size_t bound = kKeptOutputBytes);

// The job's last step for a check's report: kept under `name`, the Output
// tab showing every kept result.
std::function<void(App&)> show_kept_report(std::string name, ReportResult report);

}  // namespace orvek::desktop
