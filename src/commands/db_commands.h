/*
 * Declares the parts and materials library commands that the command table registers by name. Each
 * one reaches the database through the context's db state and answers with JSON or with an error.
 */
#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> db_get_parts(CommandContext& ctx, const Args& args);
Result<json> db_upsert_part(CommandContext& ctx, const Args& args);
Result<json> db_delete_part(CommandContext& ctx, const Args& args);
Result<json> db_batch_get_parts(CommandContext& ctx, const Args& args);
Result<json> db_import_rows(CommandContext& ctx, const Args& args);
Result<json> db_get_materials(CommandContext& ctx, const Args& args);
Result<json> db_upsert_material(CommandContext& ctx, const Args& args);
Result<json> db_delete_material(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
