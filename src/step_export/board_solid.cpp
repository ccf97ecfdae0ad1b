/*
 * Builds the board plate solid for STEP export. build_board_solid turns each outline loop into a
 * wire, orienting the loop chosen by select_outer_outline_index as the outer boundary and the rest
 * as cut-outs. It adds one reversed circle for each distinct hole, makes a planar face of all the
 * wires and sweeps that face up by board_thickness. A wire or face failure ends the build with an
 * error, while cut-outs without area and holes that are too small are dropped.
 */
#include "step_export/board_solid.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "step_export/loop_wire.h"
#include "step_export/modeller/make/make.h"
#include "step_export/modeller/sweep/sweep.h"

namespace corvadel::step_export {

namespace {

// Below this the modeller's tolerance swallows the hole: its circle would be a point.
constexpr double kMinHoleDiameter = 1e-6;
// A cut-out whose enclosed area has a magnitude at or below this is skipped.
constexpr double kMinArea = 1e-9;

std::vector<GeoPoint> loop_points(const std::vector<BoardOutlinePoint>& loop) {
  std::vector<GeoPoint> out;
  out.reserve(loop.size());
  for (const BoardOutlinePoint& p : loop)
    out.push_back({p.x, p.y, p.angle, p.arc_center_x, p.arc_center_y, p.large_arc});
  return out;
}

std::string hole_key(const BoardHole& h) {
  char buf[96];
  // Holes are deduplicated by their centre rounded to three decimals, so (1.0001, 2.0) and
  // (1.0004, 2.0) both give "1.000,2.000" and only the first is cut, whatever their diameters.
  std::snprintf(buf, sizeof buf, "%.3f,%.3f", h.x, h.y);
  return buf;
}

}  // namespace

double board_thickness(const PcbBoard& board) {
  double t = board.thickness_mm;
  // NaN, infinity, zero and negative values all fall back to 1.6.
  return std::isfinite(t) && t > 1e-9 ? t : 1.6;
}

std::size_t select_outer_outline_index(const std::vector<std::vector<BoardOutlinePoint>>& loops) {
  for (std::size_t i = 0; i < loops.size(); ++i)
    if (!loops[i].empty() && loops[i].front().id == 0) return i;
  std::size_t best = 0;
  double best_area = -1.0;
  for (std::size_t i = 0; i < loops.size(); ++i) {
    double area = loop_area(loop_points(loops[i]));
    // With >=, a later loop wins a tie. If all areas are zero, the last index is returned; if
    // `loops` is empty, 0 is returned.
    if (area >= best_area) {
      best_area = area;
      best = i;
    }
  }
  return best;
}

Result<Solid> build_board_solid(const PcbBoard& board) {
  if (board.outline_loops.empty()) return make_error("Board outline is empty");
  double thickness = board_thickness(board);
  std::size_t outer = select_outer_outline_index(board.outline_loops);

  std::vector<Wire> wires;
  wires.reserve(board.outline_loops.size() + board.holes.size());
  for (std::size_t i = 0; i < board.outline_loops.size(); ++i) {
    std::vector<GeoPoint> points = normalize_points(loop_points(board.outline_loops[i]));
    if (points.size() < 2) continue;
    auto wire = build_wire_from_loop(points);
    if (!wire) return make_error(wire.error());
    // A cut-out that encloses no area (two points and no arc) would make the face invalid.
    if (i != outer && !(std::fabs(area_vector(*wire).z) > kMinArea)) continue;
    wires.push_back(orient_loop_wire(std::move(*wire), i == outer));
  }
  if (wires.empty()) return make_error("Failed to derive valid board outline wires");

  std::unordered_set<std::string> seen;
  for (const BoardHole& h : board.holes) {
    if (!seen.insert(hole_key(h)).second) continue;
    // The negated >= also skips a NaN diameter.
    if (!(h.dia >= kMinHoleDiameter)) continue;
    // Revolving a point one radius along +x about the vertical axis through the centre gives the
    // hole's circle; inverse reverses it so that it bounds the face as a hole.
    auto circle = revolve_full_turn(make_vertex({h.x + h.dia / 2.0, h.y, 0.0}), {h.x, h.y, 0.0}, {0.0, 0.0, 1.0});
    if (!circle) return make_error("Failed to build board face from outline: " + circle.error());
    wires.push_back(inverse(*circle));
  }

  auto face = make_planar_face(wires);
  if (!face) return make_error("Failed to build board face from outline: " + face.error());
  return sweep(*face, {0.0, 0.0, thickness});
}

}  // namespace corvadel::step_export
