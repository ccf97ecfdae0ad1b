#pragma once

// The desktop's native open and save dialogs, shown without a parent window.
// The XDG desktop portal's file chooser is asked first; when no portal answers
// (no session bus, no portal service, or the call fails) `zenity` is run
// instead. Neither is started through a shell. Both calls block the calling
// thread until the user has answered; they need no GTK and no running main
// loop, so the window-less tools use them as the program does.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvadel::dialogs {

// One entry of the dialog's file-type list, e.g. {"STEP Model", {"step", "stp"}}.
// Extensions are given without the dot and match in any letter case.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenFileOptions {
  std::string title;
  std::vector<FileFilter> filters;
  // Folder the dialog starts in; unset lets the dialog choose.
  std::optional<std::string> initial_folder;
};

struct SaveFileOptions {
  std::string title;
  std::vector<FileFilter> filters;
  // File name filled in for the user (a name, not a path).
  std::string proposed_name;
  // Folder the dialog starts in; unset lets the dialog choose.
  std::optional<std::string> initial_folder;
};

// The chosen file's path as text, bytes that are not UTF-8 replaced by
// U+FFFD; nullopt when the user cancels or no dialog could be shown.
std::optional<std::string> pick_open_file(const OpenFileOptions& options);
std::optional<std::string> pick_save_path(const SaveFileOptions& options);

// The name a save dialog proposes for `given`: `fallback` when `given` is
// empty or white space only; `given` unchanged when it ends in one of
// `suffixes` in any letter case (".step"); otherwise `given` followed by the
// first suffix. A non-blank name keeps its leading and trailing blanks.
std::string proposed_file_name(std::string_view given, std::initializer_list<std::string_view> suffixes,
                               std::string_view fallback);

}  // namespace corvadel::dialogs
