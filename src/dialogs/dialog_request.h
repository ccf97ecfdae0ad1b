#pragma once

// Internal to the dialog layer: one dialog as both backends receive it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/file_dialog.h"

namespace corvadel::dialogs::detail {

enum class DialogKind { open_file, save_file };

struct DialogRequest {
  DialogKind kind = DialogKind::open_file;
  std::string title;
  std::vector<FileFilter> filters;
  std::string proposed_name;          // save dialogs only; may be empty
  std::optional<std::string> folder;  // absolute when set
};

// What the portal made of a request. `answered` is false when no portal
// took the request, so the caller should try the next way.
struct PortalAnswer {
  bool answered = false;
  std::optional<std::string> path;  // file-name bytes, not yet UTF-8 checked
};

PortalAnswer portal_pick(const DialogRequest& request);

// Runs zenity; the chosen path as file-name bytes, nullopt for anything else.
std::optional<std::string> zenity_pick(const DialogRequest& request);

// "*.[sS][tT][eE][pP]" for "step": file choosers match globs case-sensitively,
// while the program treats extensions in any letter case as the same.
std::string any_case_glob(std::string_view extension);

}  // namespace corvadel::dialogs::detail
