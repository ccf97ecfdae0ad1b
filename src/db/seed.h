#pragma once

#include <filesystem>

#include "core/result.h"

namespace corvadel::db {

// Writes the sample library into `db_dir`/corvadel.db when that file is missing.
Result<void> seed_default_db_if_missing(const std::filesystem::path& db_dir);

}  // namespace corvadel::db
