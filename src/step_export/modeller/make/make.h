#pragma once

// Making vertices, edges, wires and planar faces.

#include <vector>

#include "core/result.h"
#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

Vertex make_vertex(Vec3 point);

// A straight edge from `start` to `end`.
Result<Edge> make_line_edge(const Vertex& start, const Vertex& end);

// The circular arc from `start` through the point `through` to `end`.
Result<Edge> make_arc_edge(const Vertex& start, Vec3 through, const Vertex& end);

// The closed wire that `vertex` describes in one full turn about the axis
// through `axis_point` along `axis_direction`, counter-clockwise seen from the
// tip of the direction.
Result<Wire> revolve_full_turn(const Vertex& vertex, Vec3 axis_point, Vec3 axis_direction);

// The same edges in reverse order, each reversed.
Wire inverse(const Wire& wire);

// Half the integral of p x dp along the wire: for a closed planar wire, its
// plane normal scaled by the enclosed area, positive for counter-clockwise.
Vec3 area_vector(const Wire& wire);

// The planar face bounded by all the wires. The enclosing wire (the one of
// largest area) sets the face's side: the face normal is the direction about
// which it runs counter-clockwise. Refused with the texts
//   "This wire is empty.", "This wire is not closed.", "This wire is not simple.",
//   "cannot attach a plane to a wire that is not on one plane."
Result<Face> make_planar_face(const std::vector<Wire>& wires);

// The face seen from the other side: normal reversed, every wire inverted.
Face inverse(const Face& face);

}  // namespace corvadel::step_export
