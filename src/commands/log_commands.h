#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_append_log(CommandContext& ctx, const Args& args);
// Several lines in one append, in the order given: `lines`, a list of {level, message}.
Result<json> fs_append_log_lines(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
