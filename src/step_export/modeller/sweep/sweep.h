#pragma once

// Translational sweep: a vertex into an edge, a straight edge into a face, a
// planar face into a solid.

#include "core/result.h"
#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

Result<Edge> sweep(const Vertex& vertex, Vec3 along);
Result<Face> sweep(const Edge& edge, Vec3 along);
Result<Solid> sweep(const Face& face, Vec3 along);

}  // namespace corvadel::step_export
