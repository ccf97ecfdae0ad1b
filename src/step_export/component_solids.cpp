/*
 * Builds one solid for each placed component and fixes their export order and names. Each body
 * comes from the part's footprint loops when they yield a face, and otherwise from a box of the
 * part's length and width. Either body is swept up by the part height, then placed on the board's
 * top face or flipped below its bottom face, according to the instance's side, position and
 * rotation. The order is a stable sort of instance keys with letter case ignored, and
 * build_component_solids pairs each solid with its sanitized key.
 */
#include "step_export/component_solids.h"

#include <algorithm>
#include <cmath>

#include "step_export/loop_wire.h"
#include "step_export/modeller/make/make.h"
#include "step_export/modeller/sweep/sweep.h"
#include "step_export/modeller/transform/transform.h"
#include "step_export/step_text.h"

namespace corvadel::step_export {

namespace {

// The body height of a part without one; the 3D view, its STL/OBJ export and
// the ECXML writers of the pages assume the same.
constexpr double kAssumedPartHeightMm = 1.5;

// Absent, non-finite, zero and negative values all give the fallback.
double usable(const std::optional<double>& v, double fallback) {
  return v && std::isfinite(*v) && *v > 1e-9 ? *v : fallback;
}

bool key_less(const std::string& a, const std::string& b) {
  // Only ASCII A to Z are folded, and other bytes compare as unsigned values; for example, "R10"
  // sorts before "r2" because '1' < '2'.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y));
  });
}

bool is_top(const std::string& side) {
  // Any side other than a three-letter "top" in any case, including an empty string, counts as the
  // bottom.
  if (side.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(side[0]) == 't' && lower(side[1]) == 'o' && lower(side[2]) == 'p';
}

std::optional<Solid> footprint_body(const std::vector<std::vector<GeoPoint>>& loops, double height) {
  std::size_t outer = 0;
  // The loop of largest area is the outline and the others are cut-outs, with later loops winning
  // ties; there is no id rule and no area check on cut-outs here.
  if (loops.size() > 1) {
    double best = -1.0;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      double area = loop_area(loops[i]);
      if (area >= best) {
        best = area;
        outer = i;
      }
    }
  }
  std::vector<Wire> wires;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    std::vector<GeoPoint> points = normalize_points(loops[i]);
    if (points.size() < 2) continue;
    auto wire = build_wire_from_loop(points);
    // Any failure returns nullopt, so the caller falls back to the box instead of failing the
    // export.
    if (!wire) return std::nullopt;
    wires.push_back(orient_loop_wire(std::move(*wire), i == outer));
  }
  if (wires.empty()) return std::nullopt;
  auto face = make_planar_face(wires);
  if (!face) return std::nullopt;
  auto solid = sweep(*face, {0.0, 0.0, height});
  if (!solid) return std::nullopt;
  return std::move(*solid);
}

// The box by sweeping a corner vertex into an edge, the edge into a face and
// the face into the solid.
std::optional<Solid> swept_corner_box(double lx, double ly, double height) {
  auto edge = sweep(make_vertex({-lx / 2.0, -ly / 2.0, 0.0}), {lx, 0.0, 0.0});
  if (!edge) return std::nullopt;
  auto face = sweep(*edge, {0.0, ly, 0.0});
  if (!face) return std::nullopt;
  auto solid = sweep(*face, {0.0, 0.0, height});
  if (!solid) return std::nullopt;
  return std::move(*solid);
}

}  // namespace

std::vector<PlacedComponent> components_in_export_order(const ProjectPayload& payload) {
  std::vector<PlacedComponent> out;
  out.reserve(payload.instances.size());
  for (const auto& [key, instance] : payload.instances) {
    auto part = payload.parts.find(instance.part_id);
    // An instance whose part_id is not among the parts is dropped, so the list can be shorter than
    // the instances.
    if (part == payload.parts.end()) continue;
    out.push_back({&key, &instance, &part->second});
  }
  // The stable sort keeps keys that are equal once case is folded, such as "U1" and "u1", in the
  // order payload.instances gives them.
  std::stable_sort(out.begin(), out.end(),
                   [](const PlacedComponent& a, const PlacedComponent& b) { return key_less(*a.key, *b.key); });
  return out;
}

