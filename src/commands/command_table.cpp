// The one table of named commands: from a command's name to its entry function.
#include "commands/db_commands.h"
#include "commands/desktop_commands.h"
#include "commands/dialog_commands.h"
#include "commands/file_commands.h"
#include "commands/log_commands.h"
#include "commands/settings_commands.h"
#include "commands/step_commands.h"
#include "commands/thermal_model_commands.h"
#include "commands/update_commands.h"
#include "commands/workspace_commands.h"
#include "dispatch/dispatcher.h"

namespace corvadel {

namespace {

// Each row pairs a command's name with a plain function pointer, which lets the table below be
// constexpr. Every handler must have this exact signature: the shared CommandContext, the
// request's Args, and a Result<json> in return.
struct CommandEntry {
  const char* name;
  Result<json> (*handler)(CommandContext&, const Args&);
};

// The names here are the strings callers pass to dispatch; the STEP benchmark, for one, dispatches
// export_step_solid_from_project by name. A new command needs its header included above and one
// row here, under a name not already used.
constexpr CommandEntry kCommands[] = {
    {"db_get_parts", &commands::db_get_parts},
    {"db_upsert_part", &commands::db_upsert_part},
    {"db_delete_part", &commands::db_delete_part},
    {"db_batch_get_parts", &commands::db_batch_get_parts},
    {"db_import_rows", &commands::db_import_rows},
    {"db_get_materials", &commands::db_get_materials},
    {"db_upsert_material", &commands::db_upsert_material},
    {"db_delete_material", &commands::db_delete_material},
    {"settings_get", &commands::settings_get},
    {"settings_set_db_path", &commands::settings_set_db_path},
    {"settings_touch_recent_project", &commands::settings_touch_recent_project},
    {"settings_set_active_project_path", &commands::settings_set_active_project_path},
    {"workspace_list_projects", &commands::workspace_list_projects},
    {"workspace_touch_project", &commands::workspace_touch_project},
    {"workspace_remove_project", &commands::workspace_remove_project},
    {"workspace_update_project_metadata", &commands::workspace_update_project_metadata},
    {"workspace_update_project_source_format", &commands::workspace_update_project_source_format},
    {"fs_copy_file", &commands::fs_copy_file},
    {"fs_move_file", &commands::fs_move_file},
    {"fs_delete_file", &commands::fs_delete_file},
    {"fs_write_text_file", &commands::fs_write_text_file},
    {"fs_read_text_file", &commands::fs_read_text_file},
    {"fs_path_exists", &commands::fs_path_exists},
    {"fs_file_stamp", &commands::fs_file_stamp},
    {"fs_list_folder_files", &commands::fs_list_folder_files},
    {"fs_pick_emn_file", &commands::fs_pick_emn_file},
    {"fs_pick_emp_file", &commands::fs_pick_emp_file},
    {"fs_pick_cvproj_file", &commands::fs_pick_cvproj_file},
    {"fs_pick_cvproj_save_path", &commands::fs_pick_cvproj_save_path},
    {"fs_save_thermal_model", &commands::fs_save_thermal_model},
    {"fs_pick_excel_save_path", &commands::fs_pick_excel_save_path},
    {"fs_open_path", &commands::fs_open_path},
    {"fs_append_log", &commands::fs_append_log},
    {"fs_append_log_lines", &commands::fs_append_log_lines},
    {"fs_pick_png_save_path", &commands::fs_pick_png_save_path},
    {"fs_write_binary_file", &commands::fs_write_binary_file},
    {"fs_get_downloads_dir", &commands::fs_get_downloads_dir},
    {"fs_open_folder", &commands::fs_open_folder},
    {"fs_is_in_thermal_model_store", &commands::fs_is_in_thermal_model_store},
    {"fs_pick_step_save_path", &commands::fs_pick_step_save_path},
    {"export_step_solid_from_project", &commands::export_step_solid_from_project},
    {"update_fetch_manifest", &commands::update_fetch_manifest},
};

}  // namespace

// Builds a new Dispatcher on every call by registering the rows in table order, and returns it by
// value. Each caller therefore holds its own table; the benchmark keeps one as a const and
// dispatches through it.
Dispatcher make_command_dispatcher() {
  Dispatcher d;
  for (const auto& entry : kCommands) d.add(entry.name, entry.handler);
  return d;
}

}  // namespace corvadel
