/*
 * Builds 4x4 matrices for translation and axis-angle rotation, composes them, and applies them to
 * points (the fourth column adds the translation) and to directions (the fourth column is
 * ignored). transform copies a solid and moves each vertex as a point. It rebuilds each edge curve
 * and face surface through Mover, which maps origins and centres as points and axes, refs and
 * normals as directions. Radii are copied unchanged, so a matrix that scales would leave curves
 * and surfaces with the wrong radii.
 */
#include "step_export/modeller/transform/transform.h"

#include <numbers>

namespace corvadel::step_export {

Matrix4 Matrix4::identity() {
  Matrix4 t;
  // The array is value-initialised to zeros, so setting the diagonal is enough.
  for (int i = 0; i < 4; ++i) t.m[i][i] = 1.0;
  return t;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      // Entry (i, j) is row i of a times column j of b, so applying r to a vector applies b first
      // and then a.
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

Matrix4 translation(Vec3 by) {
  Matrix4 t = Matrix4::identity();
  t.m[0][3] = by.x;
  t.m[1][3] = by.y;
  t.m[2][3] = by.z;
  return t;
}

Matrix4 rotation_degrees(Vec3 axis, double degrees) {
  Vec3 k = normalized(axis);
  double c, s;
  // Whole quarter turns take the table path. NaN and infinite angles fail isfinite and fall
  // through to cos and sin.
  double quarters = degrees / 90.0;
  if (std::isfinite(quarters) && quarters == std::nearbyint(quarters)) {
    // Exact values where the angle allows them, so that placed corners stay on round numbers.
    long q = static_cast<long>(std::fmod(quarters, 4.0));
    // fmod keeps the sign of its argument; for example -90 degrees gives quarters = -1, q = -1,
    // then 3, so c = 0 and s = -1.
    if (q < 0) q += 4;
    static constexpr double kCos[4] = {1, 0, -1, 0};
    static constexpr double kSin[4] = {0, 1, 0, -1};
    c = kCos[q];
    s = kSin[q];
  } else {
    double rad = degrees * std::numbers::pi / 180.0;
    c = std::cos(rad);
    s = std::sin(rad);
  }
  // Rodrigues' rotation matrix with v = 1 - c. For axis z at 90 degrees, c = 0 and s = 1, so
  // m[0][1] = -1 and m[1][0] = 1, and (1, 0, 0) maps to (0, 1, 0).
  double v = 1.0 - c;
  Matrix4 t = Matrix4::identity();
  t.m[0][0] = c + k.x * k.x * v;
  t.m[0][1] = k.x * k.y * v - k.z * s;
  t.m[0][2] = k.x * k.z * v + k.y * s;
  t.m[1][0] = k.y * k.x * v + k.z * s;
  t.m[1][1] = c + k.y * k.y * v;
  t.m[1][2] = k.y * k.z * v - k.x * s;
  t.m[2][0] = k.z * k.x * v - k.y * s;
  t.m[2][1] = k.z * k.y * v + k.x * s;
  t.m[2][2] = c + k.z * k.z * v;
  return t;
}

Vec3 apply_to_point(const Matrix4& t, Vec3 p) {
  const auto& m = t.m;
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

// Same as apply_to_point without the translation column, so axes, refs and normals are only
// rotated.
Vec3 apply_to_direction(const Matrix4& t, Vec3 d) {
  const auto& m = t.m;
  return {m[0][0] * d.x + m[0][1] * d.y + m[0][2] * d.z, m[1][0] * d.x + m[1][1] * d.y + m[1][2] * d.z,
          m[2][0] * d.x + m[2][1] * d.y + m[2][2] * d.z};
}

namespace {

struct Mover {
  const Matrix4& t;
  Curve operator()(const Line& l) const {
    return Line{apply_to_point(t, l.origin), apply_to_direction(t, l.direction)};
  }
  Curve operator()(const Circle& c) const {
    return Circle{apply_to_point(t, c.centre), apply_to_direction(t, c.axis), apply_to_direction(t, c.ref), c.radius};
  }
  Surface operator()(const Plane& p) const {
    return Plane{apply_to_point(t, p.origin), apply_to_direction(t, p.normal), apply_to_direction(t, p.ref)};
  }
  Surface operator()(const Cylinder& c) const {
    return Cylinder{apply_to_point(t, c.origin), apply_to_direction(t, c.axis), apply_to_direction(t, c.ref), c.radius};
  }
};

}  // namespace

Solid transform(const Solid& solid, const Matrix4& t) {
  Solid out = solid;
  Mover mover{t};
  for (Vec3& p : out.vertices) p = apply_to_point(t, p);
  for (SolidEdge& e : out.edges) e.curve = std::visit(mover, e.curve);
  // The overloads of Mover pick the alternative held by each variant, so lines stay lines and
  // planes stay planes.
  for (SolidFace& f : out.faces) f.surface = std::visit(mover, f.surface);
  return out;
}

}  // namespace corvadel::step_export
