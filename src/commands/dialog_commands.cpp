/*
 * Serves the page's file-picking commands by filling open or save options with a title, one filter
 * and, for saves, a proposed name, then handing them to the dialogs module. Every answer goes
 * through path_or_null, so a cancelled dialog comes back as null, not as an error. Two commands
 * also take an initialDir, which existing_folder keeps only when the trimmed text names something
 * that stat can find; the other commands leave the starting folder to the dialog.
 */
#include "commands/dialog_commands.h"

#include <sys/stat.h>

#include "core/white_space.h"
#include "dialogs/file_dialog.h"

namespace corvadel::commands {

namespace {

// A dialog never fails a command: cancelling, or no dialog at all, is null.
json path_or_null(const std::optional<std::string>& path) { return path ? json(*path) : json(nullptr); }

// Used by the open commands that ignore their arguments: a single filter with one extension and no
// starting folder.
json pick_one(const char* title, const char* filter_name, const char* extension) {
  dialogs::OpenFileOptions options;
  options.title = title;
  options.filters = {{filter_name, {extension}}};
  return path_or_null(dialogs::pick_open_file(options));
}

// A remembered folder that is gone, or blank, leaves the start to the dialog.
std::optional<std::string> existing_folder(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  // Trimmed first, so a value made only of white space counts as blank.
  std::string folder(trim_white_space(*given));
  if (folder.empty()) return std::nullopt;
  struct stat st {};
  // Only checks that something exists at the path; st_mode is not tested, so a path to a file also
  // passes.
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return folder;
}

}  // namespace

Result<json> fs_pick_emn_file(CommandContext&, const Args&) {
  return pick_one("Select Board File (EMN)", "EMN Board File", "emn");
}

// Builds its own options instead of calling pick_one, because it also sets a starting folder.
Result<json> fs_pick_emp_file(CommandContext&, const Args& args) {
  // The board's folder when the page names one, so the library beside it is at hand.
  std::optional<std::string> initial_dir = args.optional_path("initialDir");
  dialogs::OpenFileOptions options;
  options.title = "Select Library File (EMP)";
  options.filters = {{"EMP Library File", {"emp"}}};
  options.initial_folder = existing_folder(initial_dir);
  return path_or_null(dialogs::pick_open_file(options));
}

Result<json> fs_pick_cvproj_file(CommandContext&, const Args&) {
  return pick_one("Open Corvadel Project", "Corvadel Project", "cvproj");
}

Result<json> fs_pick_cvproj_save_path(CommandContext&, const Args& args) {
  std::string given = args.path("defaultFileName");
  dialogs::SaveFileOptions options;
  options.title = "Save Corvadel Project";
  options.filters = {{"Corvadel Project", {"cvproj"}}};
  // Receives the page's name, the accepted extensions and a default name, here project.cvproj.
  options.proposed_name = dialogs::proposed_file_name(given, {".cvproj"}, "project.cvproj");
  return path_or_null(dialogs::pick_save_path(options));
}

Result<json> fs_pick_excel_save_path(CommandContext&, const Args& args) {
  std::string given = args.path("defaultFileName");
  dialogs::SaveFileOptions options;
  options.title = "Save Excel Template";
  options.filters = {{"Excel Workbook", {"xlsx"}}};
  options.proposed_name = dialogs::proposed_file_name(given, {".xlsx"}, "Library Template.xlsx");
  return path_or_null(dialogs::pick_save_path(options));
}

// The only save command that also takes an initialDir, checked the same way as in
// fs_pick_emp_file.
Result<json> fs_pick_png_save_path(CommandContext&, const Args& args) {
  std::string given = args.path("defaultFileName");
  std::optional<std::string> initial_dir = args.optional_path("initialDir");
  dialogs::SaveFileOptions options;
  options.title = "Save Preview Image";
  options.filters = {{"PNG Image", {"png"}}};
  options.proposed_name = dialogs::proposed_file_name(given, {".png"}, "pcb-preview.png");
  options.initial_folder = existing_folder(initial_dir);
  return path_or_null(dialogs::pick_save_path(options));
}

Result<json> fs_pick_step_save_path(CommandContext&, const Args& args) {
  std::string given = args.path("defaultFileName");
  dialogs::SaveFileOptions options;
  options.title = "Save STEP Solid";
  // A single filter lists both extensions, and the proposed name accepts either suffix.
  options.filters = {{"STEP Model", {"step", "stp"}}};
  options.proposed_name = dialogs::proposed_file_name(given, {".step", ".stp"}, "pcb-model.step");
  return path_or_null(dialogs::pick_save_path(options));
}

}  // namespace corvadel::commands
