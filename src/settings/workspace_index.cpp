/*
 * Keeps the list of known projects, with their open and save times, source format, notes and tags,
 * in workspace.projects.json in the settings folder. Every change reads the whole file through
 * read_workspace_index, edits the vector, and writes it back through write_and_return, which
 * returns the list as written. parse_workspace_index_text both reads the file and serves as the
 * check passed to write_data_file. Entries are matched with same_project_path on normalized paths,
 * so two spellings of one path share one entry. Only touch_workspace_project reorders the list,
 * newest first by recency_key, and cuts it to kMaxWorkspaceProjects.
 */
#include "settings/workspace_index.h"

#include <algorithm>
#include <cstdio>

#include "core/file_io.h"
#include "core/json_util.h"
#include "core/white_space.h"
#include "settings/settings.h"

namespace corvadel::settings {

namespace {

// Path and name must be strings, and each optional field must have the right type when present.
// Any wrong type fails the whole file instead of dropping just this entry. Tags are appended, so
// the caller must pass a fresh entry.
bool read_entry(const ordered_json& value, WorkspaceProjectEntry& entry) {
  if (!value.is_object()) return false;
  auto path = value.find("path");
  auto name = value.find("name");
  if (path == value.end() || !path->is_string() || name == value.end() || !name->is_string()) return false;
  entry.path = path->get<std::string>();
  entry.name = name->get<std::string>();
  if (!read_optional_string(value, "lastOpenedAt", entry.lastOpenedAt) ||
      !read_optional_string(value, "lastSavedAt", entry.lastSavedAt) ||
      !read_optional_string(value, "sourceFormat", entry.sourceFormat) ||
      !read_optional_string(value, "notes", entry.notes))
    return false;
  if (auto tags = value.find("tags"); tags != value.end()) {
    if (!tags->is_array()) return false;
    for (const auto& tag : *tags) {
      if (!tag.is_string()) return false;
      entry.tags.push_back(tag.get<std::string>());
    }
  }
  return true;
}

// A missing value, or one that is blank or only white space, becomes nullopt, so sending "  "
// clears the field; anything else is stored trimmed.
std::optional<std::string> clean_optional(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Drops blank tags and trims the rest, keeping their order and any duplicates.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& tag : tags) {
    std::string_view trimmed = trim_white_space(tag);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// The first match wins. The pointer points into the vector and is valid only until the vector next
// changes size.
WorkspaceProjectEntry* find_entry(std::vector<WorkspaceProjectEntry>& entries, const std::string& path) {
  for (auto& entry : entries)
    if (same_project_path(entry.path, path)) return &entry;
  return nullptr;
}

// The list is returned only when the write succeeded; otherwise the caller gets the write's error.
Result<std::vector<WorkspaceProjectEntry>> write_and_return(std::vector<WorkspaceProjectEntry> entries) {
  WorkspaceIndex index{std::move(entries)};
  if (auto written = write_workspace_index(index); !written) return make_error(written.error());
  return std::move(index.projects);
}

}  // namespace

std::filesystem::path workspace_index_path() { return settings_dir() / "workspace.projects.json"; }

std::optional<WorkspaceIndex> parse_workspace_index_text(const std::string& text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  WorkspaceIndex index;
  // A file without "projects" reads as an empty list, but a "projects" that is not an array
  // rejects the file.
  if (auto projects = parsed->find("projects"); projects != parsed->end()) {
    if (!projects->is_array()) return std::nullopt;
    for (const auto& item : *projects) {
      WorkspaceProjectEntry entry;
      if (!read_entry(item, entry)) return std::nullopt;
      index.projects.push_back(std::move(entry));
    }
  }
  return index;
}

std::vector<WorkspaceProjectEntry> read_workspace_index() {
  auto text = read_file(workspace_index_path());
  // A missing file and a malformed file both read as the empty list.
  if (!text) return {};
  auto index = parse_workspace_index_text(*text);
  if (!index) return {};
  return std::move(index->projects);
}

namespace {

bool parses_as_index(const std::string& text) { return parse_workspace_index_text(text).has_value(); }

}  // namespace

std::optional<std::filesystem::path> kept_unreadable_workspace_index() {
  const std::filesystem::path file = workspace_index_path();
  std::error_code ec;
  // symlink_status makes a dangling link count as present, so it is moved aside like any
  // unreadable file.
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    auto text = read_file(file);
    if (!text || !parses_as_index(*text)) {
      // Never over an older kept file of the same millisecond.
      std::filesystem::path kept;
      // Counts up from the current millisecond until a name is free: if "…unreadable-1000" exists,
      // "…unreadable-1001" is used.
      for (std::uint64_t ms = unix_millis_now();; ++ms) {
        kept = file;
        kept += ".unreadable-" + std::to_string(ms);
        if (!std::filesystem::exists(std::filesystem::symlink_status(kept, ec))) break;
      }
      // A file that cannot be moved stays where it is; the next write tries again.
      if (::rename(file.c_str(), kept.c_str()) != 0) return std::nullopt;
    }
  }
  // The newest kept file is chosen by its numeric suffix. A suffix that does not parse reads as 0,
  // so such a file is picked only when no other kept file exists. On equal keys, the first one the
  // directory listing yields is kept.
  const std::string prefix = file.filename().string() + ".unreadable-";
  std::optional<std::filesystem::path> newest;
  RecencyKey newest_ms = 0;
  // Passing ec means an unreadable folder ends the loop at once and returns nothing, instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(settings_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    RecencyKey ms = parse_recency_text(name.substr(prefix.size()));
    if (!newest || ms > newest_ms) {
      newest = entry.path();
      newest_ms = ms;
    }
  }
  return newest;
}

