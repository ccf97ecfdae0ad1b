#include "step_export/modeller/sweep/sweep.h"

#include "step_export/modeller/make/make.h"

namespace corvadel::step_export {

namespace {

// The use's curve turned so that it runs from the use's front to its back.
Curve curve_along_use(const Edge& e) {
  if (!e.reversed()) return e.curve();
  if (const auto* line = std::get_if<Line>(&e.curve())) return Line{e.front().point(), -line->direction};
  const auto& c = std::get<Circle>(e.curve());
  return Circle{c.centre, -c.axis, c.ref, c.radius};
}

Curve moved(const Curve& curve, Vec3 by) {
  if (const auto* line = std::get_if<Line>(&curve)) return Line{line->origin + by, line->direction};
  const auto& c = std::get<Circle>(curve);
  return Circle{c.centre + by, c.axis, c.ref, c.radius};
}

}  // namespace

Result<Edge> sweep(const Vertex& vertex, Vec3 along) {
  if (!(length(along) > 0.0) || !is_finite(along)) return make_error("cannot sweep along a vector of no length.");
  return make_line_edge(vertex, make_vertex(vertex.point() + along));
}

Result<Face> sweep(const Edge& edge, Vec3 along) {
  if (!std::holds_alternative<Line>(edge.curve())) return make_error("only a straight edge sweeps into a planar face.");
  if (!(length(along) > 0.0) || !is_finite(along)) return make_error("cannot sweep along a vector of no length.");
  const Vertex& a = edge.front();
  const Vertex& b = edge.back();
  Vertex b2 = make_vertex(b.point() + along);
  Vertex a2 = make_vertex(a.point() + along);
  auto up = make_line_edge(b, b2);
  auto across = make_line_edge(b2, a2);
  auto down = make_line_edge(a2, a);
  if (!up) return make_error(up.error());
  if (!across) return make_error(across.error());
  if (!down) return make_error(down.error());
  return make_planar_face({Wire{{edge, *up, *across, *down}}});
}

Result<Solid> sweep(const Face& given, Vec3 along) {
  double reach = dot(along, given.plane.normal);
  if (!(std::fabs(reach) > 1e-12 * length(along)) || !is_finite(along))
    return make_error("cannot sweep a face along a vector in its plane.");
  // Sweep so that the face's normal points along the sweep; the start face
  // then faces backwards and the end face forwards.
  Face face = reach > 0.0 ? given : inverse(given);
  Vec3 dir = normalized(along);

  std::size_t n = 0;
  for (const Wire& w : face.wires) n += w.edges.size();
  const auto N = static_cast<std::uint32_t>(n);

  Solid s;
  s.vertices.resize(2 * n);
  s.edges.resize(3 * n);
  s.faces.reserve(n + 2);
  s.loops.reserve(n + 2 * face.wires.size());
  s.uses.reserve(6 * n);

  // Vertex i is the front of use i: bottom i, top N + i; edges: bottom i,
  // top N + i, upright 2N + i from bottom vertex i to top vertex i.
  std::vector<std::uint32_t> next(n);
  std::vector<std::uint32_t> wire_first;
  std::uint32_t k = 0;
  for (const Wire& w : face.wires) {
    wire_first.push_back(k);
    const auto m = static_cast<std::uint32_t>(w.edges.size());
    for (std::uint32_t j = 0; j < m; ++j) {
      const Edge& e = w.edges[j];
      std::uint32_t i = k + j;
      next[i] = k + (j + 1) % m;
      Vec3 p = e.front().point();
      s.vertices[i] = p;
      s.vertices[N + i] = p + along;
      Curve c = curve_along_use(e);
      if (const auto* circle = std::get_if<Circle>(&c)) {
        if (!(length(cross(circle->axis, dir)) <= 1e-9))
          return make_error("cannot sweep an arc along a vector oblique to its axis.");
      }
      s.edges[2 * N + i] = SolidEdge{i, N + i, Line{p, dir}};
      s.edges[N + i] = SolidEdge{N + i, N + next[i], moved(c, along)};
      s.edges[i] = SolidEdge{i, next[i], c};
    }
    k += m;
  }

  auto add_face = [&](Surface surface, bool same_sense) {
    s.faces.push_back(SolidFace{surface, same_sense, static_cast<std::uint32_t>(s.loops.size()), 0});
  };
  auto add_loop = [&](std::initializer_list<EdgeUse> uses) {
    s.loops.push_back(SolidLoop{static_cast<std::uint32_t>(s.uses.size()), static_cast<std::uint32_t>(uses.size())});
    s.uses.insert(s.uses.end(), uses);
    s.faces.back().loop_count++;
  };
  // The outer wire's loop goes first in each cap.
  std::vector<std::size_t> wire_order{face.outer};
  for (std::size_t w = 0; w < face.wires.size(); ++w)
    if (w != face.outer) wire_order.push_back(w);
  auto add_cap_loop = [&](std::size_t w, bool top) {
    const auto first = wire_first[w];
    const auto m = static_cast<std::uint32_t>(face.wires[w].edges.size());
    s.loops.push_back(SolidLoop{static_cast<std::uint32_t>(s.uses.size()), m});
    for (std::uint32_t j = 0; j < m; ++j) {
      if (top)
        s.uses.push_back(EdgeUse{N + first + j, true});
      else
        s.uses.push_back(EdgeUse{first + (m - 1 - j), false});
    }
    s.faces.back().loop_count++;
  };

  add_face(face.plane, false);
  for (std::size_t w : wire_order) add_cap_loop(w, false);
  add_face(Plane{face.plane.origin + along, face.plane.normal, face.plane.ref}, true);
  for (std::size_t w : wire_order) add_cap_loop(w, true);

  for (std::uint32_t i = 0; i < N; ++i) {
    const Curve& c = s.edges[i].curve;
    if (const auto* line = std::get_if<Line>(&c)) {
      Vec3 outward = normalized(cross(line->direction, along));
      add_face(Plane{s.vertices[i], outward, line->direction}, true);
    } else {
      const auto& circle = std::get<Circle>(c);
      // Outward is the edge's direction crossed with the sweep: away from the
      // axis when the arc runs counter-clockwise about the sweep direction.
      add_face(Cylinder{circle.centre, dir, circle.ref, circle.radius}, dot(circle.axis, dir) > 0.0);
    }
    add_loop({EdgeUse{i, true}, EdgeUse{2 * N + next[i], true}, EdgeUse{N + i, false}, EdgeUse{2 * N + i, false}});
  }
  return s;
}

}  // namespace corvadel::step_export
