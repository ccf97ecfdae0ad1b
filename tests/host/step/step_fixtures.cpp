/*
 * Builds the JSON project payloads that the STEP export tests feed to the exporter, together with
 * what each one should produce. Small builders (points, rectangles, circles, parts, instances,
 * board, payload) combine inside make_fixtures into named Fixtures. Each Fixture holds a project,
 * its solid count, and the expected solids or the expected solid names; the board's solid is the
 * only one flagged true. fixtures() builds the list once and caches it, and fixture(name) looks
 * one up. invoke_raw and export_through_command send requests through the corvadel-invoke command
 * run in a shell with HOME set.
 */
#include "step_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "test_support.h"

namespace corvadel::testing::step {

namespace {
constexpr double kPi = std::numbers::pi;
}

// The "angle" key is written only when nonzero, so a zero angle makes a straight point. The angle
// marks the segment that ends at this point.
json pt(double x, double y, long long id, double angle) {
  json p = {{"x", x}, {"y", y}, {"id", id}};
  if (angle != 0.0) p["angle"] = angle;
  return p;
}

// Like pt but without an id, the form part geometry uses.
json gp(double x, double y, double angle) {
  json p = {{"x", x}, {"y", y}};
  if (angle != 0.0) p["angle"] = angle;
  return p;
}

json with_centre(json point, double cx, double cy) {
  point["arcCenterX"] = cx;
  point["arcCenterY"] = cy;
  return point;
}

// Corners run counter-clockwise unless clockwise is set, which reverses the order. A negative id
// switches to gp points with no id.
json rect(double x0, double y0, double x1, double y1, bool clockwise, long long id) {
  std::vector<std::pair<double, double>> corners{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) corners = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  json loop = json::array();
  for (auto [x, y] : corners) loop.push_back(id >= 0 ? pt(x, y, id) : gp(x, y));
  return loop;
}

// Two points, the second with a 360-degree sweep. round_board's expected bounds show circle(0, 0,
// 20) spanning -20 to 20.
json circle(double cx, double cy, double r, long long id) {
  if (id >= 0) return json::array({pt(cx, cy, id), pt(cx + r, cy, id, 360)});
  return json::array({gp(cx, cy), gp(cx + r, cy, 360)});
}

json box_part(double length, double width, double height) {
  return {{"lengthMm", length}, {"widthMm", width}, {"heightMm", height}};
}

json outline_part(json loops, double height) { return {{"heightMm", height}, {"geometry", std::move(loops)}}; }

json instance(const std::string& part, double x, double y, double rotation, const std::string& side) {
  return {{"partId", part}, {"x", x}, {"y", y}, {"rotation", rotation}, {"side", side}};
}

json board(json loops, json holes, double thickness) {
  return {{"outlineLoops", std::move(loops)}, {"holes", std::move(holes)}, {"thicknessMm", thickness}};
}

json hole(double x, double y, double dia) { return {{"x", x}, {"y", y}, {"dia", dia}}; }

json payload(json parts, json instances, json board_value, const std::string& source_file) {
  json p = {{"parts", std::move(parts)}, {"instances", std::move(instances)}, {"board", std::move(board_value)}};
  // Metadata is added only for a non-empty file name, and the board's solid is named after that
  // file.
  if (!source_file.empty()) p["metadata"] = {{"sourceFormat", "idf"}, {"sourceFileName", source_file}};
  return p;
}

// A board model as the page holds it, with members the export does not read.
json page_board_model() {
  json outline = rect(0, 0, 40, 30, false, 0);
  return {
      {"parts",
       {{"RES::0603",
         {{"partNumber", "RES"},
          {"packageType", "0603"},
          {"heightMm", 0.5},
          {"lengthMm", 1.6},
          {"widthMm", 0.8},
          {"materialName", "Typical Plastic Package"},
          {"thermal", {{"tim", {{"enabled", false}}}}},
          {"geometry", json::array({json::array({{{"x", -0.8}, {"y", -0.4}, {"id", 3}},
                                                 {{"x", 0.8}, {"y", -0.4}},
                                                 {{"x", 0.8}, {"y", 0.4}},
                                                 {{"x", -0.8}, {"y", 0.4}}})})},
          {"match", {{"status", "matched"}, {"confidence", 100}}}}}}},
      {"instances",
       {{"R1",
         {{"refDes", "R1"},
          {"partId", "RES::0603"},
          {"x", 10},
          {"y", 10},
          {"rotation", 0},
          {"side", "TOP"},
          {"powerDissipationW", 0.1},
          {"active", true},
          {"visible", false}}}}},
      {"board",
       {{"outlineLoops", json::array({outline})},
        {"holes", json::array()},
        {"thicknessMm", 1.6},
        {"stats", {{"width", 40}, {"height", 30}, {"thickness", 1.6}}},
        {"stackup", {{"source", "user"}, {"layers", json::array()}, {"warnings", json::array()}}}}},
      {"metadata", {{"sourceFormat", "idf"}, {"sourceFileName", "board.emn"}, {"idfRawDrilledHoles", json::array()}}},
  };
}

namespace {

// Non-const json operator[] creates members that are missing.
json& first_point(json& p) { return p["board"]["outlineLoops"][0][0]; }

std::vector<Fixture> make_fixtures() {
  std::vector<Fixture> all;

  // 100 x 80 x 1.6 plate with a 3 mm hole, written as the IDF reader does
  // (loop 0, the closing point repeating the first).
  {
    json outline = rect(0, 0, 100, 80, false, 0);
    // The closing point repeats the first.
    outline.push_back(pt(0, 0, 0));
    json p = payload(json::object(), json::object(), board(json::array({outline}), json::array({hole(50, 40, 3)}), 1.6),
                     "plate.emn");
    // The volume is (100 * 80 - pi * 1.5^2) * 1.6, since the 3 mm hole has radius 1.5.
    all.push_back(
        {"plate_with_hole", p, 1, {{"plate_PCB", (8000 - kPi * 1.5 * 1.5) * 1.6, {0, 0, 0}, {100, 80, 1.6}, true}}});
  }

  // An outline with a half-circle side, a square cut-out given counter-clockwise
  // and a circular cut-out loop, ids as the ODB++ reader writes them.
  {
    // The 180-degree point makes the side ending at (0, 40) a half circle from (60, 40), of radius
    // 30 and bulging to y 70. That adds 450 pi to the 2400 rectangle; the square cut-out takes 100
    // and the r 3 circle 9 pi.
    json outline = json::array({pt(0, 0, 1), pt(60, 0, 2), pt(60, 40, 3), pt(0, 40, 4, 180)});
    json square = rect(10, 10, 20, 20, false, 5);
    json round = circle(45, 20, 3, 9);
    json p = payload(json::object(), json::object(), board(json::array({square, outline, round}), json::array(), 2.0),
                     "arc.tgz");
    all.push_back({"arc_outline_with_cutouts",
                   p,
                   1,
                   {{"arc_PCB", (2400 + 450 * kPi - 100 - 9 * kPi) * 2.0, {0, 0, 0}, {60, 70, 2}, true}}});
  }

  // Components of every kind on a 50 x 40 board.
  {
    json parts = {
        {"BOX", box_part(10, 4, 2)},
        {"SMALL", box_part(6, 2, 1)},
        {"HANG", outline_part(json::array({rect(-2, 0, 2, 3)}), 1)},
        {"ROUND", outline_part(json::array({circle(0, 0, 1.5)}), 3)},
        {"FRAME", outline_part(json::array({rect(-1, -1, 1, 1, true), rect(-3, -2, 3, 2, true)}), 2)},
        {"DEE", outline_part(json::array({json::array({gp(-2, -1), gp(2, -1), gp(2, 1, 180), gp(-2, 1)})}), 1)},
    };
    // Sides are matched ignoring case: "top" and "Top" sit on the board at z 1.6. BOTTOM bodies
    // hang below, from z -h to 0.
    json instances = {
        {"R1", instance("BOX", 20, 20, 90, "TOP")},   {"U1", instance("HANG", 30, 20, 0, "BOTTOM")},
        {"Q1", instance("SMALL", 10, 30, 30, "top")}, {"C1", instance("ROUND", 40, 10, 0, "Top")},
        {"J1", instance("FRAME", 40, 30, 0, "TOP")},  {"D1", instance("DEE", 10, 10, 180, "BOTTOM")},
    };
    // SMALL's half extents 3 and 1 turned 30 degrees reach ex about 3.098 and ey about 2.366.
    double ex = 3 * std::cos(kPi / 6) + 1 * std::sin(kPi / 6);
    double ey = 3 * std::sin(kPi / 6) + 1 * std::cos(kPi / 6);
    json p = payload(parts, instances, board(json::array({rect(0, 0, 50, 40, false, 0)})), "parts.emn");
    // Bodies are listed by designator. J1 is the 6 x 4 outer frame less the 2 x 2 inner one, 20 x
    // 2 high = 40. D1 is a 4 x 2 rectangle plus a half disc of radius 1, 8 + pi/2. On the bottom
    // it is mirrored in x and then turned 180 degrees, giving x 8 to 13.
    all.push_back({"components",
                   p,
                   7,
                   {{"parts_PCB", 50 * 40 * 1.6, {0, 0, 0}, {50, 40, 1.6}, true},
                    {"C1", 2.25 * kPi * 3, {38.5, 8.5, 1.6}, {41.5, 11.5, 4.6}, false},
                    {"D1", 8 + kPi / 2, {8, 9, -1}, {13, 11, 0}, false},
                    {"J1", 20 * 2, {37, 28, 1.6}, {43, 32, 3.6}, false},
                    {"Q1", 12, {10 - ex, 30 - ey, 1.6}, {10 + ex, 30 + ey, 2.6}, false},
                    {"R1", 80, {18, 15, 1.6}, {22, 25, 3.6}, false},
                    {"U1", 12, {28, 20, -1}, {32, 23, 0}, false}}});
  }

  // The board of two components the export is shown with.
  {
    json parts = {{"RES::0603", box_part(1.6, 0.8, 0.5)}, {"IC::SOIC8", box_part(5, 4, 1.75)}};
    json instances = {{"R1", instance("RES::0603", 20, 30, 0, "TOP")},
                      {"U2", instance("IC::SOIC8", 60, 40, 90, "BOTTOM")}};
    json outline = rect(0, 0, 100, 80, false, 0);
    json p = payload(parts, instances, board(json::array({outline}), json::array({hole(50, 40, 3)}), 1.6), "demo.emn");
    // R1 is 1.6 x 0.8 centred on (20, 30), spanning 19.2 to 20.8. U2 is turned 90 degrees, so its
    // 5 x 4 becomes 4 x 5, and it sits on the bottom from z -1.75 to 0.
    all.push_back({"two_components",
                   p,
                   3,
                   {{"demo_PCB", (8000 - kPi * 2.25) * 1.6, {0, 0, 0}, {100, 80, 1.6}, true},
                    {"R1", 1.6 * 0.8 * 0.5, {19.2, 29.6, 1.6}, {20.8, 30.4, 2.1}, false},
                    {"U2", 5 * 4 * 1.75, {58, 37.5, -1.75}, {62, 42.5, 0}, false}}});
  }

  // The L of the placement table: one footprint at (10, 20) turned to five
  // angles on both sides; each body's box is the table's (at 30 degrees the L,
  // lacking the rectangle's corner (4, 2), reaches y 22 + cos 30).
  {
    json parts = {
        {"L",
         outline_part(json::array({json::array({gp(0, 0), gp(4, 0), gp(4, 1), gp(1, 1), gp(1, 2), gp(0, 2)})}), 1)}};
    json instances = json::object();
    std::vector<ExpectedSolid> bodies = {{"l_PCB", 30 * 40 * 1.6, {0, 0, 0}, {30, 40, 1.6}, true}};
    const double s30 = 4 * std::cos(kPi / 6);  // 3.4641
    const double c30 = 2 * std::cos(kPi / 6);  // 1.7321
    struct Row {
      const char* side;
      double m;
      double x0, x1, y0, y1;
    };
    const Row rows[] = {
        {"TOP", 0, 10, 14, 20, 22},
        {"TOP", 90, 8, 10, 20, 24},
        {"TOP", 180, 6, 10, 18, 20},
        {"TOP", 270, 10, 12, 16, 20},
        {"TOP", 30, 9, 10 + s30, 20, 22 + c30 / 2},
        {"BOTTOM", 0, 6, 10, 20, 22},
        {"BOTTOM", 90, 10, 12, 20, 24},
        {"BOTTOM", 180, 10, 14, 18, 20},
        {"BOTTOM", 270, 8, 10, 16, 20},
        {"BOTTOM", 30, 10 - s30, 11, 20, 22 + c30 / 2},
    };
    for (const Row& r : rows) {
      // Names are the side letter plus the angle, such as T30 or B270.
      std::string name = std::string(r.side[0] == 'T' ? "T" : "B") + std::to_string(static_cast<int>(r.m));
      instances[name] = instance("L", 10, 20, r.m, r.side);
      bool top = r.side[0] == 'T';
      // Top bodies span z 1.6 to 2.6 and bottom ones -1 to 0.
      bodies.push_back({name, 5, {r.x0, r.y0, top ? 1.6 : -1.0}, {r.x1, r.y1, top ? 2.6 : 0.0}, false});
    }
    // Solids follow the designators' order.
    std::sort(bodies.begin() + 1, bodies.end(),
              [](const ExpectedSolid& a, const ExpectedSolid& b) { return a.name < b.name; });
    json p = payload(parts, instances, board(json::array({rect(0, 0, 30, 40, false, 0)})), "l.emn");
    all.push_back({"l_placement", p, 11, bodies});
  }

  // Edge cases whose files must read as well as the plain boards.
  auto plain_board = [] { return board(json::array({rect(0, 0, 40, 30, false, 0)})); };
  {
    // Only the first hole is cut, radius 1 taking pi; the near-duplicate 5 mm hole and the
    // zero-diameter hole are not. Thickness 0 yields the 1.6 used in the expected volume.
    json b = board(json::array({rect(0, 0, 40, 30, true, 1), rect(5, 5, 10, 10, false, 2)}),
                   json::array({hole(20, 15, 2), hole(20.0004, 15, 5), hole(30, 15, 0)}), 0);
    all.push_back({"clockwise_board_and_holes",
                   payload(json::object(), json::object(), b),
                   1,
                   {{"project_PCB", (1200 - 25 - kPi) * 1.6, {0, 0, 0}, {40, 30, 1.6}, true}}});
  }
  {
    // Degenerate parts: a negative length and a zero height, an empty object, an arc whose end
    // equals its start, and a two-point outline. Each still gives a solid, and only X9, whose part
    // is missing, gives none. "a/b/c.emn" names the board c_PCB.
    json parts = {{"A", box_part(-3, 4, 0)},
                  {"B", json::object()},
                  {"ARC0", outline_part(json::array({json::array({gp(0, 0), gp(0, 0, 90), gp(2, 0), gp(2, 2)})}), 1)},
                  {"FLAT", outline_part(json::array({json::array({gp(0, 0), gp(3, 0)})}), 1)}};
    json instances = {{"b2", instance("A", 5, 5, 0, "top")},       {"A1", instance("B", 15, 5, 45, "")},
                      {"a10", instance("ARC0", 25, 5, 0, " top")}, {"X9", instance("MISSING", 1, 1, 0, "top")},
                      {" R1 ", instance("FLAT", 35, 5, 0, "TOP")}, {"it's", instance("B", 5, 20, 0, "TOP")},
                      {"   ", instance("B", 15, 20, 0, "TOP")}};
    all.push_back({"fallback_boxes_and_names",
                   payload(parts, instances, plain_board(), "a/b/c.emn"),
                   7,
                   {},
                   {"c_PCB", "MODEL", "R1", "A1", "a10", "b2", "it_s"}});
  }
  {
    // Names that a STEP string can only hold escaped.
    json parts = {{"B", box_part(2, 2, 1)}};
    json instances = json::object();
    // Keys with multi-byte UTF-8, a backslash, a tab, a semicolon and an apostrophe. The
    // apostrophe becomes '_', and the 4-byte key sorts last.
    const std::vector<std::string> keys = {
        "R\xc3\xa4"
        "1",
        "back\\slash", "tab\tinside", "\xf0\x9f\x98\x80", "semi;colon's"};
    double x = 5;
    for (const std::string& k : keys) {
      instances[k] = instance("B", x, 10, 0, "TOP");
      x += 6;
    }
    all.push_back({"escaped_names",
                   payload(parts, instances, plain_board(), "Ren\xc3\xa9 board.emn"),
                   6,
                   {},
                   {"Ren\xc3\xa9 board_PCB", "back\\slash",
                    "R\xc3\xa4"
                    "1",
                    "semi;colon_s", "tab\tinside", "\xf0\x9f\x98\x80"}});
  }
  {
    // Names far beyond what readers take keep their first 1000 whole characters.
    std::string umlauts;
    // 20000 two-byte characters. Keeping 2000 bytes means 1000 characters, so truncation counts
    // characters, not bytes. The 2000-'b' file name is cut to 1000, which drops "_PCB".
    for (int i = 0; i < 20000; ++i) umlauts += "\xc3\xa4";
    json parts = {{"B", box_part(2, 2, 1)}};
    json instances = {{umlauts, instance("B", 5, 10, 0, "TOP")},
                      {std::string(20000, 'k'), instance("B", 15, 10, 0, "TOP")}};
    all.push_back({"long_names",
                   payload(parts, instances, plain_board(), std::string(2000, 'b') + ".emn"),
                   3,
                   {},
                   {std::string(1000, 'b'), std::string(1000, 'k'), umlauts.substr(0, 2000)}});
  }
  {
    // A hole below the modeller's tolerance and a cut-out of two points enclose nothing: they are left out.
    json flat = json::array({pt(5, 5, 2), pt(10, 5, 2)});
    json b =
        board(json::array({rect(0, 0, 40, 30, false, 0), flat}), json::array({hole(20, 15, 5e-7), hole(30, 15, 1e-6)}));
    // The expected area takes pi * (5e-7)^2 = pi * 0.25e-12. That is the 1e-6 hole alone; the 5e-7
    // hole is not cut.
    all.push_back({"tiny_hole_and_flat_cutout",
                   payload(json::object(), json::object(), b),
                   1,
                   {{"project_PCB", (1200 - kPi * 0.25e-12) * 1.6, {0, 0, 0}, {40, 30, 1.6}, true}}});
  }
  {
    json outline = json::array({pt(0, 0, 1), pt(30, 0, 2), pt(30, 20, 3, 90), pt(0, 20, 4, -90), pt(0, 10, 5, 270)});
    // Polygon 600, the outward 90 degree arc adds 100 (pi/2 - 1), the inward one takes
    // 225 (pi/2 - 1), the outward 270 degree arc adds 25 (3 pi/2 + 1).
    double area = 600 + 100 * (kPi / 2 - 1) - 225 * (kPi / 2 - 1) + 25 * (3 * kPi / 2 + 1);
    all.push_back({"arc_sweeps",
                   payload(json::object(), json::object(), board(json::array({outline}))),
                   1,
                   {{"project_PCB",
                     area * 1.6,
                     {-5 - std::sqrt(50.0), 0, 0},
                     {20 + std::sqrt(200.0), 15 + std::sqrt(50.0), 1.6},
                     true}}});
  }
  {
    // A circle of radius 20 less a radius 2 cut-out and a 3 mm hole (2.25 pi). The extension-free
    // name "noext" gives noext_PCB.
    json b = board(json::array({circle(0, 0, 20, 1), circle(5, 0, 2, 2)}), json::array({hole(-10, 0, 3)}), 2.5);
    all.push_back({"round_board",
                   payload(json::object(), json::object(), b, "noext"),
                   1,
                   {{"noext_PCB", (400 - 4 - 2.25) * kPi * 2.5, {-20, -20, 0}, {20, 20, 2.5}, true}}});
  }

  // The board model of the page, and variations of it that must read.
  {
    // Each edit is applied to a fresh copy of page_board_model, and solids is the count it must
    // still produce.
    struct Variation {
      const char* what;
      void (*edit)(json&);
      std::size_t solids;
    };
    const Variation variations[] = {
        {"the board model as the page holds it", [](json&) {}, 2},
        {"no instances", [](json& p) { p["instances"] = json::object(); }, 1},
        {"metadata absent", [](json& p) { p.erase("metadata"); }, 2},
        {"metadata null", [](json& p) { p["metadata"] = nullptr; }, 2},
        {"metadata without a file name", [](json& p) { p["metadata"] = json::object(); }, 2},
        {"thickness 0", [](json& p) { p["board"]["thicknessMm"] = 0; }, 2},
        {"angle as a whole number", [](json& p) { p["board"]["outlineLoops"][0][1]["angle"] = 90; }, 2},
        {"a negative id", [](json& p) { first_point(p)["id"] = -7; }, 2},
        {"optional members null", [](json& p) { p["parts"]["RES::0603"]["heightMm"] = nullptr; }, 2},
        {"records as arrays",
         [](json& p) {
           // Every record is written as a positional array instead of an object; instance fields
           // follow instance()'s order.
           json loop = json::array({json::array({0, 0, 0, nullptr, nullptr, nullptr, nullptr}),
                                    json::array({40, 0, 0, nullptr, nullptr, nullptr, false}),
                                    json::array({40, 30, 0, 0, nullptr, nullptr, nullptr}),
                                    json::array({0, 30, 0, nullptr, nullptr, nullptr, nullptr})});
           p["board"] = json::array({json::array({loop}), json::array({json::array({20, 15, 2})}), 1.6});
           p["instances"]["R1"] = json::array({"RES::0603", 10, 10, 0, "TOP"});
           p["parts"]["RES::0603"] = json::array({1.6, 0.8, nullptr, nullptr});
           p["metadata"] = json::array({"b.emn"});
         },
         2},
    };
    for (const Variation& v : variations) {
      json p = page_board_model();
      v.edit(p);
      // These fixtures give only a solid count, with no expected bodies or names.
      all.push_back({std::string("payload: ") + v.what, p, v.solids, {}});
    }
  }
  return all;
}

}  // namespace

const std::vector<Fixture>& fixtures() {
  // A function-local static, built once on the first call.
  static const std::vector<Fixture> kAll = make_fixtures();
  return kAll;
}

const Fixture& fixture(const std::string& name) {
  for (const Fixture& f : fixtures())
    if (f.name == name) return f;
  // An unknown name throws rather than returning a default.
  throw std::runtime_error("no fixture " + name);
}

json invoke_raw(const std::filesystem::path& home, const std::string& line) {
  TempDir io;
  write_text(io.path() / "in.jsonl", line + "\n");
  // The binary reads one request line from in.jsonl and writes its answer to out.jsonl. A non-zero
  // exit throws, and the output is parsed as a single JSON value.
  std::string cmd = "HOME='" + home.string() + "' '" CORVADEL_INVOKE_PATH "' < '" + (io.path() / "in.jsonl").string() +
                    "' > '" + (io.path() / "out.jsonl").string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("corvadel-invoke failed");
  return json::parse(read_text(io.path() / "out.jsonl"));
}

json export_through_command(const std::filesystem::path& home, const json& project, const std::filesystem::path& out) {
  // Wraps the project and output path in an export_step_solid_from_project request.
  return invoke_one(home, {{"cmd", "export_step_solid_from_project"},
                           {"args", {{"project", project}, {"outputPath", out.string()}}}});
}

}  // namespace corvadel::testing::step
