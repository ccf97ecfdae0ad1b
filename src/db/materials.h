#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace corvadel::db {

using json = nlohmann::ordered_json;

// The data columns of a material, shared by the row and the page's input.
struct MaterialFields {
  std::string name;
  double thermalConductivity = 0;
  std::optional<double> thermalConductivityHorizontal;
  std::optional<double> thermalConductivityVertical;
  double density = 0;
  double specificHeat = 0;
  double emissivity = 0;
  std::optional<std::string> notes;
};

// One row of `materials` as the pages see it.
struct Material : MaterialFields {
  std::int64_t id = 0;
  std::string createdAt;
  std::string updatedAt;
};

// A material as the page sends it; with an id it updates that row.
struct MaterialInput : MaterialFields {
  std::optional<std::int64_t> id;
};

inline constexpr const char* kEmptyMaterialNameError = "Material name cannot be empty";

json to_json(const Material& material);
json to_json(const std::vector<Material>& materials);

// Decodes an object with the camelCase keys, or an array of the 9 values in
// declaration order.
Result<MaterialInput> material_input_from_json(const json& value);

Result<std::vector<Material>> get_materials(sqlite3* conn, const std::string& q);
Result<Material> upsert_material(sqlite3* conn, const MaterialInput& input);
Result<void> delete_material(sqlite3* conn, std::int64_t id);

}  // namespace corvadel::db
