// The modeller and the board and component solids, called directly.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "step_export/board_solid.h"
#include "step_export/component_solids.h"
#include "step_export/loop_wire.h"
#include "step_export/modeller/make/make.h"
#include "step_export/modeller/serialize/plain_json.h"
#include "step_export/modeller/sweep/sweep.h"
#include "step_export/modeller/transform/transform.h"

namespace corvadel::step_export {
namespace {

constexpr double kPi = std::numbers::pi;

// Builds a footprint point from x, y and an optional angle, with the last three members left
// empty. The tests below show that an angle on a point bends the edge that arrives at that point.
// A later point given with 360 closes a circle.
GeoPoint p(double x, double y, std::optional<double> angle = {}) { return GeoPoint{x, y, angle, {}, {}, {}}; }
// Builds a board outline point; every point of one loop carries the same id, and the outline
// choice tests below rely on that id.
BoardOutlinePoint bp(double x, double y, std::int64_t id = 0, std::optional<double> angle = {}) {
  return BoardOutlinePoint{x, y, id, angle, {}, {}, {}};
}
std::vector<BoardOutlinePoint> board_rect(double x0, double y0, double x1, double y1, std::int64_t id,
                                          bool cw = false) {
  // Same corners visited the other way round, so the signed area comes out negative.
  if (cw) return {bp(x0, y0, id), bp(x0, y1, id), bp(x1, y1, id), bp(x1, y0, id)};
  // Corners in counter-clockwise order: (x0,y0), (x1,y0), (x1,y1), (x0,y1).
  return {bp(x0, y0, id), bp(x1, y0, id), bp(x1, y1, id), bp(x0, y1, id)};
}

// A closed shell: every loop is a chain of its edges, and every edge is used
// exactly once in each direction.
::testing::AssertionResult closed_shell(const Solid& s) {
  // Counts, per edge index, how many loop uses run along the edge and how many run against it.
  std::vector<int> forward(s.edges.size()), backward(s.edges.size());
  for (const SolidFace& f : s.faces)
    for (std::uint32_t l = f.first_loop; l < f.first_loop + f.loop_count; ++l) {
      const SolidLoop& loop = s.loops[l];
      for (std::uint32_t k = 0; k < loop.use_count; ++k) {
        const EdgeUse& u = s.uses[loop.first_use + k];
        const EdgeUse& next = s.uses[loop.first_use + (k + 1) % loop.use_count];
        const SolidEdge& e = s.edges[u.edge];
        const SolidEdge& n = s.edges[next.edge];
        // The vertex where this use ends (the edge's end if forward, its start if reversed) must
        // be where the next use begins; the modulo wraps the last use back to the first.
        if ((u.forward ? e.end : e.start) != (next.forward ? n.start : n.end))
          return ::testing::AssertionFailure() << "loop " << l << " breaks after use " << k;
        (u.forward ? forward : backward)[u.edge]++;
      }
    }
  // Each edge must be used once forwards and once backwards, so that exactly two faces share it
  // with opposite senses; any gap or doubled face shows up as a count other than 1+1.
  for (std::size_t e = 0; e < s.edges.size(); ++e)
    if (forward[e] != 1 || backward[e] != 1)
      return ::testing::AssertionFailure() << "edge " << e << " used " << forward[e] << "+" << backward[e] << " times";
  return ::testing::AssertionSuccess();
}

struct Extent {
  Vec3 min, max;
};
// Axis-aligned bounds over the solid's vertices; front() needs at least one vertex, which every
// solid built in these tests has.
Extent extent(const Solid& s) {
  Extent e{s.vertices.front(), s.vertices.front()};
  for (Vec3 v : s.vertices) {
    e.min = {std::min(e.min.x, v.x), std::min(e.min.y, v.y), std::min(e.min.z, v.z)};
    e.max = {std::max(e.max.x, v.x), std::max(e.max.y, v.y), std::max(e.max.z, v.z)};
  }
  return e;
}

void expect_near(Vec3 got, Vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
  EXPECT_NEAR(got.z, want.z, 1e-9) << what;
}

// Each Cylinder face adds true, that is 1, to the count.
std::size_t count_cylinders(const Solid& s) {
  std::size_t n = 0;
  for (const SolidFace& f : s.faces) n += std::holds_alternative<Cylinder>(f.surface);
  return n;
}

// ---- Modeller

TEST(StepModeller, PlanarFaceRefusals) {
  // d is lifted to z = 1, so the wire ab, bc, cd, da cannot lie on one plane; e and f give a
  // second triangle that reuses vertex a.
  Vertex a = make_vertex({0, 0, 0}), b = make_vertex({4, 0, 0}), c = make_vertex({4, 3, 0}), d = make_vertex({0, 3, 1});
  Edge ab = *make_line_edge(a, b), bc = *make_line_edge(b, c), ca = *make_line_edge(c, a);
  Edge cd = *make_line_edge(c, d), da = *make_line_edge(d, a);
  Vertex e = make_vertex({2, 1, 0}), f = make_vertex({3, 1, 0});
  struct Case {
    const char* what;
    std::vector<Wire> wires;
    const char* error;
  } cases[] = {
      {"no edge", {Wire{}}, "This wire is empty."},
      {"open chain", {Wire{{ab, bc}}}, "This wire is not closed."},
      {"a vertex twice", {Wire{{ab, bc, ca, ab, bc, ca}}}, "This wire is not simple."},
      {"a vertex in two wires",
       {Wire{{ab, bc, ca}}, Wire{{*make_line_edge(a, e), *make_line_edge(e, f), *make_line_edge(f, a)}}},
       "This wire is not simple."},
      {"off the plane", {Wire{{ab, bc, cd, da}}}, "cannot attach a plane to a wire that is not on one plane."},
      {"no area", {Wire{{ab, *make_line_edge(b, make_vertex({0, 0, 0}))}}}, "This wire is not closed."},
  };
  // Every case must be refused, and with exactly the listed text, not just with some error.
  for (const Case& k : cases) {
    auto face = make_planar_face(k.wires);
    ASSERT_FALSE(face) << k.what;
    EXPECT_EQ(face.error(), k.error) << k.what;
  }
  // The triangle (0,0) → (4,0) → (4,3) turns counter-clockwise seen from +z, so its normal is +z;
  // the inverse wire runs the other way and gets −z.
  auto flat = make_planar_face({Wire{{ab, bc, ca}}});
  ASSERT_TRUE(flat);
  expect_near(flat->plane.normal, {0, 0, 1}, "counter-clockwise wire faces +z");
  auto turned = make_planar_face({inverse(Wire{{ab, bc, ca}})});
  ASSERT_TRUE(turned);
  expect_near(turned->plane.normal, {0, 0, -1}, "clockwise wire faces -z");
}

TEST(StepModeller, ArcsAndCirclesRefuseDegeneratePoints) {
  Vertex a = make_vertex({0, 0, 0}), b = make_vertex({2, 0, 0});
  // (0,0), (1,0) and (2,0) are collinear; in the next check the arc starts and ends at the same
  // spot, so its three points also lie on one line.
  EXPECT_EQ(make_arc_edge(a, {1, 0, 0}, b).error(), "The three points of an arc lie on one line.");
  EXPECT_EQ(make_arc_edge(a, {1, 1, 0}, make_vertex({0, 0, 0})).error(), "The three points of an arc lie on one line.");
  EXPECT_EQ(make_line_edge(a, a).error(), "A line edge needs two distinct vertices.");
  // The vertex sits on the centre itself, so the revolved circle would have radius zero and is
  // refused.
  EXPECT_FALSE(revolve_full_turn(a, {0, 0, 0}, {0, 0, 1}));
  // An arc from (0,0) through (1,−1) to (2,0) has centre (1,0) and radius 1, and it turns
  // counter-clockwise, hence axis +z.
  auto arc = make_arc_edge(a, {1, -1, 0}, b);
  ASSERT_TRUE(arc);
  const auto& c = std::get<Circle>(arc->curve());
  expect_near(c.centre, {1, 0, 0}, "centre");
  expect_near(c.axis, {0, 0, 1}, "runs counter-clockwise below the chord");
}

TEST(StepModeller, SweptFacesCloseAndHolesBecomeCylinders) {
  // The 180 on (10,6) turns the right side, from (10,0) to (10,6), into a half circle around
  // (10,3) with radius 3.
  auto outer = build_wire_from_loop({p(0, 0), p(10, 0), p(10, 6, 180), p(0, 6)});
  // A full circle of radius 1 around (2,3), made by turning the vertex at (3,3).
  auto hole = revolve_full_turn(make_vertex({3, 3, 0}), {2, 3, 0}, {0, 0, 1});
  ASSERT_TRUE(outer && hole);
  // The hole is inverted so that it runs against the outer wire, as an inner boundary of the face.
  auto face = make_planar_face({*outer, inverse(*hole)});
  ASSERT_TRUE(face);
  auto solid = sweep(*face, {0, 0, 2});
  ASSERT_TRUE(solid);
  EXPECT_TRUE(closed_shell(*solid));
  // Two caps, four side faces for the outer wire (three lines and the half circle), and one for
  // the hole.
  EXPECT_EQ(solid->faces.size(), 2u + 4u + 1u);
  EXPECT_EQ(count_cylinders(*solid), 2u);  // the half-round side and the hole

  // Sweeping against the face's normal gives the same closed solid, mirrored in height.
  auto down = sweep(*face, {0, 0, -2});
  ASSERT_TRUE(down);
  EXPECT_TRUE(closed_shell(*down));
  EXPECT_NEAR(extent(*down).min.z, -2, 1e-12);
  EXPECT_EQ(sweep(*face, {1, 0, 0}).error(), "cannot sweep a face along a vector in its plane.");
}

TEST(StepModeller, VertexEdgeFaceSweepsMakeABox) {
  // The vertex swept along +x gives an edge from (−1,−2) to (1,−2); sweeping that along +y gives a
  // face whose normal is x × y = +z.
  auto edge = sweep(make_vertex({-1, -2, 0}), {2, 0, 0});
  ASSERT_TRUE(edge);
  auto face = sweep(*edge, {0, 4, 0});
  ASSERT_TRUE(face);
  expect_near(face->plane.normal, {0, 0, 1}, "face normal");
  auto solid = sweep(*face, {0, 0, 3});
  ASSERT_TRUE(solid);
  EXPECT_TRUE(closed_shell(*solid));
  EXPECT_EQ(solid->faces.size(), 6u);
  expect_near(extent(*solid).min, {-1, -2, 0}, "min");
  expect_near(extent(*solid).max, {1, 2, 3}, "max");
}

TEST(StepModeller, StraightEdgesOfNoLengthAreDropped) {
  // The loop visits (4, 0) twice in a row.
  auto wire = build_wire_from_loop({p(0, 0), p(4, 0), p(4, 0), p(4, 3)});
  ASSERT_TRUE(wire);
  // The wire still holds the zero-length edge: four points give four edges.
  EXPECT_EQ(wire->edges.size(), 4u);
  auto face = make_planar_face({*wire});
  ASSERT_TRUE(face);
  // The face drops that edge, so the swept solid has two caps and three sides.
  EXPECT_EQ(face->wires.front().edges.size(), 3u);
  auto solid = sweep(*face, {0, 0, 1});
  ASSERT_TRUE(solid);
  EXPECT_TRUE(closed_shell(*solid));
  EXPECT_EQ(solid->faces.size(), 5u);
}

TEST(StepModeller, RigidMotions) {
  Matrix4 flip = rotation_degrees({1, 0, 0}, 180);
  // A half turn about x keeps x and negates y and z.
  EXPECT_EQ(apply_to_point(flip, {1, 2, 3}), (Vec3{1, -2, -3}));
  EXPECT_EQ(apply_to_point(rotation_degrees({0, 0, 1}, 90), {1, 2, 3}), (Vec3{-2, 1, 3}));
  // Turning by −270 degrees is the same as +90: (1,0,0) goes to (0,1,0).
  EXPECT_EQ(apply_to_point(rotation_degrees({0, 0, 1}, -270), {1, 0, 0}), (Vec3{0, 1, 0}));
  Vec3 turned = apply_to_point(rotation_degrees({0, 0, 1}, 30), {1, 0, 0});
  EXPECT_NEAR(turned.x, std::cos(kPi / 6), 1e-15);
  EXPECT_NEAR(turned.y, 0.5, 1e-15);
  // The rotation on the right is applied first: (1,0,0) turns to (0,1,0) and is then moved by
  // (5,6,7) to (5,7,7). A direction ignores the translation.
  Matrix4 place = translation({5, 6, 7}) * rotation_degrees({0, 0, 1}, 90);
  EXPECT_EQ(apply_to_point(place, {1, 0, 0}), (Vec3{5, 7, 7}));
  EXPECT_EQ(apply_to_direction(place, {1, 0, 0}), (Vec3{0, 1, 0}));
}

TEST(StepModeller, PlainDataReadsBackEqual) {
  // The outline is a 30 × 20 rectangle with id 0; loop 1 is a circle around (10,10) with radius 2;
  // there is one drilled hole of diameter 1.3 at (20,10); the board is 1.6 thick.
  PcbBoard board{{board_rect(0, 0, 30, 20, 0), {bp(10, 10, 1), bp(12, 10, 1, 360.0)}}, {{20, 10, 1.3}}, 1.6};
  auto plate = build_board_solid(board);
  ASSERT_TRUE(plate);
  PartDefinition part{{}, {}, 1.25, std::vector<std::vector<GeoPoint>>{{p(-1, -1), p(1, -1), p(1, 1, 90.0), p(-1, 1)}}};
  // A part on the bottom, turned by 33 degrees, whose footprint has a quarter arc; this gives
  // faces and edges that are not axis-aligned.
  Solid placed = build_component_solid({"P", 3.3, 4.4, 33.0, "BOTTOM"}, part, 1.6);
  for (const Solid* s : {&*plate, &placed}) {
    std::string text;
    ASSERT_TRUE(write_plain_json(plain_data_form(*s), text));
    auto back = read_plain_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == *s);
  }
}

// Every number of the solid by its bits, so that a sign of zero counts.
std::vector<std::uint64_t> number_bits(const Solid& s) {
  // Values are taken in a fixed order: vertices, then each edge's curve, then each face's surface.
  // Topology indices are left out, so only the numbers are compared bit by bit.
  std::vector<std::uint64_t> out;
  auto put = [&](double v) { out.push_back(std::bit_cast<std::uint64_t>(v)); };
  auto vec = [&](Vec3 v) { put(v.x), put(v.y), put(v.z); };
  for (Vec3 v : s.vertices) vec(v);
  for (const SolidEdge& e : s.edges) {
    if (const auto* l = std::get_if<Line>(&e.curve))
      vec(l->origin), vec(l->direction);
    else
      vec(std::get<Circle>(e.curve).centre), vec(std::get<Circle>(e.curve).axis), vec(std::get<Circle>(e.curve).ref),
          put(std::get<Circle>(e.curve).radius);
  }
  for (const SolidFace& f : s.faces) {
    if (const auto* p = std::get_if<Plane>(&f.surface))
      vec(p->origin), vec(p->normal), vec(p->ref);
    else
      vec(std::get<Cylinder>(f.surface).origin), vec(std::get<Cylinder>(f.surface).axis),
          vec(std::get<Cylinder>(f.surface).ref), put(std::get<Cylinder>(f.surface).radius);
  }
  return out;
}

TEST(StepModeller, PlainDataPassGivesWhatTheJsonReadsBack) {
  PcbBoard board{{board_rect(0, 0, 30, 20, 0), {bp(10, 10, 1), bp(12, 10, 1, 360.0)}}, {{20, 10, 1.3}}, 1.6};
  auto plate = build_board_solid(board);
  ASSERT_TRUE(plate);
  PartDefinition part{{}, {}, 1.25, std::vector<std::vector<GeoPoint>>{{p(-1, -1), p(1, -1), p(1, 1, 90.0), p(-1, 1)}}};
  Solid placed = build_component_solid({"P", 3.3, 4.4, 33.0, "BOTTOM"}, part, 1.6);
  // Copies with a negative zero in a vertex and in a plane normal; == treats −0.0 as equal to 0.0,
  // so only the bit comparison can catch a dropped sign.
  Solid signed_zero = placed;
  signed_zero.vertices[0].x = -0.0;
  std::get<Plane>(signed_zero.faces[0].surface).normal.y = -0.0;
  for (const Solid* s : {&*plate, &placed, &signed_zero}) {
    std::string text;
    ASSERT_TRUE(write_plain_json(plain_data_form(*s), text));
    auto back = read_plain_json(text);
    ASSERT_TRUE(back) << back.error();
    Solid passed = plain_data_form(*s);
    // An empty result means success; the pass changes the solid in place, and the result must
    // match the JSON round trip exactly, bit for bit.
    EXPECT_FALSE(pass_plain_data(passed));
    EXPECT_TRUE(passed == *back);
    EXPECT_EQ(number_bits(passed), number_bits(*back));
  }

  Solid not_finite = placed;
  // An infinite coordinate is caught on the writing side and reported with the writer's own
  // message.
  std::get<Plane>(not_finite.faces[1].surface).origin.z = INFINITY;
  auto failed = pass_plain_data(not_finite);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->writing);
  EXPECT_EQ(failed->message, "a coordinate is not a finite number");
  Solid stray = placed;
  // An edge index one past the end can still be written, but it fails on reading; the pass must
  // give the same message the reader gives for that text.
  stray.uses.back().edge = static_cast<std::uint32_t>(stray.edges.size());
  failed = pass_plain_data(stray);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->writing);
  std::string text;
  ASSERT_TRUE(write_plain_json(stray, text));
  EXPECT_EQ(failed->message, read_plain_json(text).error());
}

