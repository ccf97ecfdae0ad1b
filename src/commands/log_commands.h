#pragma once

#include <string>
#include <vector>

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_append_log(CommandContext& ctx, const Args& args);
// Several lines in one append, in the order given: `lines`, a list of {level, message}.
Result<json> fs_append_log_lines(CommandContext& ctx, const Args& args);

// The program's own lines, at one level, in one append (what the start-up found, for one).
Result<json> append_log_messages(const std::string& level, const std::vector<std::string>& messages);

}  // namespace corvadel::commands
