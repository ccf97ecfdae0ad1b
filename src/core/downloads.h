#pragma once

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel {

// The desktop's downloads folder: the XDG user directory for downloads, else
// the home folder's "Downloads". Nothing checks that it exists.
Result<std::filesystem::path> downloads_dir();

// The file name a download is saved under: the last component of the name
// the page suggested (after the last "/" or "\"); "download" when that leaves
// nothing usable ("", "." or "..").
std::string download_file_name(std::string_view suggested);

// `name` when `taken` says it is free, else the first free one of
// "stem (1).ext", "stem (2).ext", ... ("board_cleaned (1).ecxml"); the
// extension is the text from the last dot, unless that dot starts the name.
// A name longer than `max_bytes` (no limit unless given) has its stem
// shortened, at a character's boundary, until it fits with its extension
// and suffix.
std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// What a failed download says: the web engine's text ("Load request
// cancelled" when the disk fills), unless the downloads folder has no room
// left, which is then said.
std::string download_failure_text(const std::filesystem::path& folder, std::string_view engine_text);

// The hidden name a running download is saved under in the downloads folder:
// ".corvadel-download-<pid>-<8 hex digits>".
std::string download_temp_name();

// Removes the partial downloads of processes that are gone (killed midway)
// from the downloads folder; those of running copies of the program stay.
void remove_download_leftovers(const std::filesystem::path& folder);

// Moves a finished download from `temp` to a free name in `folder` without
// ever replacing a file, even one that appeared while the download ran, and
// answers the path it got.
Result<std::filesystem::path> place_download(const std::filesystem::path& temp, const std::filesystem::path& folder,
                                             std::string_view name);

}  // namespace corvadel
