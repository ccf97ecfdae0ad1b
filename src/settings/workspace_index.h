#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json_util.h"
#include "core/result.h"

namespace corvadel::settings {

struct WorkspaceProjectEntry {
  std::string path;
  std::string name;
  std::optional<std::string> lastOpenedAt;
  std::optional<std::string> lastSavedAt;
  std::optional<std::string> sourceFormat;
  std::optional<std::string> notes;
  std::vector<std::string> tags;

  bool operator==(const WorkspaceProjectEntry&) const = default;
};

struct WorkspaceIndex {
  std::vector<WorkspaceProjectEntry> projects;
};

enum class WorkspaceProjectTouchReason { Opened, Saved };

inline constexpr std::size_t kMaxWorkspaceProjects = 200;
inline constexpr const char* kEmptyProjectPathError = "Project path cannot be empty";

std::filesystem::path workspace_index_path();

// Never fails: a missing or unparsable file reads as the empty list.
std::vector<WorkspaceProjectEntry> read_workspace_index();
// Writes the whole file; an existing file that does not parse is kept beside
// it as "workspace.projects.json.unreadable-<unix ms>" first.
Result<void> write_workspace_index(const WorkspaceIndex& index);

// The newest "workspace.projects.json.unreadable-<unix ms>" in the settings
// folder, if any. An index file that does not parse is first kept aside under
// such a name, so the list the user is shown starts anew and says so.
std::optional<std::filesystem::path> kept_unreadable_workspace_index();

std::string workspace_index_to_text(const WorkspaceIndex& index);
std::optional<WorkspaceIndex> parse_workspace_index_text(const std::string& text);
ordered_json entry_to_json(const WorkspaceProjectEntry& entry);
ordered_json entries_to_json(const std::vector<WorkspaceProjectEntry>& entries);

// The sort key of an entry: lastSavedAt when present, else lastOpenedAt, read
// as an unsigned decimal of up to 128 bits ("+" allowed); anything else is 0.
__extension__ typedef unsigned __int128 RecencyKey;
RecencyKey recency_key(const WorkspaceProjectEntry& entry);
RecencyKey parse_recency_text(const std::string& text);

Result<std::vector<WorkspaceProjectEntry>> touch_workspace_project(const std::string& path,
                                                                   WorkspaceProjectTouchReason reason);
Result<std::vector<WorkspaceProjectEntry>> remove_workspace_project(const std::string& path);
Result<std::vector<WorkspaceProjectEntry>> update_workspace_project_metadata(
    const std::string& path, const std::optional<std::string>& source_format, const std::optional<std::string>& notes,
    const std::vector<std::string>& tags);
Result<std::vector<WorkspaceProjectEntry>> update_workspace_project_source_format(
    const std::string& path, const std::optional<std::string>& source_format);

}  // namespace corvadel::settings
