#pragma once

// The board model as the STEP export reads it: only the members the solids need.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace corvadel::step_export {

struct GeoPoint {
  double x = 0.0;
  double y = 0.0;
  std::optional<double> angle;
  std::optional<double> arc_center_x;
  std::optional<double> arc_center_y;
  std::optional<bool> large_arc;  // carried, never consulted
};

struct BoardOutlinePoint {
  double x = 0.0;
  double y = 0.0;
  std::int64_t id = 0;
  std::optional<double> angle;
  std::optional<double> arc_center_x;
  std::optional<double> arc_center_y;
  std::optional<bool> large_arc;
};

struct BoardHole {
  double x = 0.0;
  double y = 0.0;
  double dia = 0.0;
};

struct PcbBoard {
  std::vector<std::vector<BoardOutlinePoint>> outline_loops;
  std::vector<BoardHole> holes;
  double thickness_mm = 0.0;
};

struct PartDefinition {
  std::optional<double> length_mm;
  std::optional<double> width_mm;
  std::optional<double> height_mm;
  std::optional<std::vector<std::vector<GeoPoint>>> geometry;
};

struct ComponentInstance {
  std::string part_id;
  double x = 0.0;
  double y = 0.0;
  double rotation = 0.0;
  std::string side;
};

struct ProjectMetadata {
  std::optional<std::string> source_file_name;
};

struct ProjectPayload {
  std::map<std::string, PartDefinition> parts;
  std::map<std::string, ComponentInstance> instances;
  PcbBoard board;
  std::optional<ProjectMetadata> metadata;
};

// Reads the payload; the error is the reader's detail (such as
// "missing field `board`"), without the "Invalid project payload: " prefix.
Result<ProjectPayload> read_project_payload(const nlohmann::ordered_json& value);

}  // namespace corvadel::step_export