Solid build_box_solid(const PartDefinition& part, double height) {
  double lx = usable(part.length_mm, 2.0);
  double ly = usable(part.width_mm, 2.0);
  std::vector<GeoPoint> rectangle{
      {-lx / 2.0, -ly / 2.0, {}, {}, {}, {}},
      {lx / 2.0, -ly / 2.0, {}, {}, {}, {}},
      {lx / 2.0, ly / 2.0, {}, {}, {}, {}},
      {-lx / 2.0, ly / 2.0, {}, {}, {}, {}},
  };
  // Three routes, each tried only when the one before fails: the rectangle's wire, face and sweep;
  // then the swept corner box; then a face assembled by hand.
  if (auto wire = build_wire_from_loop(rectangle))
    if (auto face = make_planar_face({*wire}))
      if (auto solid = sweep(*face, {0.0, 0.0, height})) return std::move(*solid);
  if (auto solid = swept_corner_box(lx, ly, height)) return std::move(*solid);
  // Sizes beyond what the checks above can measure: the rectangle face made directly.
  std::vector<Vertex> corners;
  corners.reserve(rectangle.size());
  for (const GeoPoint& p : rectangle) corners.push_back(make_vertex({p.x, p.y, 0.0}));
  Wire wire;
  // Each edge runs from corner i to the next corner with a unit direction, and (i + 1) % 4 closes
  // the loop from the fourth corner back to the first.
  for (std::size_t i = 0; i < corners.size(); ++i)
    wire.edges.push_back(
        Edge(std::make_shared<const EdgeNode>(
                 EdgeNode{corners[i], corners[(i + 1) % 4],
                          Line{corners[i].point(), normalized(corners[(i + 1) % 4].point() - corners[i].point())}}),
             false));
  // The plane's origin is the first corner, with normal +z and x-axis +x; seen from +z the corners
  // run counterclockwise.
  Face face{Plane{{-lx / 2.0, -ly / 2.0, 0.0}, {0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}}, {std::move(wire)}, 0};
  auto solid = sweep(face, {0.0, 0.0, height});
  // If this sweep also fails, the body is an empty Solid instead of an error.
  return solid ? std::move(*solid) : Solid{};
}

Solid build_component_solid(const ComponentInstance& instance, const PartDefinition& part, double board_thickness) {
  double height = usable(part.height_mm, kAssumedPartHeightMm);
  std::optional<Solid> body;
  if (part.geometry && !part.geometry->empty()) body = footprint_body(*part.geometry, height);
  if (!body) body = build_box_solid(part, height);

  Matrix4 place;
  if (is_top(instance.side)) {
    // Rotation is applied before translation: the body turns about its own origin by `rotation`
    // degrees about z, then sits at (x, y) on the board top at z = board_thickness.
    place = translation({instance.x, instance.y, board_thickness}) * rotation_degrees({0, 0, 1}, instance.rotation);
  } else {
    // Half a turn about y hangs the body below the board, its footprint mirrored in x.
    place = translation({instance.x, instance.y, 0.0}) * rotation_degrees({0, 0, 1}, -instance.rotation) *
            rotation_degrees({0, 1, 0}, 180.0);
  }
  // For a bottom-side part the flip maps z to -z, so a body from 0 to height ends up spanning 0
  // down to -height, under the board's base at z = 0.
  return transform(*body, place);
}

std::pair<std::vector<Solid>, std::vector<std::string>> build_component_solids(const ProjectPayload& payload,
                                                                               double board_thickness) {
  std::pair<std::vector<Solid>, std::vector<std::string>> out;
  for (const PlacedComponent& c : components_in_export_order(payload)) {
    // Solids and names are pushed together, so index i in each vector refers to the same
    // component.
    out.first.push_back(build_component_solid(*c.instance, *c.part, board_thickness));
    out.second.push_back(sanitize_step_name(*c.key));
  }
  return out;
}

}  // namespace corvadel::step_export
