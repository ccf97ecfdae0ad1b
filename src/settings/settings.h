#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace corvadel::settings {

struct RecentProjectEntry {
  std::string path;
  std::string name;
  std::string lastOpenedAt;
};

struct AppSettings {
  std::optional<std::string> database_path;
  std::optional<std::string> active_project_path;
  std::vector<RecentProjectEntry> recent_projects;
};

inline constexpr std::size_t kMaxRecentProjects = 20;

std::filesystem::path settings_dir();
std::filesystem::path settings_file_path();

// Never fails: any problem reads as the defaults.
AppSettings read_settings();
Result<void> write_settings(const AppSettings& value);
// The exact text written to settings.json.
std::string settings_to_text(const AppSettings& value);
// Parses settings.json text; nullopt for anything that is not a valid file.
std::optional<AppSettings> parse_settings_text(const std::string& text);

std::filesystem::path normalize_db_dir(const std::filesystem::path& path);
std::filesystem::path get_configured_db_dir();
std::string current_unix_ms_string();
std::string normalize_project_path(const std::string& text);
std::string project_file_name(const std::string& path);
// Byte-length equal and equal after folding ASCII A-Z to lower case.
bool same_project_path(const std::string& a, const std::string& b);

Result<std::vector<RecentProjectEntry>> touch_recent_project(const std::string& path);
std::optional<std::string> get_active_project_path();
Result<std::optional<std::string>> set_active_project_path(const std::optional<std::string>& path);

}  // namespace corvadel::settings
