/*
 * Builds the modeller's topology: vertices as shared points, line and arc edges on shared nodes,
 * wires and planar faces. Edges meet only where they share a vertex object, not merely a position.
 * make_planar_face therefore checks closure and simplicity by identity, then drops zero-length
 * lines, takes the wire of largest area as the outer one and fits the plane to it. Area vectors
 * add half p x dp per edge, arcs exactly through their sweep, and give both the face normal and
 * the callers' winding tests.
 */
#include "step_export/modeller/make/make.h"

#include <algorithm>
#include <numbers>

namespace corvadel::step_export {

namespace {

// Straight edges shorter than this join their two vertices into one.
constexpr double kShortestEdge = 1e-9;

Result<Edge> edge_of(const Vertex& start, const Vertex& end, Curve curve) {
  return Edge(std::make_shared<const EdgeNode>(EdgeNode{start, end, curve}), false);
}

// The turn of an arc edge from its start to its end in the circle's sense, in (0, 2 pi].
double arc_sweep(const EdgeNode& node, const Circle& c) {
  // One vertex at both ends means a full circle, as revolve_full_turn builds. Two distinct
  // vertices at one point also get 2 pi, since atan2 then returns 0.
  if (node.start.same(node.end)) return 2.0 * std::numbers::pi;
  Vec3 u = node.start.point() - c.centre;
  Vec3 v = node.end.point() - c.centre;
  double phi = std::atan2(dot(cross(u, v), c.axis), dot(u, v));
  if (phi <= 0.0) phi += 2.0 * std::numbers::pi;
  return phi;
}

Vec3 edge_area_vector(const Edge& e) {
  const EdgeNode& node = e.node();
  Vec3 a = node.start.point();
  Vec3 b = node.end.point();
  Vec3 part;
  if (const auto* c = std::get_if<Circle>(&node.curve)) {
    double phi = arc_sweep(node, *c);
    // With p = centre + q, half the integral of p x dp splits into a chord term centre x (b - a) /
    // 2 and a sector term r² phi / 2 along the axis; a full unit circle gives pi along the axis.
    part = 0.5 * cross(c->centre, b - a) + (0.5 * c->radius * c->radius * phi) * c->axis;
  } else {
    part = 0.5 * cross(a, b);
  }
  return e.reversed() ? -part : part;
}

bool is_short_line(const Edge& e) {
  return std::holds_alternative<Line>(e.curve()) && length(e.back().point() - e.front().point()) <= kShortestEdge;
}

// The same use, ending at `v` instead.
Edge with_back(const Edge& e, const Vertex& v) {
  const EdgeNode& n = e.node();
  // Only the use's end moves, which for a reversed use is the node's start. The curve stays, and
  // the new node is not shared with the old edge.
  EdgeNode moved = e.reversed() ? EdgeNode{v, n.end, n.curve} : EdgeNode{n.start, v, n.curve};
  return Edge(std::make_shared<const EdgeNode>(std::move(moved)), e.reversed());
}

// Drops straight edges of no length, so that no face of a swept solid is a
// sliver without area; the neighbouring edges meet at the surviving vertex.
Wire without_short_lines(const Wire& wire) {
  std::vector<Edge> kept;
  kept.reserve(wire.edges.size());
  for (const Edge& e : wire.edges)
    if (!is_short_line(e)) kept.push_back(e);
  // When nothing is dropped the wire is returned unchanged; when every edge is dropped an empty
  // wire comes back, which make_planar_face refuses.
  if (kept.size() == wire.edges.size() || kept.empty()) return kept.empty() ? Wire{} : wire;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Vertex& next_front = kept[(i + 1) % kept.size()].front();
    // E.g. A(v0 to v1), short S(v1 to v2), B(v2 to v0) leaves A stretched to run v0 to v2,
    // followed by B.
    if (!kept[i].back().same(next_front)) kept[i] = with_back(kept[i], next_front);
  }
  return Wire{std::move(kept)};
}

double largest_coordinate(const std::vector<Wire>& wires) {
  double m = 0.0;
  for (const Wire& w : wires)
    for (const Edge& e : w.edges) {
      Vec3 p = e.front().point();
      m = std::max({m, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
  return m;
}

}  // namespace

Vertex make_vertex(Vec3 point) { return Vertex(std::make_shared<const Vec3>(point)); }

Result<Edge> make_line_edge(const Vertex& start, const Vertex& end) {
  if (start.same(end)) return make_error("A line edge needs two distinct vertices.");
  Vec3 d = normalized(end.point() - start.point());
  if (d == Vec3{}) d = Vec3{1, 0, 0};  // no length: any direction serves
  return edge_of(start, end, Line{start.point(), d});
}

Result<Edge> make_arc_edge(const Vertex& start, Vec3 through, const Vertex& end) {
  Vec3 s = start.point();
  Vec3 e = end.point();
  Vec3 u = through - s;
  Vec3 v = e - s;
  Vec3 w = cross(u, v);
  double ww = dot(w, w);
  // Equivalent to the sine of the angle between u and v exceeding 1e-12, whatever the scale. A
  // zero u or v fails it, so an arc cannot end where it starts; NaN fails it too.
  if (!(ww > 1e-24 * dot(u, u) * dot(v, v)) || !std::isfinite(ww))
    return make_error("The three points of an arc lie on one line.");
  // Circumcentre of the three points: s=(1,0,0), through=(0,1,0), e=(-1,0,0) give w=(0,0,2), the
  // centre at the origin and axis +z.
  Vec3 centre = s + (1.0 / (2.0 * ww)) * cross(dot(u, u) * v - dot(v, v) * u, w);
  // Running start -> through -> end is counter-clockwise about this axis.
  Vec3 axis = normalized(cross(through - s, e - through));
  double radius = length(s - centre);
  Vec3 ref = normalized(s - centre);
  if (!is_finite(centre) || !is_finite(axis) || !std::isfinite(radius))
    return make_error("The three points of an arc lie on one line.");
  return edge_of(start, end, Circle{centre, axis, ref, radius});
}

Result<Wire> revolve_full_turn(const Vertex& vertex, Vec3 axis_point, Vec3 axis_direction) {
  Vec3 d = normalized(axis_direction);
  if (d == Vec3{} || !is_finite(d)) return make_error("The axis of a revolution needs a direction.");
  Vec3 p = vertex.point();
  // The foot of the perpendicular from the vertex to the axis, so the circle lies in the plane
  // through the vertex at right angles to the axis.
  Vec3 centre = axis_point + dot(p - axis_point, d) * d;
  double radius = length(p - centre);
  if (!(radius > 0.0) || !std::isfinite(radius)) return make_error("A vertex on the axis describes no circle.");
  auto node = std::make_shared<const EdgeNode>(
      EdgeNode{vertex, vertex, Circle{centre, d, (1.0 / radius) * (p - centre), radius}});
  return Wire{{Edge(std::move(node), false)}};
}

Wire inverse(const Wire& wire) {
  Wire out;
  out.edges.reserve(wire.edges.size());
  for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) out.edges.push_back(it->inverse());
  return out;
}

Vec3 area_vector(const Wire& wire) {
  Vec3 sum;
  for (const Edge& e : wire.edges) sum = sum + edge_area_vector(e);
  return sum;
}

Result<Face> make_planar_face(const std::vector<Wire>& wires) {
  if (wires.empty()) return make_error("This wire is empty.");
  std::size_t vertex_count = 0;
  for (const Wire& w : wires) {
    if (w.edges.empty()) return make_error("This wire is empty.");
    for (std::size_t i = 0; i < w.edges.size(); ++i)
      if (!w.edges[i].back().same(w.edges[(i + 1) % w.edges.size()].front()))
        return make_error("This wire is not closed.");
    vertex_count += w.edges.size();
  }
  // In a closed wire every vertex is the front of one edge; each may appear once in the whole face.
  std::vector<const void*> fronts;
  fronts.reserve(vertex_count);
  for (const Wire& w : wires)
    for (const Edge& e : w.edges) fronts.push_back(e.front().identity());
  std::sort(fronts.begin(), fronts.end());
  // After sorting, any vertex that starts two edges, whether in one wire or across wires, sits
  // next to itself.
  if (std::adjacent_find(fronts.begin(), fronts.end()) != fronts.end()) return make_error("This wire is not simple.");

  Face face;
  face.wires.reserve(wires.size());
  for (const Wire& w : wires) {
    Wire cleaned = without_short_lines(w);
    if (cleaned.edges.empty()) return make_error("This wire is empty.");
    face.wires.push_back(std::move(cleaned));
  }

  const char* kNotPlanar = "cannot attach a plane to a wire that is not on one plane.";
  double best = 0.0;
  Vec3 best_area;
  for (std::size_t i = 0; i < face.wires.size(); ++i) {
    Vec3 a = area_vector(face.wires[i]);
    double n = length(a);
    if (!std::isfinite(n)) return make_error(kNotPlanar);
    // The comparison is strict, so among equally large wires the first stays outer.
    if (n > best) {
      best = n;
      best_area = a;
      face.outer = i;
    }
  }
  if (!(best > 0.0)) return make_error(kNotPlanar);
  Vec3 normal = normalized(best_area);
  Vec3 origin = face.wires[face.outer].edges.front().front().point();
  // Grows with the model's size: coordinates up to 1000 allow 1.01e-7.
  double tolerance = 1e-7 + 1e-12 * largest_coordinate(face.wires);
  for (const Wire& w : face.wires)
    for (const Edge& e : w.edges) {
      if (!(std::fabs(dot(e.front().point() - origin, normal)) <= tolerance)) return make_error(kNotPlanar);
      if (const auto* c = std::get_if<Circle>(&e.curve())) {
        // An axis may point either way along the normal; only its line must match.
        if (!(length(cross(c->axis, normal)) <= 1e-9)) return make_error(kNotPlanar);
        if (!(std::fabs(dot(c->centre - origin, normal)) <= tolerance)) return make_error(kNotPlanar);
      }
    }
  face.plane = Plane{origin, normal, any_perpendicular(normal)};
  return face;
}

Face inverse(const Face& face) {
  Face out;
  out.plane = Plane{face.plane.origin, -face.plane.normal, face.plane.ref};
  out.outer = face.outer;
  out.wires.reserve(face.wires.size());
  for (const Wire& w : face.wires) out.wires.push_back(inverse(w));
  return out;
}

}  // namespace corvadel::step_export
