/*
 * Keeps the app's settings as one JSON file holding an optional database path, an optional active
 * project path and a list of recent projects. parse_settings_text turns text into AppSettings and
 * settings_to_text turns it back. read_settings falls back to defaults on any failure, and
 * write_settings hands is_settings_text to write_data_file along with the new text. Project paths
 * are trimmed and resolved before they are stored. They are then compared with a letter-case rule
 * that asks the disk, through folder_ignores_case, only when two paths differ in nothing but ASCII
 * case.
 */
#include "settings/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/file_io.h"
#include "core/json_util.h"
#include "core/white_space.h"

namespace corvadel::settings {

namespace fs = std::filesystem;

namespace {

// Every one of the three keys must be present and a string, or the entry is rejected; on false,
// `out` may already hold the fields read before the failing one.
bool read_entry(const ordered_json& item, RecentProjectEntry& out) {
  if (!item.is_object()) return false;
  for (auto [key, field] : {std::pair{"path", &out.path}, {"name", &out.name}, {"lastOpenedAt", &out.lastOpenedAt}}) {
    auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return false;
    *field = it->get<std::string>();
  }
  return true;
}

// A text counts as settings only when parse_settings_text accepts all of it.
bool is_settings_text(const std::string& text) { return parse_settings_text(text).has_value(); }

}  // namespace

fs::path settings_dir() { return user_settings_dir(); }

fs::path settings_file_path() { return settings_dir() / "settings.json"; }

// One wrong-typed field, or a single bad recent entry, rejects the whole text rather than just
// dropping that entry; an absent "recent_projects" leaves the list empty.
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

// All three keys are always written, even when an optional value is unset, and in the same order
// each time, since ordered_json keeps insertion order.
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

// A missing file and an unreadable text both give default settings; neither is reported to the
// caller.
AppSettings read_settings() {
  auto text = read_file(settings_file_path());
  if (!text) return {};
  return parse_settings_text(*text).value_or(AppSettings{});
}

Result<void> write_settings(const AppSettings& value) {
  return write_data_file(settings_file_path(), settings_to_text(value), &is_settings_text);
}

// Example: "/data/lib.db/" is trimmed to "/data/lib.db", its extension "db" matches in any case,
// and "/data" comes back; "/data/dir" has no such extension and is returned as given.
fs::path normalize_db_dir(const fs::path& path) {
  // "/data/lib.db/" names the same file as "/data/lib.db".
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path trimmed(text);
  std::string name = trimmed.filename().string();
  auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name such as ".db", not an extension.
  if (dot != std::string::npos && dot != 0) {
    std::string ext = name.substr(dot + 1);
    if (ext.size() == 2 && (ext[0] == 'd' || ext[0] == 'D') && (ext[1] == 'b' || ext[1] == 'B'))
      return trimmed.parent_path();
  }
  // The original path comes back, not the trimmed one, so a trailing "/" is kept here.
  return path;
}

fs::path get_configured_db_dir() {
  AppSettings s = read_settings();
  // An empty database_path counts the same as an unset one.
  if (s.database_path && !s.database_path->empty()) return normalize_db_dir(fs::path(*s.database_path));
  return settings_dir();
}

std::string current_unix_ms_string() { return std::to_string(unix_millis_now()); }

std::string normalize_project_path(const std::string& text) {
  std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) return trimmed;
  // realpath succeeds only for an existing path; otherwise the trimmed text is kept as typed, with
  // no symlinks or ".." resolved.
  char* resolved = ::realpath(trimmed.c_str(), nullptr);
  if (resolved == nullptr) return trimmed;
  std::string out = make_valid_utf8(resolved);
  std::free(resolved);
  return out;
}

// Examples: "/a/b/." drops the "." and gives "b"; "/" empties to "" and "/a/.." ends in ".."; both
// of these give "project.cvproj".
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

namespace {

// Only ASCII letters fold; bytes of multi-byte UTF-8 characters pass through unchanged.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string flip_ascii_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool has_ascii_letter(std::string_view name) {
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return false;
}

