#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel {

// "Permission denied (os error 13)": the operating system's description and its number.
std::string os_error_text(int errnum);

// Creates the folder and every missing parent (existing folders are fine).
Result<void> create_dir_all(const std::filesystem::path& dir);

// Writes the whole content to a temporary file beside `path`, flushes it and
// renames it over `path`, so a crash never leaves a half-written file behind.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content);

// Appends the whole content in one write (retrying interrupted and partial writes),
// creating the file when missing.
Result<void> append_file(const std::filesystem::path& path, std::string_view content);

// Reads the whole file; the error is the os_error_text of the failing call.
Result<std::string> read_file(const std::filesystem::path& path);

// Milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t unix_millis_now();

}  // namespace corvadel

namespace corvadel {

// Writes a host data file whole, through write_file_atomic. A file already on
// disk that `parses` refuses is first kept beside it as
// "<name>.unreadable-<unix ms>", so a hand-edited or damaged file is never lost.
Result<void> write_data_file(const std::filesystem::path& file, std::string_view text,
                             bool (*parses)(const std::string& text));

}  // namespace corvadel
