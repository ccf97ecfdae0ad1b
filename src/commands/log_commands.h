#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_append_log(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
