#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace corvadel {

// "Permission denied (os error 13)": the operating system's description and its number.
std::string os_error_text(int errnum);

// What a read or write answers for a path that is a folder, pipe, device or socket.
inline constexpr const char* kNotRegularSource =
    "the source path is neither a regular file nor a symlink to a regular file";
inline constexpr const char* kNotRegularTarget =
    "the destination path is neither a regular file nor a symlink to a regular file";

// Creates the folder and every missing parent (existing folders are fine).
Result<void> create_dir_all(const std::filesystem::path& dir);

// Writes the whole content to a temporary file beside `path`, flushes it and
// renames it over `path`, so a crash never leaves a half-written file behind.
// The temporary file is unnamed where the file system allows it; a named one
// left by a killed writer is removed by the next write into that folder.
// A chain of symbolic links is written through to the file it names (created
// when the link dangles; a loop fails), a replaced file keeps its permission
// bits, and a file the user has write-protected is refused as an in-place
// write would be ("Permission denied (os error 13)"). A file with several hard
// links, or one the user may write in a folder that refuses the temporary file
// or the rename, is rewritten in place, still old-or-new (see write_in_place
// in the source). A pipe or device is never opened.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// The same, with the content written by `fill` into the temporary file's
// descriptor; `mode` gives the new file's permission bits instead of keeping
// those of the file it replaces.
Result<void> write_file_atomic_with(const std::filesystem::path& path, const std::function<Result<void>(int fd)>& fill,
                                    std::optional<unsigned> mode = std::nullopt);

// The program's hidden folder in the home directory, "~/.corvadel" (the
// working directory's ".corvadel" when there is no home).
std::filesystem::path user_settings_dir();

// Run at start: puts back the old content of every file whose rewrite in
// place a killed process left unfinished (write_file_atomic keeps it in the
// settings folder until the new content is whole), when the file still holds
// what the interrupted write left. A file written whole, or changed since by
// another program, is kept as it is; answers a line for the log for each of
// the latter (also written to stderr).
std::vector<std::string> restore_unfinished_writes();

// A name "<prefix><pid>-<8 hex digits><suffix>" for a file that only this
// process writes: the process id tells a later run whether the writer lives.
std::string leftover_name(std::string_view prefix, std::string_view suffix);

// Removes from `dir` the files named as leftover_name makes them whose
// writing process is gone: what a writer killed midway left behind.
void remove_leftovers(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix);

// Appends the whole content in one write (retrying interrupted and partial writes),
// creating the file when missing; anything but a regular file fails with kNotRegularTarget.
Result<void> append_file(const std::filesystem::path& path, std::string_view content);

// Writes all of `content` to `fd`, retrying interrupted and partial writes.
Result<void> write_all(int fd, std::string_view content);

// Copies everything `from` still has to give into `to`.
Result<void> copy_fd(int from, int to);

// Opens a regular file for reading; anything else (a pipe, a device, a folder)
// fails at once with kNotRegularSource instead of blocking.
Result<int> open_regular_for_reading(const std::filesystem::path& path);

// Reads the whole regular file (a folder fails with "Is a directory (os error
// 21)", a pipe or device with kNotRegularSource); the error is the os_error_text of the failing call.
Result<std::string> read_file(const std::filesystem::path& path);

// Milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t unix_millis_now();

// Writes a host data file whole, through write_file_atomic. A file already on
// disk that `parses` refuses is first kept beside it as
// "<name>.unreadable-<unix ms>", so a hand-edited or damaged file is never lost.
Result<void> write_data_file(const std::filesystem::path& file, std::string_view text,
                             bool (*parses)(const std::string& text));

}  // namespace corvadel
