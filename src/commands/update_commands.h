#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

// The release manifest at `url` (https:// only), fetched by the program:
// {status, body}. Fails with "Could not reach the update server" when no
// answer comes.
Result<json> update_fetch_manifest(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
