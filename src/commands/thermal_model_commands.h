#pragma once

#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_save_thermal_model(CommandContext& ctx, const Args& args);

// The name a thermal model is stored under: every character that is neither
// a letter nor a number of any script, "-", "." nor "_" becomes "_", one for
// one; nothing else changes. Invalid UTF-8 counts as one character per byte.
std::string clean_thermal_model_name(std::string_view name);

}  // namespace corvadel::commands
