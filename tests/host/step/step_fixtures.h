#pragma once

// Board models for the STEP export tests, shared by the plain tests and the
// OpenCASCADE read-back tests.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvadel::testing::step {

using nlohmann::json;

// A board outline point; `angle` 0 leaves it out.
json pt(double x, double y, long long id = 0, double angle = 0.0);
// A footprint point.
json gp(double x, double y, double angle = 0.0);
json with_centre(json point, double cx, double cy);

// Counter-clockwise rectangle (clockwise when asked), with board ids when `id` >= 0.
json rect(double x0, double y0, double x1, double y1, bool clockwise = false, long long id = -1);
// Centre, then a point on the circle with the sweep 360.
json circle(double cx, double cy, double r, long long id = -1);

json box_part(double length, double width, double height);
json outline_part(json loops, double height);
json instance(const std::string& part, double x, double y, double rotation, const std::string& side);
json board(json loops, json holes = json::array(), double thickness = 1.6);
json hole(double x, double y, double dia);
json payload(json parts, json instances, json board_value, const std::string& source_file = "");

// A board model as the page holds it, with members the export does not read:
// a 40 x 30 board and one resistor R1.
json page_board_model();

// What a solid of a read-back file must measure.
struct ExpectedSolid {
  std::string name;
  double volume;
  double min[3];
  double max[3];
  bool green;  // the board colour, else the component grey
};

struct Fixture {
  std::string name;
  json project;
  std::size_t solids;                   // solids the file must hold
  std::vector<ExpectedSolid> expected;  // in file order; solids beyond these are only counted
  std::vector<std::string> names;       // every solid's name in file order, when given
};

// Every board the tests export, the measured ones first.
const std::vector<Fixture>& fixtures();
const Fixture& fixture(const std::string& name);

// Runs corvadel-invoke on one request line given as raw text; the answer line.
json invoke_raw(const std::filesystem::path& home, const std::string& line);

// Runs export_step_solid_from_project through corvadel-invoke; the answer line.
json export_through_command(const std::filesystem::path& home, const json& project, const std::filesystem::path& out);

}  // namespace corvadel::testing::step
