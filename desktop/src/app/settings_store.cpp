/*
 * Saves settings by a three-way merge, so that edits made here and changes another program wrote
 * to the same file both survive. The base is settings_on_disk, the file's content as last known
 * here; whatever differs from it counts as changed on that side. A form save offers all live
 * settings, while the other saves first put the form's sections back to the base, which keeps
 * unsaved edits out of the file. Both go through write_joined, which also brings the live settings
 * up to date.
 */
#include "app/settings_store.hpp"

#include <set>

#include "config/paths.hpp"

namespace orvek::desktop {

namespace {

// With base 5, mine 5 and theirs 8 the result is 8; with mine 7 it is 7, so this side wins when
// both changed.
template <class T>
const T& pick(const T& base, const T& mine, const T& theirs) {
  return mine == base ? theirs : mine;
}

// Merging by field lets a key changed here and a model changed in the file both survive in one
// entry.
config::ProviderSettings merge_entry(const config::ProviderSettings& base, const config::ProviderSettings& mine,
                                     const config::ProviderSettings& theirs) {
  config::ProviderSettings out;
  out.kind = pick(base.kind, mine.kind, theirs.kind);
  out.base_url = pick(base.base_url, mine.base_url, theirs.base_url);
  out.api_key = pick(base.api_key, mine.api_key, theirs.api_key);
  out.model = pick(base.model, mine.model, theirs.model);
  return out;
}

const config::ProviderSettings* find(const config::Settings& s, const std::string& name) {
  auto it = s.providers.find(name);
  return it == s.providers.end() ? nullptr : &it->second;
}

}  // namespace

config::Settings merge_settings(const config::Settings& base, const config::Settings& mine,
                                const config::Settings& theirs) {
  // Starting from a copy of `mine` means that a field not picked below keeps this side's value.
  config::Settings out = mine;
  out.user.name = pick(base.user.name, mine.user.name, theirs.user.name);
  out.user.email = pick(base.user.email, mine.user.email, theirs.user.email);
  out.active_provider = pick(base.active_provider, mine.active_provider, theirs.active_provider);
  out.recent_projects = pick(base.recent_projects, mine.recent_projects, theirs.recent_projects);
  out.budget.session_limit = pick(base.budget.session_limit, mine.budget.session_limit, theirs.budget.session_limit);
  out.budget.daily_limit = pick(base.budget.daily_limit, mine.budget.daily_limit, theirs.budget.daily_limit);
  out.policy.denied_tools = pick(base.policy.denied_tools, mine.policy.denied_tools, theirs.policy.denied_tools);
  out.policy.denied_patterns =
      pick(base.policy.denied_patterns, mine.policy.denied_patterns, theirs.policy.denied_patterns);
  out.ask_permission = pick(base.ask_permission, mine.ask_permission, theirs.ask_permission);
  out.work_folder = pick(base.work_folder, mine.work_folder, theirs.work_folder);
  out.work_recents = pick(base.work_recents, mine.work_recents, theirs.work_recents);
  out.layout = pick(base.layout, mine.layout, theirs.layout);
  out.mail = pick(base.mail, mine.mail, theirs.mail);

  std::set<std::string> names;
  for (const auto* s : {&base, &mine, &theirs}) {
    for (const auto& [name, _] : s->providers) names.insert(name);
  }
  out.providers.clear();
  for (const std::string& name : names) {
    const auto* b = find(base, name);
    const auto* m = find(mine, name);
    const auto* t = find(theirs, name);
    // Adding, editing or removing an entry here all count as a change. A removal leaves `kept`
    // null, so the entry stays out even if the file's copy was edited. An entry untouched here
    // follows the file, including its removal there.
    const bool mine_changed = b ? (!m || !(*m == *b)) : m != nullptr;
    const config::ProviderSettings* kept = mine_changed ? m : t;
    if (b && m && t && mine_changed) {
      out.providers[name] = merge_entry(*b, *m, *t);
    } else if (kept) {
      out.providers[name] = *kept;
    }
  }
  return out;
}

// The policy is copied by field, so only its two blocked lists are replaced.
void keep_form_sections(config::Settings& settings, const config::Settings& from) {
  settings.user = from.user;
  settings.budget = from.budget;
  settings.policy.denied_tools = from.policy.denied_tools;
  settings.policy.denied_patterns = from.policy.denied_patterns;
  settings.ask_permission = from.ask_permission;
  settings.providers = from.providers;
  settings.active_provider = from.active_provider;
}

namespace {

// Writes `mine` joined with the file and joins the App's own copy the same
// way, so what another program wrote meanwhile shows without undoing the
// App's unsaved edits.
Status write_joined(App& app, const config::Settings& mine) {
  // A reference, so settings_on_disk may be replaced only after both merges have used it. `mine`
  // may itself be the live settings, so `stored` must be built before those are reassigned.
  const config::Settings& base = app.settings_screen.settings_on_disk;
  const config::SettingsRead now = config::read_settings_file_checked(config::settings_path());
  const bool usable = now.found && !now.problem;
  config::Settings stored = usable ? merge_settings(base, mine, now.settings) : mine;
  Status written = config::write_settings_file(config::settings_path(), stored, now);
  if (usable) app.conversation.settings = merge_settings(base, app.conversation.settings, now.settings);
  // After a failed write the base stays as it was, so the edits still count as unsaved.
  if (written.ok()) app.settings_screen.settings_on_disk = std::move(stored);
  return written;
}

}  // namespace

Status save_settings_form(App& app) { return write_joined(app, app.conversation.settings); }

Status save_app_settings(App& app) {
  return save_settings_change(app, [](config::Settings&) {});
}

// The change runs on the live settings and again on the copy, because keep_form_sections would
// undo it there if it touched a form section such as the active provider. It must therefore give
// the same result when applied twice: setting a value works, flipping one does not.
Status save_settings_change(App& app, const std::function<void(config::Settings&)>& change) {
  change(app.conversation.settings);
  config::Settings mine = app.conversation.settings;
  keep_form_sections(mine, app.settings_screen.settings_on_disk);
  change(mine);
  return write_joined(app, mine);
}

}  // namespace orvek::desktop
