#pragma once

#include <filesystem>

#include "core/result.h"

namespace corvadel::db {

// Writes the built-in sample library as "corvadel.db" in `db_dir` (the
// database folder, not the file) when nothing exists at that path yet; any
// existing entry, even an empty file or a folder, is left untouched. Missing
// folders are created. The file appears whole or not at all, and a file that
// another process creates meanwhile is never replaced. The error is the
// operating system's text, e.g. "Permission denied (os error 13)".
Result<void> seed_default_db_if_missing(const std::filesystem::path& db_dir);

// The same for the database folder configured in the settings file, read afresh.
Result<void> seed_default_db_if_missing();

}  // namespace corvadel::db
