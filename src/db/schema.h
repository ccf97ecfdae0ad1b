#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel::db {

// Creates both library tables when missing; existing tables stay as they are.
// The statements are those of schema/parts.sql and schema/materials.sql,
// built into the program; the sample library is made from the same parts.sql.
extern const char* const kSchemaSql;

struct DefaultMaterial {
  const char* name;
  double k;
  double k_horizontal;
  double k_vertical;
  double density;
  double specific_heat;
  double emissivity;
  const char* notes;
};

// The ten materials of a new library, in insertion order; the last four are
// the reference materials rewritten at every opening.
extern const DefaultMaterial kDefaultMaterials[10];

// Adds the column with `add_sql` unless the table has it (ASCII case ignored).
Result<void> ensure_column_exists(sqlite3* conn, std::string_view table, std::string_view column, const char* add_sql);

// Fills an empty materials table with the defaults, retires the legacy
// "TIM (Silicone)" row and rewrites the reference materials.
Result<void> seed_default_materials(sqlite3* conn);

// Everything a freshly opened connection needs before it is used: the
// schema, the column migrations and the default materials, stopping at the
// first failure.
Result<void> initialize_connection(sqlite3* conn);

}  // namespace corvadel::db
