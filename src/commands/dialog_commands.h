/*
 * Declares seven command handlers with the dispatcher's common signature. Each takes the command
 * context and its arguments, and answers a JSON result or an error.
 */
#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_pick_emn_file(CommandContext& ctx, const Args& args);
Result<json> fs_pick_emp_file(CommandContext& ctx, const Args& args);
Result<json> fs_pick_cvproj_file(CommandContext& ctx, const Args& args);
Result<json> fs_pick_cvproj_save_path(CommandContext& ctx, const Args& args);
Result<json> fs_pick_excel_save_path(CommandContext& ctx, const Args& args);
Result<json> fs_pick_png_save_path(CommandContext& ctx, const Args& args);
Result<json> fs_pick_step_save_path(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
