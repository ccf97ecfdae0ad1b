#pragma once

// A page's file input answered through the program's own open dialog. The
// page describes the input that asked: {"title": text, "filterName": text,
// "accept": the input's accept attribute}; any member may be missing.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dialogs/file_dialog.h"

namespace corvadel::dialogs {

inline constexpr const char* kFileInputTitle = "Open File";
inline constexpr const char* kFileInputFilterName = "Accepted Files";

// The dialog for the input: its title (else "Open File") and one filter of
// the accept list's extensions (".zip,.tgz,.tar.gz"), named by the page
// (else "Accepted Files"). Media types in the list ("image/png") and entries
// that are no plain extension add nothing; with no extension left the dialog
// shows every file.
OpenFileOptions file_input_dialog(const nlohmann::json& described);

// Shows that dialog; the chosen path, or nullopt when cancelled.
std::optional<std::string> pick_for_file_input(const nlohmann::json& described);

}  // namespace corvadel::dialogs
