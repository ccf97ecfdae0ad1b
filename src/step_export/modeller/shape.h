#pragma once

// The boundary-representation types of the STEP exporter's own modeller.
// Geometry is kept exact: straight lines, circles, planes and cylinders.

#include <cmath>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace corvadel::step_export {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Vec3&) const = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// The unit vector along `a`; the zero vector stays zero.
inline Vec3 normalized(Vec3 a) {
  double n = length(a);
  return n > 0.0 ? (1.0 / n) * a : Vec3{};
}
bool is_finite(Vec3 a);
// A unit vector at right angles to the unit vector `n`.
Vec3 any_perpendicular(Vec3 n);

// Curves. An edge runs along its curve's own sense from its start to its end.
struct Line {
  Vec3 origin;
  Vec3 direction;  // unit
  bool operator==(const Line&) const = default;
};

// Runs counter-clockwise seen from the tip of `axis`; `ref` points from the
// centre towards the curve's zero parameter.
struct Circle {
  Vec3 centre;
  Vec3 axis;  // unit
  Vec3 ref;   // unit, at right angles to axis
  double radius = 0.0;
  bool operator==(const Circle&) const = default;
};

using Curve = std::variant<Line, Circle>;

// Surfaces; a face's normal is the surface normal unless the face says otherwise.
struct Plane {
  Vec3 origin;
  Vec3 normal;  // unit
  Vec3 ref;     // unit, in the plane
  bool operator==(const Plane&) const = default;
};

// Its normal points away from the axis.
struct Cylinder {
  Vec3 origin;
  Vec3 axis;  // unit
  Vec3 ref;   // unit, at right angles to axis
  double radius = 0.0;
  bool operator==(const Cylinder&) const = default;
};

using Surface = std::variant<Plane, Cylinder>;

// ---- Topology under construction: shared nodes, so identity survives copies.

// Two vertices made from equal points are still two vertices.
class Vertex {
 public:
  const Vec3& point() const { return *node_; }
  bool same(const Vertex& other) const { return node_ == other.node_; }
  const void* identity() const { return node_.get(); }

 private:
  friend Vertex make_vertex(Vec3 point);
  explicit Vertex(std::shared_ptr<const Vec3> node) : node_(std::move(node)) {}
  std::shared_ptr<const Vec3> node_;
};

struct EdgeNode {
  Vertex start;
  Vertex end;
  Curve curve;  // runs from start to end in its own sense
};

// One use of an edge, forwards or reversed.
class Edge {
 public:
  Edge(std::shared_ptr<const EdgeNode> node, bool reversed) : node_(std::move(node)), reversed_(reversed) {}
  const Vertex& front() const { return reversed_ ? node_->end : node_->start; }
  const Vertex& back() const { return reversed_ ? node_->start : node_->end; }
  const Curve& curve() const { return node_->curve; }
  bool reversed() const { return reversed_; }
  Edge inverse() const { return Edge(node_, !reversed_); }
  const EdgeNode& node() const { return *node_; }

 private:
  std::shared_ptr<const EdgeNode> node_;
  bool reversed_;
};

// A chain of edge uses in order.
struct Wire {
  std::vector<Edge> edges;
};

// A planar face: every wire runs with the face's material on its left seen
// from the tip of the plane normal; `outer` is the index of the enclosing wire.
struct Face {
  Plane plane;
  std::vector<Wire> wires;
  std::size_t outer = 0;
};

// ---- A finished solid: one closed shell, every vertex and edge stored once
// and referred to by index. This is also its plain-data form.

struct SolidEdge {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Curve curve;
  bool operator==(const SolidEdge&) const = default;
};

struct EdgeUse {
  std::uint32_t edge = 0;
  bool forward = true;
  bool operator==(const EdgeUse&) const = default;
};

struct SolidLoop {
  std::uint32_t first_use = 0;
  std::uint32_t use_count = 0;
  bool operator==(const SolidLoop&) const = default;
};

// Loops run with the material on their left seen from the face's outward
// normal (the surface normal, reversed when `same_sense` is false); the first
// loop of a face is its outer bound.
struct SolidFace {
  Surface surface;
  bool same_sense = true;
  std::uint32_t first_loop = 0;
  std::uint32_t loop_count = 0;
  bool operator==(const SolidFace&) const = default;
};

struct Solid {
  std::vector<Vec3> vertices;
  std::vector<SolidEdge> edges;
  std::vector<EdgeUse> uses;
  std::vector<SolidLoop> loops;
  std::vector<SolidFace> faces;
  bool operator==(const Solid&) const = default;
};

}  // namespace corvadel::step_export
