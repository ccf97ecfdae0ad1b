#include "db/schema.h"

#include "db/sqlite_util.h"

namespace corvadel::db {

// The aliases below pick entries 6 to 9 by position, so reordering this table changes which rows
// are rewritten at every opening.
const DefaultMaterial kDefaultMaterials[10] = {
    {"Copper", 385, 385, 385, 8960, 385, 0.2, "Copper plane and heat spreader reference"},
    {"Aluminum 6061", 167, 167, 167, 2700, 896, 0.85, "Common heat sink and chassis material"},
    {"FR-4", 0.3, 0.3, 0.3, 1850, 1200, 0.9, "Typical PCB substrate"},
    {"Solder (SAC305)", 58, 58, 58, 7400, 230, 0.15, "Lead-free solder joint reference"},
    {"Silicon", 130, 130, 130, 2330, 700, 0.7, "Semiconductor die reference"},
    {"Ceramic (Alumina)", 24, 24, 24, 3900, 880, 0.8, "Al2O3 substrate and package reference"},
    {"TIM-3", 3, 3, 3, 2500, 1000, 0.95, "Thermal interface material reference (3 W/mK)"},
    {"TIM-6", 6, 6, 6, 2500, 1000, 0.95, "Thermal interface material reference (6 W/mK)"},
    {"Via-3810", 10, 38, 10, 8900, 385, 0.35,
     "Thermal via reference, anisotropic conductivity: horizontal 38 W/mK, vertical 10 W/mK"},
    {"Typical Plastic Package", 5, 5, 5, 2000, 395, 0.92, "FloTHERM-style default plastic package material"},
};

namespace {

constexpr const char* kLegacyTimName = "TIM (Silicone)";
const DefaultMaterial& kTim3 = kDefaultMaterials[6];
const DefaultMaterial& kTim6 = kDefaultMaterials[7];
const DefaultMaterial& kVia3810 = kDefaultMaterials[8];
const DefaultMaterial& kPlasticPackage = kDefaultMaterials[9];

// Only A to Z are folded, so "RJA" matches "rja" but non-ASCII letters must match byte for byte.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Binds the seven data values of a material to ?first .. ?first+6.
Result<void> bind_material_values(Statement& stmt, int first, const DefaultMaterial& m) {
  // All seven binds run while the initializer list is built, before any result is checked; the
  // loop then returns the first failure.
  for (auto bound :
       {stmt.bind_real(first, m.k), stmt.bind_real(first + 1, m.k_horizontal), stmt.bind_real(first + 2, m.k_vertical),
        stmt.bind_real(first + 3, m.density), stmt.bind_real(first + 4, m.specific_heat),
        stmt.bind_real(first + 5, m.emissivity), stmt.bind_text(first + 6, std::string_view(m.notes))}) {
    if (!bound) return bound;
  }
  return {};
}

// Called only when the table holds no rows, so no name can clash.
Result<void> insert_material(sqlite3* conn, const DefaultMaterial& m) {
  auto stmt =
      Statement::prepare(conn,
                         "INSERT INTO materials (name, thermal_conductivity, thermal_conductivity_horizontal, "
                         "thermal_conductivity_vertical, density, specific_heat, emissivity, notes, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, datetime('now'))");
  if (!stmt) return make_error(stmt.error());
  if (auto b = stmt->bind_text(1, std::string_view(m.name)); !b) return b;
  if (auto b = bind_material_values(*stmt, 2, m); !b) return b;
  return stmt->run();
}

// On a name already present the row is kept and its data values and updated_at are replaced, so
// edits to a reference material do not survive the next opening.
Result<void> upsert_reference_material(sqlite3* conn, const DefaultMaterial& m) {
  auto stmt = Statement::prepare(
      conn,
      "INSERT INTO materials (name, thermal_conductivity, thermal_conductivity_horizontal, "
      "thermal_conductivity_vertical, density, specific_heat, emissivity, notes, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, datetime('now')) "
      "ON CONFLICT(name) DO UPDATE SET thermal_conductivity = excluded.thermal_conductivity, "
      "thermal_conductivity_horizontal = excluded.thermal_conductivity_horizontal, "
      "thermal_conductivity_vertical = excluded.thermal_conductivity_vertical, density = excluded.density, "
      "specific_heat = excluded.specific_heat, emissivity = excluded.emissivity, notes = excluded.notes, "
      "updated_at = datetime('now')");
  if (!stmt) return make_error(stmt.error());
  if (auto b = stmt->bind_text(1, std::string_view(m.name)); !b) return b;
  if (auto b = bind_material_values(*stmt, 2, m); !b) return b;
  return stmt->run();
}

// ?1 is used twice, so the rename happens only when no TIM-3 row exists yet; otherwise the legacy
// row is left for delete_legacy_tim.
Result<void> rename_legacy_tim(sqlite3* conn) {
  auto stmt = Statement::prepare(
      conn,
      "UPDATE materials SET name = ?1, thermal_conductivity = ?2, thermal_conductivity_horizontal = ?3, "
      "thermal_conductivity_vertical = ?4, density = ?5, specific_heat = ?6, emissivity = ?7, notes = ?8, "
      "updated_at = datetime('now') "
      "WHERE name = ?9 AND NOT EXISTS (SELECT 1 FROM materials WHERE name = ?1)");
  if (!stmt) return make_error(stmt.error());
  if (auto b = stmt->bind_text(1, std::string_view(kTim3.name)); !b) return b;
  if (auto b = bind_material_values(*stmt, 2, kTim3); !b) return b;
  if (auto b = stmt->bind_text(9, std::string_view(kLegacyTimName)); !b) return b;
  return stmt->run();
}

// Runs after the upserts, so it only removes a legacy row whose rename was skipped because TIM-3
// already existed.
Result<void> delete_legacy_tim(sqlite3* conn) {
  auto stmt = Statement::prepare(conn, "DELETE FROM materials WHERE name = ?1");
  if (!stmt) return make_error(stmt.error());
  if (auto b = stmt->bind_text(1, std::string_view(kLegacyTimName)); !b) return b;
  return stmt->run();
}

}  // namespace

// table_info gives one row per column with the name at index 1; an unknown table gives no rows, so
// the ALTER is attempted and fails.
Result<void> ensure_column_exists(sqlite3* conn, std::string_view table, std::string_view column, const char* add_sql) {
  // The table names are the program's own constants, never input.
  std::string pragma = "PRAGMA table_info(" + std::string(table) + ")";
  auto stmt = Statement::prepare(conn, pragma);
  if (!stmt) return make_error(stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    auto name = column_text(*stmt, 1);
    // A name that is not text is skipped rather than failing the whole check.
    if (!name) continue;
    if (equals_ignore_ascii_case(*name, column)) return {};
  }
  return exec_batch(conn, add_sql);
}

Result<void> seed_default_materials(sqlite3* conn) {
  auto count_stmt = Statement::prepare(conn, "SELECT COUNT(*) FROM materials");
  if (!count_stmt) return make_error(count_stmt.error());
  auto row = count_stmt->step();
  if (!row) return make_error(row.error());
  // COUNT(*) yields one row, so getting none is treated as an error.
  if (!*row) return make_error(kNoRowsError);
  auto count = column_int64(*count_stmt, 0);
  if (!count) return make_error(count.error());

  // Only an empty table gets the defaults; materials removed from a populated library are not
  // restored, apart from the reference rows below.
  if (*count == 0) {
    for (const auto& m : kDefaultMaterials) {
      if (auto inserted = insert_material(conn, m); !inserted) return inserted;
    }
  }
  // The rename must come before the TIM-3 upsert; otherwise TIM-3 would already exist and the
  // legacy row would be deleted instead of becoming TIM-3.
  if (auto renamed = rename_legacy_tim(conn); !renamed) return renamed;
  for (const auto* m : {&kTim3, &kTim6, &kVia3810}) {
    if (auto upserted = upsert_reference_material(conn, *m); !upserted) return upserted;
  }
  if (auto deleted = delete_legacy_tim(conn); !deleted) return deleted;
  return upsert_reference_material(conn, kPlasticPackage);
}

Result<void> initialize_connection(sqlite3* conn) {
  // The tables must exist before the column checks and seeding query them.
  if (auto created = exec_batch(conn, kSchemaSql); !created) return created;
  struct ColumnCheck {
    const char* table;
    const char* column;
    const char* add_sql;
  };
  static constexpr ColumnCheck kChecks[] = {
      {"parts", "rja", "ALTER TABLE parts ADD COLUMN rja REAL"},
      {"parts", "material_name", "ALTER TABLE parts ADD COLUMN material_name TEXT"},
      {"materials", "thermal_conductivity_horizontal",
       "ALTER TABLE materials ADD COLUMN thermal_conductivity_horizontal REAL"},
      {"materials", "thermal_conductivity_vertical",
       "ALTER TABLE materials ADD COLUMN thermal_conductivity_vertical REAL"},
  };
  // A table that already has a column is left as it is, so these checks can run at every opening.
  for (const auto& check : kChecks) {
    if (auto ensured = ensure_column_exists(conn, check.table, check.column, check.add_sql); !ensured) return ensured;
  }
  return seed_default_materials(conn);
}

}  // namespace corvadel::db
