/*
 * Reads and writes the materials table and converts materials to and from the JSON the pages
 * exchange. Every read builds its SELECT from kMaterialColumns and maps each row through
 * row_to_material, so that column list and the indexes there must change together. upsert_material
 * writes with an UPDATE or an INSERT, chosen by whether the input has an id. It then reads the row
 * back by name to return what the database stored, including the id and timestamps.
 */
#include "db/materials.h"

#include "core/white_space.h"
#include "db/record_reader.h"
#include "db/sqlite_util.h"

namespace corvadel::db {

namespace {

// Every material query selects this list, in this order, for row_to_material.
constexpr const char* kMaterialColumns =
    "id, name, thermal_conductivity, thermal_conductivity_horizontal, thermal_conductivity_vertical, density, "
    "specific_heat, emissivity, notes, created_at, updated_at";

std::string select_materials(const char* where_and_order) {
  return std::string("SELECT ") + kMaterialColumns + " FROM materials " + where_and_order;
}

// The && chain stops at the first column that take rejects, leaving the text in e that becomes the
// error; the fields after it stay at their defaults.
Result<Material> row_to_material(const Statement& s) {
  Material m;
  std::optional<std::string> created, updated;
  std::string e;
  bool ok = take(column_int64(s, 0), m.id, e) && take(column_text(s, 1), m.name, e) &&
            take(column_real(s, 2), m.thermalConductivity, e) &&
            take(column_optional_real(s, 3), m.thermalConductivityHorizontal, e) &&
            take(column_optional_real(s, 4), m.thermalConductivityVertical, e) &&
            take(column_real(s, 5), m.density, e) && take(column_real(s, 6), m.specificHeat, e) &&
            take(column_real(s, 7), m.emissivity, e) && take(column_optional_text(s, 8), m.notes, e) &&
            take(column_optional_text(s, 9), created, e) && take(column_optional_text(s, 10), updated, e);
  if (!ok) return make_error(e);
  // A NULL created_at or updated_at reads as an empty string, so to_json writes both as strings.
  m.createdAt = created.value_or("");
  m.updatedAt = updated.value_or("");
  return m;
}

// Steps until the statement reports no more rows; a step error or a rejected row discards every
// row gathered so far.
Result<std::vector<Material>> collect_materials(Statement& stmt) {
  std::vector<Material> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return make_error(row.error());
    if (!*row) return out;
    auto material = row_to_material(stmt);
    if (!material) return make_error(material.error());
    out.push_back(std::move(material).value());
  }
}

}  // namespace

json to_json(const Material& m) {
  json out = json::object();
  out["id"] = m.id;
  out["name"] = m.name;
  out["thermalConductivity"] = m.thermalConductivity;
  out["thermalConductivityHorizontal"] = optional_json(m.thermalConductivityHorizontal);
  out["thermalConductivityVertical"] = optional_json(m.thermalConductivityVertical);
  out["density"] = m.density;
  out["specificHeat"] = m.specificHeat;
  out["emissivity"] = m.emissivity;
  out["notes"] = optional_json(m.notes);
  out["createdAt"] = m.createdAt;
  out["updatedAt"] = m.updatedAt;
  return out;
}

json to_json(const std::vector<Material>& materials) {
  json out = json::array();
  for (const auto& m : materials) out.push_back(to_json(m));
  return out;
}

Result<MaterialInput> material_input_from_json(const json& value) {
  MaterialInput in;
  // The 9 is the number of values expected when the input is an array, and the first argument of
  // each reader call is that value's position.
  RecordReader r(value, "MaterialInput", 9);
  r.optional_int64(0, "id", in.id);
  r.text(1, "name", in.name);
  r.number(2, "thermalConductivity", in.thermalConductivity);
  r.optional_number(3, "thermalConductivityHorizontal", in.thermalConductivityHorizontal);
  r.optional_number(4, "thermalConductivityVertical", in.thermalConductivityVertical);
  r.number(5, "density", in.density);
  r.number(6, "specificHeat", in.specificHeat);
  r.number(7, "emissivity", in.emissivity);
  r.optional_text(8, "notes", in.notes);
  // Every reader call is made; only r.error() afterwards decides whether the input is returned.
  if (r.error()) return make_error(*r.error());
  return in;
}

