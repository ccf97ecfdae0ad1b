#include "settings/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/file_io.h"
#include "core/json_util.h"
#include "settings/white_space.h"

namespace corvadel::settings {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      *found->pw_dir != '\0')
    return std::string(found->pw_dir);
  return std::nullopt;
}

bool read_entry(const ordered_json& item, RecentProjectEntry& out) {
  if (!item.is_object()) return false;
  for (auto [key, field] : {std::pair{"path", &out.path}, {"name", &out.name}, {"lastOpenedAt", &out.lastOpenedAt}}) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return false;
    *field = it->get<std::string>();
  }
  return true;
}

bool is_settings_text(const std::string& text) { return parse_settings_text(text).has_value(); }

}  // namespace

fs::path settings_dir() {
  auto home = home_dir();
  return (home ? fs::path(*home) : fs::path(".")) / ".corvadel";
}

fs::path settings_file_path() { return settings_dir() / "settings.json"; }

std::optional<AppSettings> parse_settings_text(const std::string& text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const ordered_json& obj = *parsed;
  AppSettings out;
  if (!read_optional_string(obj, "database_path", out.database_path)) return std::nullopt;
  if (!read_optional_string(obj, "active_project_path", out.active_project_path)) return std::nullopt;
  if (auto it = obj.find("recent_projects"); it != obj.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& item : *it) {
      RecentProjectEntry entry;
      if (!read_entry(item, entry)) return std::nullopt;
      out.recent_projects.push_back(std::move(entry));
    }
  }
  return out;
}

std::string settings_to_text(const AppSettings& value) {
  ordered_json recent = ordered_json::array();
  for (const auto& e : value.recent_projects) {
    ordered_json item = ordered_json::object();
    item["path"] = e.path;
    item["name"] = e.name;
    item["lastOpenedAt"] = e.lastOpenedAt;
    recent.push_back(std::move(item));
  }
  ordered_json root = ordered_json::object();
  root["database_path"] = optional_string_json(value.database_path);
  root["active_project_path"] = optional_string_json(value.active_project_path);
  root["recent_projects"] = std::move(recent);
  return to_pretty_json(root);
}

AppSettings read_settings() {
  auto text = read_file(settings_file_path());
  if (!text) return {};
  return parse_settings_text(*text).value_or(AppSettings{});
}

Result<void> write_settings(const AppSettings& value) {
  return write_data_file(settings_file_path(), settings_to_text(value), &is_settings_text);
}

fs::path normalize_db_dir(const fs::path& path) {
  // "/data/lib.db/" names the same file as "/data/lib.db".
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed(text);
  std::string name = trimmed.filename().string();
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    if (ext.size() == 2 && (ext[0] == 'd' || ext[0] == 'D') && (ext[1] == 'b' || ext[1] == 'B')) return trimmed.parent_path();
  }
  return path;
}

fs::path get_configured_db_dir() {
  AppSettings s = read_settings();
  if (s.database_path && !s.database_path->empty()) return normalize_db_dir(fs::path(*s.database_path));
  return settings_dir();
}

std::string current_unix_ms_string() { return std::to_string(unix_millis_now()); }

std::string normalize_project_path(const std::string& text) {
  std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) return trimmed;
  char* resolved = ::realpath(trimmed.c_str(), nullptr);
  if (resolved == nullptr) return trimmed;
  std::string out = make_valid_utf8(resolved);
  std::free(resolved);
  return out;
}

std::string project_file_name(const std::string& path) {
  std::string p = path;
  for (;;) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    // A trailing "." names the folder before it.
    if (last == "." && slash != std::string::npos) {
      p.erase(slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return "project.cvproj";
    return last;
  }
}

bool same_project_path(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

Result<std::vector<RecentProjectEntry>> touch_recent_project(const std::string& path) {
  AppSettings s = read_settings();
  std::string normalized = normalize_project_path(path);
  RecentProjectEntry entry{normalized, project_file_name(normalized), current_unix_ms_string()};
  std::erase_if(s.recent_projects, [&](const RecentProjectEntry& e) { return same_project_path(e.path, normalized); });
  s.recent_projects.insert(s.recent_projects.begin(), std::move(entry));
  if (s.recent_projects.size() > kMaxRecentProjects) s.recent_projects.resize(kMaxRecentProjects);
  if (auto written = write_settings(s); !written) return make_error(written.error());
  return s.recent_projects;
}

std::optional<std::string> get_active_project_path() {
  AppSettings s = read_settings();
  if (!s.active_project_path) return std::nullopt;
  std::string normalized = normalize_project_path(*s.active_project_path);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

Result<std::optional<std::string>> set_active_project_path(const std::optional<std::string>& path) {
  AppSettings s = read_settings();
  std::optional<std::string> stored;
  if (path) {
    std::string normalized = normalize_project_path(*path);
    if (!normalized.empty()) stored = std::move(normalized);
  }
  s.active_project_path = stored;
  if (auto written = write_settings(s); !written) return make_error(written.error());
  return stored;
}

}  // namespace corvadel::settings
