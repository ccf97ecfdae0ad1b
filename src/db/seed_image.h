#pragma once

#include <cstddef>

namespace corvadel::db {

// The sample library database, generated from seed/seed.sql at build time.
extern const unsigned char kSeedImage[];
extern const std::size_t kSeedImageSize;

}  // namespace corvadel::db