// Every key is always written, and tags is written as an array even when it is empty.
ordered_json entry_to_json(const WorkspaceProjectEntry& entry) {
  ordered_json out = ordered_json::object();
  out["path"] = entry.path;
  out["name"] = entry.name;
  out["lastOpenedAt"] = optional_string_json(entry.lastOpenedAt);
  out["lastSavedAt"] = optional_string_json(entry.lastSavedAt);
  out["sourceFormat"] = optional_string_json(entry.sourceFormat);
  out["notes"] = optional_string_json(entry.notes);
  out["tags"] = ordered_json::array();
  for (const auto& tag : entry.tags) out["tags"].push_back(tag);
  return out;
}

ordered_json entries_to_json(const std::vector<WorkspaceProjectEntry>& entries) {
  ordered_json out = ordered_json::array();
  for (const auto& entry : entries) out.push_back(entry_to_json(entry));
  return out;
}

std::string workspace_index_to_text(const WorkspaceIndex& index) {
  ordered_json out = ordered_json::object();
  out["projects"] = entries_to_json(index.projects);
  return to_pretty_json(out);
}

Result<void> write_workspace_index(const WorkspaceIndex& index) {
  return write_data_file(workspace_index_path(), workspace_index_to_text(index), &parses_as_index);
}

// A leading "+" is skipped. "" and "+" give 0, and so does any non-digit: "+42" gives 42, "4x"
// gives 0.
RecencyKey parse_recency_text(const std::string& text) {
  std::size_t pos = text.empty() || text[0] != '+' ? 0 : 1;
  if (pos == text.size()) return 0;
  RecencyKey value = 0;
  constexpr RecencyKey kMax = ~static_cast<RecencyKey>(0);
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<unsigned>(c - '0');
    // value > (kMax − digit) / 10 is the only case where value × 10 + digit would pass kMax, so
    // the check comes before the multiplication.
    if (value > (kMax - digit) / 10) return 0;  // beyond 128 bits
    value = value * 10 + digit;
  }
  return value;
}

// A present lastSavedAt wins even when lastOpenedAt is later, and an unparsable lastSavedAt gives
// 0 without falling back to lastOpenedAt.
RecencyKey recency_key(const WorkspaceProjectEntry& entry) {
  if (entry.lastSavedAt) return parse_recency_text(*entry.lastSavedAt);
  if (entry.lastOpenedAt) return parse_recency_text(*entry.lastOpenedAt);
  return 0;
}

