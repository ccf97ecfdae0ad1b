#pragma once

// Rigid motions of solids as 4x4 matrices acting on column vectors.

#include <array>

#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

struct Matrix4 {
  std::array<std::array<double, 4>, 4> m{};
  static Matrix4 identity();
};

Matrix4 operator*(const Matrix4& a, const Matrix4& b);  // a after b

Matrix4 translation(Vec3 by);
// Rotation by `degrees` about the axis through the origin along `axis`,
// counter-clockwise seen from the axis tip. Quarter turns come out exact.
Matrix4 rotation_degrees(Vec3 axis, double degrees);

Vec3 apply_to_point(const Matrix4& t, Vec3 p);
Vec3 apply_to_direction(const Matrix4& t, Vec3 d);

// The solid moved by the rigid motion `t`.
Solid transform(const Solid& solid, const Matrix4& t);

}  // namespace corvadel::step_export
