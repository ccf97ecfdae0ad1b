/*
 * Two out-of-line vector helpers: a finiteness test and a perpendicular finder.
 */
#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

bool is_finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

Vec3 any_perpendicular(Vec3 n) {
  double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // Takes the axis least aligned with n, e.g. x for n=(0,0,1), so the remainder stays far from
  // zero.
  Vec3 a = (ax <= ay && ax <= az) ? Vec3{1, 0, 0} : (ay <= az ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
  return normalized(a - dot(a, n) * n);
}

}  // namespace corvadel::step_export
