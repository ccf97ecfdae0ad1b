#include "commands/dialog_commands.h"

#include "dialogs/file_dialog.h"

namespace corvadel::commands {

namespace {

// A dialog never fails a command: cancelling, or no dialog at all, is null.
json path_or_null(const std::optional<std::string>& path) { return path ? json(*path) : json(nullptr); }

json pick_one(const char* title, const char* filter_name, const char* extension) {
  dialogs::OpenFileOptions options;
  options.title = title;
  options.filters = {{filter_name, {extension}}};
  return path_or_null(dialogs::pick_open_file(options));
}

}  // namespace

Result<json> fs_pick_emn_file(CommandContext&, const Args&) {
  return pick_one("Select Board File (EMN)", "EMN Board File", "emn");
}

Result<json> fs_pick_emp_file(CommandContext&, const Args&) {
  return pick_one("Select Library File (EMP)", "EMP Library File", "emp");
}

Result<json> fs_pick_step_save_path(CommandContext&, const Args& args) {
  std::string given = args.path("defaultFileName");
  dialogs::SaveFileOptions options;
  options.title = "Save STEP Solid";
  options.filters = {{"STEP Model", {"step", "stp"}}};
  options.proposed_name = dialogs::proposed_file_name(given, {".step", ".stp"}, "pcb-model.step");
  return path_or_null(dialogs::pick_save_path(options));
}

}  // namespace corvadel::commands
