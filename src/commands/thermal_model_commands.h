#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_save_thermal_model(CommandContext& ctx, const Args& args);

// The name a thermal model is stored under: every character that is neither
// a letter nor a number of any script, "-", "." nor "_" becomes "_", one for
// one; nothing else changes. Invalid UTF-8 counts as one character per byte.
std::string clean_thermal_model_name(std::string_view name);

// Standard base64 with padding; any other character, or a length that is not
// a multiple of four, is refused with a text saying where.
Result<std::string> decode_base64(std::string_view text);

// Writes a model into `store` under its cleaned name and answers its path. A
// name already held by other bytes is never replaced: the model takes the
// first free "name (1).ext", "name (2).ext", ...; a file holding the same
// bytes is reused as it is.
Result<std::filesystem::path> store_thermal_model(const std::filesystem::path& store, std::string_view file_name,
                                                  std::string_view bytes);

}  // namespace corvadel::commands
