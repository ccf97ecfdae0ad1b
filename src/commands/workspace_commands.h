/*
 * Declares the workspace project commands, each taking the dispatcher's context and arguments and
 * answering JSON or an error.
 */
#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> workspace_list_projects(CommandContext& ctx, const Args& args);
Result<json> workspace_touch_project(CommandContext& ctx, const Args& args);
Result<json> workspace_remove_project(CommandContext& ctx, const Args& args);
Result<json> workspace_update_project_metadata(CommandContext& ctx, const Args& args);
Result<json> workspace_update_project_source_format(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