Result<std::vector<WorkspaceProjectEntry>> touch_workspace_project(const std::string& path,
                                                                   WorkspaceProjectTouchReason reason) {
  std::string normalized = normalize_project_path(path);
  // A path that normalizes to nothing is refused before the file is read.
  if (normalized.empty()) return make_error(kEmptyProjectPathError);
  auto entries = read_workspace_index();
  std::string now = current_unix_ms_string();
  bool saved = reason == WorkspaceProjectTouchReason::Saved;

  // The name is rebuilt from the path on every touch, and only the time that matches the reason is
  // set; the other time is left as it was.
  if (auto* entry = find_entry(entries, normalized)) {
    entry->name = project_file_name(normalized);
    (saved ? entry->lastSavedAt : entry->lastOpenedAt) = now;
  } else {
    WorkspaceProjectEntry added;
    added.path = normalized;
    added.name = project_file_name(normalized);
    (saved ? added.lastSavedAt : added.lastOpenedAt) = now;
    entries.push_back(std::move(added));
  }
  // The sort is descending and stable, so entries with equal keys, such as several with key 0,
  // keep their order from the file.
  if (entries.size() > 1) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return recency_key(a) > recency_key(b); });
  }
  // The list is cut after sorting, so the entries dropped are the least recent ones.
  if (entries.size() > kMaxWorkspaceProjects) entries.resize(kMaxWorkspaceProjects);
  return write_and_return(std::move(entries));
}

Result<std::vector<WorkspaceProjectEntry>> remove_workspace_project(const std::string& path) {
  std::string normalized = normalize_project_path(path);
  auto entries = read_workspace_index();
  // Removes every matching entry, not just the first, and rewrites the file even when nothing
  // matched.
  std::erase_if(entries, [&](const auto& entry) { return same_project_path(entry.path, normalized); });
  auto written = write_and_return(std::move(entries));
  if (!written) return written;

  // The index is already written at this point. If the settings write then fails, the error is
  // returned, but the entry stays removed.
  AppSettings stored = read_settings();
  if (stored.active_project_path && same_project_path(*stored.active_project_path, normalized)) {
    stored.active_project_path.reset();
    if (auto saved = write_settings(stored); !saved) return make_error(saved.error());
  }
  return written;
}

Result<std::vector<WorkspaceProjectEntry>> update_workspace_project_metadata(
    const std::string& path, const std::optional<std::string>& source_format, const std::optional<std::string>& notes,
    const std::vector<std::string>& tags) {
  std::string normalized = normalize_project_path(path);
  if (normalized.empty()) return make_error(kEmptyProjectPathError);
  auto entries = read_workspace_index();
  auto cleaned_tags = clean_tags(tags);
  auto cleaned_notes = clean_optional(notes);
  auto cleaned_format = clean_optional(source_format);

  // Format, notes and tags are replaced wholesale, so tags are not merged. An unknown path is
  // added without times, so its recency key is 0. Nothing is sorted or cut here.
  if (auto* entry = find_entry(entries, normalized)) {
    entry->sourceFormat = std::move(cleaned_format);
    entry->notes = std::move(cleaned_notes);
    entry->tags = std::move(cleaned_tags);
  } else {
    WorkspaceProjectEntry added;
    added.path = normalized;
    added.name = project_file_name(normalized);
    added.sourceFormat = std::move(cleaned_format);
    added.notes = std::move(cleaned_notes);
    added.tags = std::move(cleaned_tags);
    entries.push_back(std::move(added));
  }
  return write_and_return(std::move(entries));
}

Result<std::vector<WorkspaceProjectEntry>> update_workspace_project_source_format(
    const std::string& path, const std::optional<std::string>& source_format) {
  std::string normalized = normalize_project_path(path);
  if (normalized.empty()) return make_error(kEmptyProjectPathError);
  auto entries = read_workspace_index();
  auto cleaned_format = clean_optional(source_format);

  // Only the source format changes. Notes, tags and times are left as they were.
  if (auto* entry = find_entry(entries, normalized)) {
    entry->sourceFormat = std::move(cleaned_format);
  } else {
    WorkspaceProjectEntry added;
    added.path = normalized;
    added.name = project_file_name(normalized);
    added.sourceFormat = std::move(cleaned_format);
    entries.push_back(std::move(added));
  }
  return write_and_return(std::move(entries));
}

}  // namespace corvadel::settings
