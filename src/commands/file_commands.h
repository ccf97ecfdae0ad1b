#pragma once

#include "dispatch/dispatcher.h"

namespace corvadel::commands {

Result<json> fs_copy_file(CommandContext& ctx, const Args& args);
Result<json> fs_move_file(CommandContext& ctx, const Args& args);
Result<json> fs_delete_file(CommandContext& ctx, const Args& args);
Result<json> fs_write_binary_file(CommandContext& ctx, const Args& args);
Result<json> fs_write_text_file(CommandContext& ctx, const Args& args);
Result<json> fs_read_text_file(CommandContext& ctx, const Args& args);
Result<json> fs_path_exists(CommandContext& ctx, const Args& args);
// What a file is on disk now, as a text that changes with every write of it
// (size, inode, modification and change times), or null when there is none.
// A window compares it with what it saw when it last read or wrote the file.
Result<json> fs_file_stamp(CommandContext& ctx, const Args& args);
// The names of the regular files in a folder whose extension is the given one
// in any letter case, sorted.
Result<json> fs_list_folder_files(CommandContext& ctx, const Args& args);

}  // namespace corvadel::commands