TEST(StepModeller, PlainDataRefusesWhatItCannotHold) {
  Solid s = *build_board_solid({{board_rect(0, 0, 3, 2, 0)}, {}, 1});
  s.vertices[0].x = std::nan("");
  std::string text;
  EXPECT_EQ(write_plain_json(s, text).error(), "a coordinate is not a finite number");

  // Each text breaks the plain form in one way: no text at all, not an object, a member missing or
  // added, a count of numbers that does not fit, or a fraction where an index belongs.
  const char* bad[] = {
      "",
      "[]",
      R"({"vertices":[0,0,0],"edges":[],"uses":[],"loops":[]})",
      R"({"vertices":[0,0,0],"edges":[[0,1,0,0,0,0,1,0,0]],"uses":[],"loops":[],"faces":[]})",
      R"({"vertices":[0,0],"edges":[],"uses":[],"loops":[],"faces":[]})",
      R"({"vertices":[],"edges":[],"uses":[0.5],"loops":[],"faces":[]})",
      R"({"vertices":[],"edges":[],"uses":[],"loops":[],"faces":[],"extra":[]})",
  };
  for (const char* t : bad) EXPECT_FALSE(read_plain_json(t)) << t;
}

// ---- Loops and wires

TEST(StepLoops, NormalizeDropsOnlyARepeatedClosingPoint) {
  EXPECT_EQ(normalize_points({p(0, 0), p(1, 0), p(1, 1), p(0.0000005, -0.0000005)}).size(), 3u);
  EXPECT_EQ(normalize_points({p(0, 0), p(1, 0), p(1, 1), p(0.000002, 0)}).size(), 4u);
  EXPECT_EQ(normalize_points({p(0, 0), p(0, 0)}).size(), 1u);
  EXPECT_EQ(normalize_points({p(0, 0)}).size(), 1u);
}