Result<std::vector<Material>> get_materials(sqlite3* conn, const std::string& q) {
  if (q.empty()) {
    auto stmt = Statement::prepare(conn, select_materials("ORDER BY name ASC"));
    if (!stmt) return make_error(stmt.error());
    return collect_materials(*stmt);
  }
  auto stmt = Statement::prepare(conn, select_materials("WHERE name LIKE ?1 OR notes LIKE ?1 ORDER BY name ASC"));
  if (!stmt) return make_error(stmt.error());
  // The term is wrapped as %q% and matched against name or notes, so q = "brass" also finds "Naval
  // brass"; % and _ inside q still act as LIKE wildcards.
  if (auto bound = stmt->bind_text(1, "%" + q + "%"); !bound) return make_error(bound.error());
  return collect_materials(*stmt);
}

Result<Material> upsert_material(sqlite3* conn, const MaterialInput& in) {
  if (is_blank(in.name)) return make_error(kEmptyMaterialNameError);
  // An unset direction falls back to the general conductivity: an input of 0.2 with no horizontal
  // value stores 0.2 in thermal_conductivity_horizontal as well, so this path never writes NULL
  // there.
  double horizontal = in.thermalConductivityHorizontal.value_or(in.thermalConductivity);
  double vertical = in.thermalConductivityVertical.value_or(in.thermalConductivity);

  auto write = Statement::prepare(
      conn, in.id ? "UPDATE materials SET name = ?1, thermal_conductivity = ?2, thermal_conductivity_horizontal = ?3, "
                    "thermal_conductivity_vertical = ?4, density = ?5, specific_heat = ?6, emissivity = ?7, "
                    "notes = ?8, updated_at = datetime('now') WHERE id = ?9"
                  : "INSERT INTO materials (name, thermal_conductivity, thermal_conductivity_horizontal, "
                    "thermal_conductivity_vertical, density, specific_heat, emissivity, notes, updated_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, datetime('now'))");
  if (!write) return make_error(write.error());
  // All eight binds run while the list is built, left to right, before any is checked; the first
  // failure in parameter order is returned.
  for (const auto& bound :
       {write->bind_text(1, std::string_view(in.name)), write->bind_real(2, in.thermalConductivity),
        write->bind_real(3, horizontal), write->bind_real(4, vertical), write->bind_real(5, in.density),
        write->bind_real(6, in.specificHeat), write->bind_real(7, in.emissivity), write->bind_text(8, in.notes)}) {
    if (!bound) return make_error(bound.error());
  }
  if (in.id) {
    if (auto bound = write->bind_int64(9, *in.id); !bound) return make_error(bound.error());
  }
  if (auto done = write->run(); !done) return make_error(done.error());

  // The row is found again by name to return its stored id and timestamps; only the first matching
  // row is read. An UPDATE of an id with no row changes nothing, and unless another row has that
  // name, this read finds none and returns kNoRowsError.
  auto read_back = Statement::prepare(conn, select_materials("WHERE name = ?1"));
  if (!read_back) return make_error(read_back.error());
  if (auto bound = read_back->bind_text(1, std::string_view(in.name)); !bound) return make_error(bound.error());
  auto row = read_back->step();
  if (!row) return make_error(row.error());
  if (!*row) return make_error(kNoRowsError);
  return row_to_material(*read_back);
}

// Deleting an id that has no row still succeeds, since a DELETE that matches nothing is no SQLite
// error.
Result<void> delete_material(sqlite3* conn, std::int64_t id) {
  auto stmt = Statement::prepare(conn, "DELETE FROM materials WHERE id = ?1");
  if (!stmt) return make_error(stmt.error());
  if (auto bound = stmt->bind_int64(1, id); !bound) return make_error(bound.error());
  return stmt->run();
}

}  // namespace corvadel::db
