/*
 * Declares the command that exports a project as a STEP solid file.
 */
#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> export_step_solid_from_project(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
