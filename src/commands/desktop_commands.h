#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_open_path(CommandContext& ctx, const Args& args);
Result<json> fs_open_folder(CommandContext& ctx, const Args& args);
// Whether a path names a file inside the thermal model store; the library
// pages ask the user before opening a part's model from anywhere else.
Result<json> fs_is_in_thermal_model_store(CommandContext& ctx, const Args& args);
Result<json> fs_get_downloads_dir(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
