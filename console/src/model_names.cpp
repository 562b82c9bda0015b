/*
 * Resolves a typed model name in three passes, from strict to loose, and returns the id from the
 * first pass that settles it. The names list runs parallel to candidates, so one index serves for
 * both the id and its display name.
 */
#include "model_names.hpp"

#include "base/join.hpp"
#include "base/utf8.hpp"
#include "config/model_catalog.hpp"

namespace orvek::console {

// Makes spellings comparable: "Big-Model 4.5" and "big model 45" both become "bigmodel45".
std::string model_match_key(std::string_view text) {
  std::string key;
  for (const char c : utf8::to_lower(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

Result<std::string> model_command(std::string_view typed, const std::vector<std::string>& candidates) {
  const std::string_view text = utf8::trim(typed);
  if (text.empty()) return make_error("Say which model.");

  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const auto& id : candidates) names.push_back(config::model_display_name(id));

  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i] == text || names[i] == text) return candidates[i];
  }
  // Whole keys are compared before parts, so "model 4" picks "model-4" even when "model-45" is in
  // the list as well.
  const std::string key = model_match_key(text);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (model_match_key(candidates[i]) == key || model_match_key(names[i]) == key) return candidates[i];
  }
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Id and name are tested together, so a candidate matching by both counts as one hit and does
    // not look ambiguous.
    if (model_match_key(candidates[i]).find(key) != std::string::npos ||
        model_match_key(names[i]).find(key) != std::string::npos)
      hits.push_back(i);
  }
  if (hits.size() == 1) return candidates[hits[0]];
  if (hits.size() > 1) {
    std::vector<std::string> hit_names;
    for (auto i : hits) hit_names.push_back(names[i]);
    return make_error("\"" + std::string(text) + "\" matches " + join(hit_names, " and ") + ". Be more specific.");
  }
  return make_error("No model called \"" + std::string(text) + "\". Available: " + join(names, ", "));
}

}  // namespace orvek::console
