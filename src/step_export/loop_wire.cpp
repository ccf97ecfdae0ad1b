/*
 * Builds the closed wire of an outline loop of 2D points in the plane z = 0 and measures what it
 * encloses. Each point's optional angle shapes the segment arriving at it from the point before: a
 * missing or tiny angle gives a line, other angles give an arc, and a turn of about a full circle
 * makes the whole loop one circle. loop_area measures such a wire through the modeller's area
 * vector and falls back to the shoelace sum. orient_loop_wire uses the sign of that vector to set
 * the winding.
 */
#include "step_export/loop_wire.h"

#include <cmath>
#include <numbers>

#include "step_export/modeller/make/make.h"

namespace corvadel::step_export {

std::vector<GeoPoint> normalize_points(std::vector<GeoPoint> points) {
  if (points.size() >= 2) {
    const GeoPoint& first = points.front();
    const GeoPoint& last = points.back();
    if (std::fabs(last.x - first.x) <= 1e-6 && std::fabs(last.y - first.y) <= 1e-6) points.pop_back();
  }
  return points;
}

double shoelace_area(const std::vector<GeoPoint>& points) {
  if (points.size() < 3) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const GeoPoint& a = points[i];
    const GeoPoint& b = points[(i + 1) % points.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * std::fabs(sum);
}

Result<Wire> build_wire_from_loop(const std::vector<GeoPoint>& points) {
  constexpr double kPi = std::numbers::pi;
  const std::size_t n = points.size();

  for (std::size_t i = 0; i < n; ++i) {
    const GeoPoint& p = points[i];
    // Looks for the first point whose angle is at least 359.9 degrees in size; a NaN angle fails
    // the test. Once such a point is found, every other point of the loop is ignored.
    if (!p.angle || !(std::fabs(*p.angle) >= 359.9)) continue;
    if (i == 0) break;  // the first point's angle rules no segment
    const GeoPoint& c = points[i - 1];
    double radius = std::hypot(p.x - c.x, p.y - c.y);
    if (!(radius > 1e-9)) return make_error("Circle radius is too small");
    // Runs counter-clockwise about +z whatever the sign of the angle.
    return revolve_full_turn(make_vertex({p.x, p.y, 0.0}), {c.x, c.y, 0.0}, {0.0, 0.0, 1.0});
  }

  std::vector<Vertex> vertices;
  vertices.reserve(n);
  for (const GeoPoint& p : points) vertices.push_back(make_vertex({p.x, p.y, 0.0}));

  Wire wire;
  wire.edges.reserve(n);
  for (std::size_t i = 1; i < n; ++i) {
    const GeoPoint& a = points[i - 1];
    const GeoPoint& b = points[i];
    double angle = b.angle.value_or(0.0);
    double magnitude = std::fabs(angle);
    // Full-turn angles reach this test only when the scan above stopped at the first point; they
    // then give straight edges too.
    if (!(magnitude >= 0.01) || magnitude >= 359.9) {
      auto edge = make_line_edge(vertices[i - 1], vertices[i]);
      if (!edge) return make_error(edge.error());
      wire.edges.push_back(std::move(*edge));
      continue;
    }
    double cx, cy, r;
    if (b.arc_center_x && b.arc_center_y) {
      cx = *b.arc_center_x;
      cy = *b.arc_center_y;
      r = std::hypot(a.x - cx, a.y - cy);
      if (!(r > 1e-9)) return make_error("Arc radius from center metadata is too small");
    } else {
      double d = std::hypot(b.x - a.x, b.y - a.y);
      if (!(d > 1e-9)) return make_error("Arc chord length is too small");
      double s = 2.0 * std::sin(angle * kPi / 180.0 / 2.0);
      if (!(std::fabs(s) > 1e-9)) return make_error("Arc angle too close to zero");
      double big_r = d / s;
      r = std::fabs(big_r);
      double h = std::sqrt(std::max(big_r * big_r - (d / 2.0) * (d / 2.0), 0.0));
      double nx = -(b.y - a.y) / d;
      double ny = (b.x - a.x) / d;
      // E.g. a=(0,0), b=(2,0), angle 90: d=2, s=√2, R=√2, h=1, left normal (0,1), side +1, centre
      // (1,1). At 270, s is again √2, but side -1 gives centre (1,-1) and so the major arc;
      // negative angles mirror these cases.
      double side = (angle > 0.0 && angle <= 180.0) ? 1.0 : (angle > 180.0) ? -1.0 : (angle >= -180.0) ? -1.0 : 1.0;
      cx = (a.x + b.x) / 2.0 + side * h * nx;
      cy = (a.y + b.y) / 2.0 + side * h * ny;
    }
    double a0 = std::atan2(a.y - cy, a.x - cx);
    double a1 = std::atan2(b.y - cy, b.x - cx);
    double phi = a1 - a0;
    if (angle >= 0.0) {
      while (phi <= 0.0) phi += 2.0 * kPi;
    } else {
      while (phi >= 0.0) phi -= 2.0 * kPi;
    }
    // The point halfway along the sweep tells make_arc_edge which of the two arcs through a and b
    // is meant, and in which sense it runs.
    Vec3 middle{cx + r * std::cos(a0 + phi / 2.0), cy + r * std::sin(a0 + phi / 2.0), 0.0};
    auto edge = make_arc_edge(vertices[i - 1], middle, vertices[i]);
    if (!edge) return make_error(edge.error());
    wire.edges.push_back(std::move(*edge));
  }

  if (n >= 1) {
    const GeoPoint& first = points.front();
    const GeoPoint& last = points.back();
    // A last point that repeats the first gets no closing line, and its edge ends at its own
    // vertex, not at the first one. Any other loop closes with a straight line, whatever the first
    // point's angle.
    if (std::fabs(last.x - first.x) > 1e-6 || std::fabs(last.y - first.y) > 1e-6) {
      auto edge = make_line_edge(vertices.back(), vertices.front());
      if (!edge) return make_error(edge.error());
      wire.edges.push_back(std::move(*edge));
    }
  }
  // Reached only with fewer than two points.
  if (wire.edges.empty()) return make_error("Loop did not generate edges");
  return wire;
}

double loop_area(const std::vector<GeoPoint>& points) {
  std::vector<GeoPoint> kept = normalize_points(points);
  if (kept.size() >= 2)
    if (auto wire = build_wire_from_loop(kept)) return std::fabs(area_vector(*wire).z);
  return shoelace_area(points);
}

Wire orient_loop_wire(Wire wire, bool outer) {
  double turning = area_vector(wire).z;
  if ((outer && turning < 0.0) || (!outer && turning > 0.0)) return inverse(wire);
  return wire;
}

}  // namespace corvadel::step_export
