/*
 * Reports success without writing anything, so no sample library is created.
 */
#include "db/seed.h"

namespace corvadel::db {

Result<void> seed_default_db_if_missing(const std::filesystem::path&) { return {}; }

}  // namespace corvadel::db
