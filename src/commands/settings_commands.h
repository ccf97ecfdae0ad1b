/*
 * Declares the settings commands: reading all settings, switching the database folder, and
 * recording a recent or the active project.
 */
#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> settings_get(CommandContext& ctx, const Args& args);
Result<json> settings_set_db_path(CommandContext& ctx, const Args& args);
Result<json> settings_touch_recent_project(CommandContext& ctx, const Args& args);
Result<json> settings_set_active_project_path(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
