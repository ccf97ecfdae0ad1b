#include "commands/settings_commands.h"

#include <optional>
#include <string>

#include "core/json_util.h"
#include "core/white_space.h"
#include "db/db_state.h"
#include "settings/settings.h"
#include "settings/workspace_index.h"

namespace corvadel::commands {

namespace {

constexpr const char* kRelativeDbPathError = "Choose an absolute folder path";

std::string path_text(const std::filesystem::path& path) { return make_valid_utf8(path.native()); }

json recent_to_json(const std::vector<settings::RecentProjectEntry>& entries) {
  json out = json::array();
  for (const auto& e : entries) {
    json item = json::object();
    item["path"] = e.path;
    item["name"] = e.name;
    item["lastOpenedAt"] = e.lastOpenedAt;
    out.push_back(std::move(item));
  }
  return out;
}

// DbSettings: every value read afresh from its file, its keys in alphabetical
// order, a message among them in its own place.
json db_settings(const std::optional<std::string>& message = std::nullopt) {
  auto active = settings::get_active_project_path();
  json out = json::object();
  out["activeProjectPath"] = active ? json(*active) : json(nullptr);
  out["databaseFileName"] = "corvadel.db";
  out["databasePath"] = path_text(settings::get_configured_db_dir());
  out["defaultDatabasePath"] = path_text(settings::settings_dir());
  if (message) out["message"] = *message;
  out["recentProjects"] = recent_to_json(settings::read_settings().recent_projects);
  // Only while an index that could not be read is kept aside: the list below started anew.
  if (auto kept = settings::kept_unreadable_workspace_index()) out["workspaceIndexKeptAs"] = path_text(*kept);
  out["workspaceProjects"] = json(settings::entries_to_json(settings::read_workspace_index()));
  return out;
}

}  // namespace

Result<json> settings_get(CommandContext&, const Args&) { return db_settings(); }

Result<json> settings_set_db_path(CommandContext& ctx, const Args& args) {
  auto path = args.optional_path("path");

  settings::AppSettings stored = settings::read_settings();
  if (path && !is_blank(*path)) {
    // A relative folder would land wherever the program was started; "~/"
    // is the home folder, as the user means it.
    std::string text = *path;
    const std::string home = settings::settings_dir().parent_path().native();
    if (text == "~")
      text = home;
    else if (text.starts_with("~/"))
      text = home + text.substr(1);
    if (!std::filesystem::path(text).is_absolute()) return make_error(kRelativeDbPathError);
    // A chosen database file stands for its folder; the text is kept untrimmed.
    stored.database_path = settings::normalize_db_dir(text).native();
  } else {
    stored.database_path.reset();
  }
  std::filesystem::path db_dir =
      stored.database_path ? settings::normalize_db_dir(*stored.database_path) : settings::settings_dir();
  std::error_code ec;
  const bool had_library = std::filesystem::exists(db_dir / "corvadel.db", ec);
  // The settings file names the new folder only once its library has opened:
  // a folder that cannot hold one leaves the previous library in use.
  if (auto switched =
          ctx.db.switch_path(db_dir / "corvadel.db", [&stored] { return settings::write_settings(stored); });
      !switched)
    return make_error(switched.error());

  return db_settings(had_library ? std::string("Database path updated successfully")
                                 : "Database path updated successfully. A new, empty library was created in " +
                                       path_text(db_dir) + ".");
}

Result<json> settings_touch_recent_project(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  if (is_blank(path)) return make_error(settings::kEmptyProjectPathError);
  auto recent = settings::touch_recent_project(path);
  if (!recent) return make_error(recent.error());
  return recent_to_json(*recent);
}

Result<json> settings_set_active_project_path(CommandContext&, const Args& args) {
  auto stored = settings::set_active_project_path(args.optional_path("path"));
  if (!stored) return make_error(stored.error());
  return *stored ? json(**stored) : json(nullptr);
}

}  // namespace corvadel::commands
