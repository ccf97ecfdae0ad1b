#pragma once

// Outline loops (board and footprint) turned into wires.

#include <string>
#include <vector>

#include "core/result.h"
#include "step_export/modeller/shape.h"
#include "step_export/payload.h"

namespace corvadel::step_export {

// The points without a last one that repeats the first (within 1e-6 in x and y).
std::vector<GeoPoint> normalize_points(std::vector<GeoPoint> points);

// Half the absolute shoelace sum over the points in order (arcs not
// considered); below three points the area is 0.
double shoelace_area(const std::vector<GeoPoint>& points);

// The area the loop encloses, its arcs and circles included; a loop whose wire
// cannot be built counts by its shoelace area.
double loop_area(const std::vector<GeoPoint>& points);

// The closed wire of a loop of at least two points, in the plane z = 0. Fails
// with "Circle radius is too small", "Arc radius from center metadata is too
// small", "Arc chord length is too small", "Arc angle too close to zero",
// "Loop did not generate edges", or a refusal of the modeller.
Result<Wire> build_wire_from_loop(const std::vector<GeoPoint>& points);

// Turns the wire counter-clockwise (seen from +z) for the outer loop and
// clockwise for any other. The turning sense is that of the wire itself, arcs
// included; a wire that encloses no area stays as built.
Wire orient_loop_wire(Wire wire, bool outer);

}  // namespace corvadel::step_export
