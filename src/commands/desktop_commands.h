#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_open_path(CommandContext& ctx, const Args& args);
Result<json> fs_open_folder(CommandContext& ctx, const Args& args);
Result<json> fs_get_downloads_dir(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