// Looks one of the folder's own names up with its letter case flipped: the
// same file answers means the folder ignores case, no file means it does not.
// Empty when the folder holds no name to try.
std::optional<bool> lookup_ignores_case(int dir_fd) {
  // The listing gets its own descriptor because closedir closes the one fdopendir took, while
  // dir_fd must stay open for fstatat and for the caller.
  int listing = ::dup(dir_fd);
  if (listing < 0) return std::nullopt;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return std::nullopt;
  }
  std::optional<bool> answer;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // A name with no ASCII letter flips to itself, so looking it up would prove nothing.
    if (name == "." || name == ".." || !has_ascii_letter(name)) continue;
    struct stat own {};
    struct stat flipped {};
    if (::fstatat(dir_fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (::fstatat(dir_fd, flip_ascii_case(name).c_str(), &flipped, AT_SYMLINK_NOFOLLOW) != 0) {
      // Any error other than ENOENT leaves the answer open and tries the next name; ENOENT means
      // the flipped spelling does not exist.
      if (errno != ENOENT) continue;
      answer = false;
    } else {
      // The same device and inode means both spellings reached one file.
      answer = own.st_dev == flipped.st_dev && own.st_ino == flipped.st_ino;
    }
    break;
  }
  ::closedir(d);
  return answer;
}

// Climbs toward the root until stat succeeds; an empty path gives ".", and the root itself is
// returned even if stat fails on it.
fs::path nearest_existing_folder(fs::path dir) {
  for (;;) {
    if (dir.empty()) return ".";
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return dir;
    if (dir == dir.root_path()) return dir;
    dir = dir.parent_path();
  }
}

}  // namespace

bool folder_ignores_case(const fs::path& dir) {
  // A folder that cannot be opened counts as case-sensitive.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ignores = false;
  int flags = 0;
  // The file system's own casefold flag settles it first; when the ioctl fails or the flag is
  // clear, the folder's names are probed, and only then is the file system type used.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) {
    ignores = true;
  } else if (auto looked_up = lookup_ignores_case(fd)) {
    ignores = *looked_up;
  } else {
    // An empty folder: judge by the kind of file system.
    struct statfs info {};
    if (::fstatfs(fd, &info) == 0) {
      switch (static_cast<unsigned long>(info.f_type)) {
        case MSDOS_SUPER_MAGIC:
        case EXFAT_SUPER_MAGIC:
        case 0x5346544eUL:  // NTFS
        case 0x7366746eUL:  // NTFS (ntfs3)
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
          ignores = true;
          break;
        default:
          break;
      }
    }
  }
  ::close(fd);
  return ignores;
}

// Example: "/Data/x" against "/data/x" differs only in the component "Data", so the result is
// ignores_case("/"), asked of the folder that holds that component.
bool same_project_path(const std::string& a, const std::string& b, const CaseProbe& ignores_case) {
  if (a == b) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  // Equal but for letter case, and "/" folds to itself, so both texts have
  // their separators at the same places: compare component by component.
  size_t start = 0;
  // Using <= visits an empty last component after a trailing "/"; the loop ends once start passes
  // the end of the text.
  while (start <= a.size()) {
    size_t end = a.find('/', start);
    if (end == std::string::npos) end = a.size();
    if (a.compare(start, end - start, b, start, end - start) != 0) {
      // A differing first component of a relative path lives in the current directory.
      fs::path folder = start == 0 ? fs::path(".") : fs::path(a.substr(0, start));
      if (!ignores_case(nearest_existing_folder(folder))) return false;
    }
    start = end + 1;
  }
  return true;
}

bool same_project_path(const std::string& a, const std::string& b) {
  return same_project_path(a, b, [](const fs::path& dir) { return folder_ignores_case(dir); });
}

Result<std::vector<RecentProjectEntry>> touch_recent_project(const std::string& path) {
  AppSettings s = read_settings();
  std::string normalized = normalize_project_path(path);
  RecentProjectEntry entry{normalized, project_file_name(normalized), current_unix_ms_string()};
  // Each existing entry is compared with same_project_path, which may query the disk, so a
  // case-variant spelling on a case-insensitive folder is removed too.
  std::erase_if(s.recent_projects, [&](const RecentProjectEntry& e) { return same_project_path(e.path, normalized); });
  s.recent_projects.insert(s.recent_projects.begin(), std::move(entry));
  // The new entry goes first, so trimming to kMaxRecentProjects drops the oldest entries at the
  // end.
  if (s.recent_projects.size() > kMaxRecentProjects) s.recent_projects.resize(kMaxRecentProjects);
  if (auto written = write_settings(s); !written) return make_error(written.error());
  return s.recent_projects;
}

std::optional<std::string> get_active_project_path() {
  AppSettings s = read_settings();
  if (!s.active_project_path) return std::nullopt;
  // The stored path is normalized again on read, so a path that has since come to exist is
  // resolved now.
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
  // An unset path, or one that is only whitespace, clears the setting; the caller gets back
  // exactly what was stored.
  s.active_project_path = stored;
  if (auto written = write_settings(s); !written) return make_error(written.error());
  return stored;
}

}  // namespace corvadel::settings
