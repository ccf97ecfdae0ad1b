#pragma once

#include <filesystem>
#include <functional>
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
// Whether the file system looks names up in `dir` ignoring letter case (a FAT,
// exFAT or NTFS volume, an SMB share, a case-folding ext4 folder).
bool folder_ignores_case(const std::filesystem::path& dir);
using CaseProbe = std::function<bool(const std::filesystem::path& dir)>;

// Two project path texts name the same project when they are equal byte for
// byte, or when they differ only in ASCII letter case at places where the
// file system ignores case: each differing component is looked up in a folder
// that `ignores_case` says so of (the nearest existing one when it is gone).
bool same_project_path(const std::string& a, const std::string& b, const CaseProbe& ignores_case);
// The same, asking the file system itself.
bool same_project_path(const std::string& a, const std::string& b);

Result<std::vector<RecentProjectEntry>> touch_recent_project(const std::string& path);
std::optional<std::string> get_active_project_path();
Result<std::optional<std::string>> set_active_project_path(const std::optional<std::string>& path);

}  // namespace corvadel::settings