TEST(StepLoops, WireFailureTexts) {
  struct Case {
    std::vector<GeoPoint> points;
    const char* error;
  } cases[] = {
      {{p(1, 1), p(1, 1, 360.0)}, "Circle radius is too small"},
      {{p(0, 0), GeoPoint{2, 0, 90.0, 0.0, 0.0, {}}, p(2, 2)}, "Arc radius from center metadata is too small"},
      {{p(0, 0), p(0, 0, 90.0), p(2, 2)}, "Arc chord length is too small"},
      {{p(3, 3)}, "Loop did not generate edges"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_wire_from_loop(c.points).error(), c.error);
}

TEST(StepLoops, ArcSweepsAndCircles) {
  struct Case {
    double angle;
    Vec3 centre;
    double axis_z;  // +1 counter-clockwise
  } cases[] = {{90, {1, 1, 0}, 1}, {-90, {1, -1, 0}, -1}, {270, {1, -1, 0}, 1}, {-270, {1, 1, 0}, -1}};
  for (const Case& c : cases) {
    auto wire = build_wire_from_loop({p(0, 0), p(2, 0, c.angle)});
    ASSERT_TRUE(wire) << c.angle;
    ASSERT_EQ(wire->edges.size(), 2u);
    const auto& circle = std::get<Circle>(wire->edges[0].curve());
    expect_near(circle.centre, c.centre, "centre");
    EXPECT_NEAR(circle.radius, std::sqrt(2.0), 1e-12);
    EXPECT_EQ(circle.axis.z, c.axis_z) << c.angle;
  }
  // With 90 degrees the arc bulges below the chord: the closed loop runs
  // counter-clockwise round the segment under it.
  EXPECT_NEAR(area_vector(*build_wire_from_loop({p(0, 0), p(2, 0, 90.0)})).z, kPi / 2 - 1, 1e-12);
  // Segment area r²/2·(θ − sin θ) with r² = 2 and θ = 3π/2 gives 3π/2 + 1.
  EXPECT_NEAR(area_vector(*build_wire_from_loop({p(0, 0), p(2, 0, 270.0)})).z, 1 + 3 * kPi / 2, 1e-12);

  // A given centre is used as it is; largeArc changes nothing.
  GeoPoint centred{2, 0, 90.0, 1.0, 1.0, true};
  const auto& given = std::get<Circle>(build_wire_from_loop({p(0, 0), centred})->edges[0].curve());
  expect_near(given.centre, {1, 1, 0}, "given centre");

  // A sweep of −359.95 still counts as a full circle around (5,5) with radius 2, area 4π. The
  // third point adds no edge.
  for (double full : {360.0, -359.95}) {
    auto circle = build_wire_from_loop({p(5, 5), p(7, 5, full), p(9, 9)});
    ASSERT_TRUE(circle);
    ASSERT_EQ(circle->edges.size(), 1u);
    EXPECT_NEAR(area_vector(*circle).z, 4 * kPi, 1e-12) << "counter-clockwise whatever the sign";
  }
  // An angle on the first point bends nothing: the loop has three straight edges.
  EXPECT_EQ(build_wire_from_loop({p(0, 0, 360.0), p(4, 0), p(4, 3)})->edges.size(), 3u);  // first angle unused
  // A sweep of 0.005 degrees is taken as a straight edge.
  EXPECT_TRUE(std::holds_alternative<Line>(build_wire_from_loop({p(0, 0), p(4, 0, 0.005), p(4, 3)})->edges[0].curve()));
}

TEST(StepLoops, OuterLoopChoice) {
  using Loops = std::vector<std::vector<BoardOutlinePoint>>;
  // IDF: loop 0 is the outline even where a cut-out is larger.
  EXPECT_EQ(select_outer_outline_index(Loops{board_rect(0, 0, 100, 100, 1), board_rect(0, 0, 10, 10, 0)}), 1u);
  // No loop has id 0 and loop 0 is empty, so the largest area wins: 50 × 50 at index 2.
  EXPECT_EQ(select_outer_outline_index(Loops{{}, board_rect(0, 0, 10, 10, 1), board_rect(0, 0, 50, 50, 2)}), 2u);
  // Equal areas: the later loop.
  EXPECT_EQ(select_outer_outline_index(Loops{board_rect(0, 0, 10, 10, 1), board_rect(20, 0, 30, 10, 2)}), 1u);
  // A circle counts by the area it encloses.
  Loops round{{bp(0, 0, 1), bp(20, 0, 1, 360.0)}, board_rect(-5, -5, 5, 5, 2)};
  // The circle of radius 20 encloses about 1257, more than the 10 × 10 square.
  EXPECT_EQ(select_outer_outline_index(round), 0u);
}

// ---- Board solid

TEST(StepBoard, FailureTexts) {
  struct Case {
    const char* what;
    PcbBoard board;
    const char* error;
  } cases[] = {
      {"no loop", {{}, {}, 1.6}, "Board outline is empty"},
      {"single points only",
       {{{bp(0, 0)}, {bp(1, 1), bp(1, 1)}}, {}, 1.6},
       "Failed to derive valid board outline wires"},
      {"a cut-out arc without chord",
       {{board_rect(0, 0, 10, 10, 0), {bp(2, 2, 1), bp(2, 2, 1, 90.0), bp(4, 4, 1)}}, {}, 1.6},
       "Arc chord length is too small"},
      {"a loop without area",
       {{{bp(0, 0), bp(10, 0)}}, {}, 1.6},
       "Failed to build board face from outline: cannot attach a plane to a wire that is not on one plane."},
  };
  // Each board must fail with exactly this text; the last case shows the face error carried behind
  // a prefix.
  for (const Case& c : cases) EXPECT_EQ(build_board_solid(c.board).error(), c.error) << c.what;
}

TEST(StepBoard, Thickness) {
  // A thickness of zero, negative, or as small as 1e-10 falls back to 1.6; a positive one is used
  // as given. The plate always starts at z = 0.
  for (auto [given, used] : {std::pair{0.0, 1.6}, {1e-10, 1.6}, {2.5, 2.5}, {-1.0, 1.6}}) {
    auto plate = build_board_solid({{board_rect(0, 0, 10, 10, 0)}, {}, given});
    ASSERT_TRUE(plate);
    EXPECT_EQ(extent(*plate).max.z, used) << given;
    EXPECT_EQ(extent(*plate).min.z, 0.0);
  }
}

TEST(StepBoard, LoopsAndHoles) {
  // A clockwise outline, a closing point repeating the first, a counter-clockwise cut-out.
  auto outline = board_rect(0, 0, 40, 30, 0, true);
  outline.push_back(bp(0, 0, 0));
  auto plate = build_board_solid({{outline, board_rect(5, 5, 10, 10, 1)},
                                  {{20, 15, 2}, {20.0004, 15, 5}, {20.0001, 15.0004, 1}, {30, 15, 0}, {30, 15, 3}},
                                  1.6});
  ASSERT_TRUE(plate);
  EXPECT_TRUE(closed_shell(*plate));
  // Two caps, four outline sides, four cut-out sides and one hole cylinder; of the five hole
  // entries only one becomes a cylinder.
  EXPECT_EQ(plate->faces.size(), 2u + 4u + 4u + 1u);  // one hole: the rest share its key or have no diameter
  EXPECT_EQ(count_cylinders(*plate), 1u);
  // faces[1] is the top cap and faces +z, even though the outline was given clockwise.
  const SolidFace& top = plate->faces[1];
  EXPECT_EQ(std::get<Plane>(top.surface).normal, (Vec3{0, 0, 1}));

  // A cut-out touching the outline at a corner still has vertices of its own.
  EXPECT_TRUE(build_board_solid({{board_rect(0, 0, 10, 10, 0), board_rect(0, 0, 3, 3, 1)}, {}, 1}));
}

// ---- Component solids

PartDefinition box(std::optional<double> l, std::optional<double> w, std::optional<double> h) {
  // No footprint geometry, so the body is a box from the three sizes.
  return PartDefinition{l, w, h, std::nullopt};
}

TEST(StepComponents, ExportOrderAndMissingParts) {
  ProjectPayload payload;
  payload.parts["P"] = box(1, 1, 1);
  // Instance Z names a part that does not exist.
  for (const char* key : {"b2", "A1", "a10", "Z"})
    payload.instances[key] = {key == std::string("Z") ? "nope" : "P", 0, 0, 0, "top"};
  std::vector<std::string> order;
  for (const PlacedComponent& c : components_in_export_order(payload)) order.push_back(*c.key);
  // Z is left out; the rest come sorted by key, not in insertion order.
  EXPECT_EQ(order, (std::vector<std::string>{"A1", "a10", "b2"}));
}

TEST(StepComponents, BoxSizes) {
  struct Case {
    PartDefinition part;
    Vec3 size;
  } cases[] = {{box(10, 4, {}), {10, 4, 1.5}},
               {box(-3, {}, 0), {2, 2, 1.5}},
               {box({}, 3, 2), {2, 3, 2}},
               {box(1e-10, 5, 1e-12), {2, 5, 1.5}}};
  for (const Case& c : cases) {
    Solid s = build_component_solid({"P", 0, 0, 0, "TOP"}, c.part, 0);
    EXPECT_TRUE(closed_shell(s));
    expect_near(extent(s).min, {-c.size.x / 2, -c.size.y / 2, 0}, "min");
    expect_near(extent(s).max, {c.size.x / 2, c.size.y / 2, c.size.z}, "max");
  }
}

TEST(StepComponents, PlacementBySide) {
  PartDefinition part = box(10, 4, 2);
  struct Case {
    const char* side;
    bool top;
  } cases[] = {{"top", true}, {"Top", true},   {"TOP", true},  {"BOTTOM", false},
               {"", false},   {" top", false}, {"tops", false}};
  for (const Case& c : cases) {
    Extent e = extent(build_component_solid({"P", 50, 60, 0, c.side}, part, 1.6));
    if (c.top) {
      // On top, the 2 mm part sits on the 1.6 mm board: z runs from 1.6 to 3.6.
      EXPECT_DOUBLE_EQ(e.min.z, 1.6) << c.side;
      EXPECT_DOUBLE_EQ(e.max.z, 3.6) << c.side;
    } else {
      // Below, it hangs from z = 0 down to −2.
      EXPECT_DOUBLE_EQ(e.min.z, -2) << c.side;
      EXPECT_DOUBLE_EQ(e.max.z, 0) << c.side;
    }
  }
  // Rotated a quarter turn on top, the long side runs along y.
  expect_near(extent(build_component_solid({"P", 50, 60, 90, "TOP"}, part, 1.6)).min, {48, 55, 1.6}, "turned");
  // Below the board a footprint reaching +x reaches -x; +y stays +y.
  PartDefinition reach{{}, {}, 1.0, std::vector<std::vector<GeoPoint>>{{p(0, 0), p(2, 0), p(2, 5), p(0, 5)}}};
  Extent below = extent(build_component_solid({"P", 50, 60, 0, "BOTTOM"}, reach, 1.6));
  // The footprint spans x 0..2 and is mirrored to −2..0, giving 48..50 around x = 50; y stays
  // 60..65; height 1 runs down to −1.
  expect_near(below.min, {48, 60, -1}, "below min");
  expect_near(below.max, {50, 65, 0}, "below max");
}

TEST(StepComponents, FootprintOutlines) {
  using Loops = std::vector<std::vector<GeoPoint>>;
  auto body = [](Loops loops) {
    // The part's box is 7 × 3 × 1, which is what a failed outline falls back to.
    return build_component_solid({"P", 0, 0, 0, "TOP"}, PartDefinition{7, 3, 1.0, std::move(loops)}, 0);
  };
  // One clockwise rectangle: a closed prism of its own outline.
  Solid cw = body(Loops{{p(-2, -1), p(-2, 1), p(2, 1), p(2, -1)}});
  EXPECT_TRUE(closed_shell(cw));
  expect_near(extent(cw).max, {2, 1, 1}, "clockwise outline");
  // An opening given first, the outline second: a body with a hole through it.
  Solid framed = body(Loops{{p(-1, -1), p(1, -1), p(1, 1), p(-1, 1)}, {p(-3, -2), p(3, -2), p(3, 2), p(-3, 2)}});
  // The larger loop becomes the outline even though it is given second; that gives two caps, four
  // outer sides and four inner sides.
  EXPECT_TRUE(closed_shell(framed));
  EXPECT_EQ(framed.faces.size(), 2u + 4u + 4u);
  expect_near(extent(framed).max, {3, 2, 1}, "outline outside");
  // A circle inside a circle.
  Solid ring = body(Loops{{p(0, 0), p(0.5, 0, 360.0)}, {p(0, 0), p(2, 0, 360.0)}});
  EXPECT_TRUE(closed_shell(ring));
  EXPECT_EQ(count_cylinders(ring), 2u);
  // Outlines that cannot make a face fall back to the part's box.
  for (const Loops& bad :
       {Loops{{p(0, 0), p(0, 0, 90.0), p(2, 2)}}, Loops{{p(0, 0), p(3, 0)}}, Loops{{p(0, 0)}}, Loops{}}) {
    Solid fallback = body(bad);
    EXPECT_EQ(fallback.faces.size(), 6u);
    // Half of the 7 × 3 box, with height 1.
    expect_near(extent(fallback).max, {3.5, 1.5, 1}, "box");
  }
}

}  // namespace
}  // namespace corvadel::step_export
