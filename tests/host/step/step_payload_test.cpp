// Reading the board model sent to export_step_solid_from_project, through the real command.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "step_fixtures.h"
#include "test_support.h"

namespace corvadel::testing::step {
namespace {

namespace fs = std::filesystem;

using Edit = std::function<void(json&)>;

// A case holds one spoiling edit of the page model and the text expected after "Invalid project
// payload: ".
struct Case {
  const char* what;
  Edit edit;
  const char* error;
};

// The first point of the first outline loop.
json& point0(json& p) { return p["board"]["outlineLoops"][0][0]; }

// Each edit spoils the board model of the page in one way.

const Case kCases[] = {
    {"no board", [](json& p) { p.erase("board"); }, "missing field `board`"},
    {"no parts", [](json& p) { p.erase("parts"); }, "missing field `parts`"},
    {"project not an object", [](json& p) { p = "board"; },
     "invalid type: string \"board\", expected struct ProjectPayload"},
    {"project null", [](json& p) { p = nullptr; }, "invalid type: null, expected struct ProjectPayload"},
    {"parts as a list", [](json& p) { p["parts"] = json::array(); }, "invalid type: sequence, expected a map"},
    {"instance without partId", [](json& p) { p["instances"]["R1"].erase("partId"); }, "missing field `partId`"},
    {"side not text", [](json& p) { p["instances"]["R1"]["side"] = 1; },
     "invalid type: integer `1`, expected a string"},
    {"thickness null", [](json& p) { p["board"]["thicknessMm"] = nullptr; }, "invalid type: null, expected f64"},
    {"thickness as text", [](json& p) { p["board"]["thicknessMm"] = "1.6"; },
     "invalid type: string \"1.6\", expected f64"},
    {"id with a fraction", [](json& p) { point0(p)["id"] = 0.5; }, "invalid type: floating point `0.5`, expected i64"},
    {"id written 1.0", [](json& p) { point0(p)["id"] = 1.0; }, "invalid type: floating point `1.0`, expected i64"},
    {"id beyond 64 bits", [](json& p) { point0(p)["id"] = 9223372036854775808ull; },
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"largeArc as text", [](json& p) { point0(p)["largeArc"] = "yes"; },
     "invalid type: string \"yes\", expected a boolean"},
    {"loops not a list", [](json& p) { p["board"]["outlineLoops"] = json::object(); },
     "invalid type: map, expected a sequence"},
    {"footprint point without y", [](json& p) { p["parts"]["RES::0603"]["geometry"][0][1].erase("y"); },
     "missing field `y`"},
    {"board without holes and thickness (declaration order)",
     [](json& p) {
       // Both members are missing, and the error names holes, the one declared first.
       p["board"].erase("holes");
       p["board"].erase("thicknessMm");
     },
     "missing field `holes`"},
    {"a bad member is met before a missing one",
     [](json& p) {
       // Holes is missing, but the wrong value in thicknessMm is reported instead.
       p["board"].erase("holes");
       p["board"]["thicknessMm"] = nullptr;
     },
     "invalid type: null, expected f64"},
    {"the board is read before the instances",
     [](json& p) {
       // Both the board and the instance are spoiled, and the board's error comes out.
       p["board"]["thicknessMm"] = false;
       p["instances"]["R1"].erase("x");
     },
     "invalid type: boolean `false`, expected f64"},
    {"the instances before the parts",
     [](json& p) {
       p["instances"]["R1"].erase("x");
       p["parts"]["RES::0603"]["heightMm"] = "tall";
     },
     "missing field `x`"},
    {"map entries in key order",
     [](json& p) {
       // B1 is inserted first but A1 is reported: map entries are read in key order.
       p["instances"]["B1"] = instance("RES::0603", 1, 1, 0, "TOP");
       p["instances"]["B1"].erase("side");
       p["instances"]["A1"] = instance("RES::0603", 1, 1, 0, "TOP");
       p["instances"]["A1"]["rotation"] = "turned";
     },
     "invalid type: string \"turned\", expected f64"},
    {"board array too short",
     [](json& p) {
       // A struct may come as an array of its members in order; the board needs exactly three of
       // them.
       p["board"] = json::array({json::array(), json::array()});
     },
     "invalid length 2, expected struct PcbBoard with 3 elements"},
    {"board array too long",
     [](json& p) {
       p["board"] = json::array({json::array(), json::array(), 1.6, 0});
     },
     "invalid length 4, expected fewer elements in array"},
    {"point array too short",
     [](json& p) {
       // A board point given as an array needs seven members.
       point0(p) = json::array({0, 0, 0, nullptr, nullptr, nullptr});
     },
     "invalid length 6, expected struct BoardOutlinePoint with 7 elements"},
    {"metadata array empty", [](json& p) { p["metadata"] = json::array(); },
     "invalid length 0, expected struct ProjectMetadata with 1 element"},
    {"instance array too short",
     [](json& p) {
       p["instances"]["R1"] = json::array({"RES::0603", 1, 2});
     },
     "invalid length 3, expected struct ComponentInstance with 5 elements"},
    // Lengths beyond 1e9 mm make no exact solid: the body is refused by its component's name.
    {"a footprint point at 1e300 mm", [](json& p) { p["parts"]["RES::0603"]["geometry"][0][1]["x"] = 1e300; },
     "component R1: outline point 1e+300 is beyond 1e9 mm"},
    {"a height of 2e9 mm", [](json& p) { p["parts"]["RES::0603"]["heightMm"] = 2e9; },
     "component R1: height 2e+09 is beyond 1e9 mm"},
    {"a component placed at -1e12 mm", [](json& p) { p["instances"]["R1"]["y"] = -1e12; },
     "component R1: position -1e+12 is beyond 1e9 mm"},
    {"a board point at 1e10 mm", [](json& p) { point0(p)["x"] = 1e10; }, "board outline: point 1e+10 is beyond 1e9 mm"},
    {"a required member in an array is null",
     [](json& p) {
       // A hole given as an array whose y is null.
       p["board"]["holes"] = json::array({json::array({1, nullptr, 2})});
     },
     "invalid type: null, expected f64"},
};

TEST(StepPayload, ReadsTheBoardModelWithWhatItMayCarry) {
  // The fixtures "payload: ..." hold the board model of the page and the
  // variations that must read; the read-back tests open their files too.
  TempHome home;
  // Each "payload: " fixture goes into one batch of requests, with its own output file.
  std::vector<json> requests;
  std::vector<fs::path> outs;
  for (const Fixture& f : fixtures()) {
    // Matches only names that begin with "payload: ".
    if (f.name.rfind("payload: ", 0) != 0) continue;
    outs.push_back(home.home() / (f.name + ".step"));
    requests.push_back({{"cmd", "export_step_solid_from_project"},
                        {"args", {{"project", f.project}, {"outputPath", outs.back().string()}}}});
  }
  // This guards against the filter dropping every fixture, which would let the test pass having
  // checked nothing.
  ASSERT_GE(requests.size(), 10u);
  std::vector<json> answers = run_invoke(home.home(), requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Each answer must be exactly {"ok": null}, and its file must exist afterwards.
    EXPECT_EQ(answers[i], json({{"ok", nullptr}})) << outs[i];
    EXPECT_TRUE(fs::exists(outs[i])) << outs[i];
  }
}

TEST(StepPayload, NamesTheFirstProblemAndWritesNothing) {
  TempHome home;
  std::vector<json> requests;
  for (const Case& c : kCases) {
    // Every case starts from a fresh page model, so exactly one thing is wrong in each request.
    json project = page_board_model();
    c.edit(project);
    requests.push_back({{"cmd", "export_step_solid_from_project"},
                        {"args", {{"project", project}, {"outputPath", (home.home() / c.what).string() + ".step"}}}});
  }
  std::vector<json> answers = run_invoke(home.home(), requests);
  // There must be one answer for each request, in the same order as the cases.
  ASSERT_EQ(answers.size(), std::size(kCases));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const Case& c = kCases[i];
    fs::path out = (home.home() / c.what).string() + ".step";
    EXPECT_EQ(answers[i], json({{"error", std::string("Invalid project payload: ") + c.error}})) << c.what;
    // A refused payload must not create its output file.
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

TEST(StepPayload, ARepeatedKeyCountsByItsLastValue) {
  TempHome home;
  const std::string out = (home.home() / "dup.step").string();
  auto line = [&](const std::string& thickness_members) {
    // The request is built as raw text, because a json object cannot hold the same key twice.
    return R"({"cmd":"export_step_solid_from_project","args":{"outputPath":")" + out +
           R"(","project":{"parts":{},"instances":{},"board":{"outlineLoops":[[{"x":0,"y":0,"id":0},{"x":4,"y":0,"id":0},{"x":4,"y":3,"id":0}]],"holes":[],)" +
           thickness_members + "}}}}";
  };
  // The null comes first and then 1.6, so the last value wins and the export succeeds.
  EXPECT_EQ(invoke_raw(home.home(), line(R"("thicknessMm":null,"thicknessMm":1.6)")), json({{"ok", nullptr}}));
  // Here the null comes last and decides the result.
  EXPECT_EQ(invoke_raw(home.home(), line(R"("thicknessMm":1.6,"thicknessMm":null)")),
            json({{"error", "Invalid project payload: invalid type: null, expected f64"}}));
}

TEST(StepPayload, AFailedPayloadLeavesAnExistingFileAlone) {
  TempHome home;
  fs::path out = home.home() / "kept.step";
  // An earlier file at the output path must survive a payload that fails to read.
  write_text(out, "earlier export");
  json answer =
      export_through_command(home.home(), json{{"parts", json::object()}, {"instances", json::object()}}, out);
  EXPECT_EQ(answer, json({{"error", "Invalid project payload: missing field `board`"}}));
  EXPECT_EQ(read_text(out), "earlier export");
}

TEST(StepPayload, ArgumentsAreDecodedBeforeThePayload) {
  TempHome home;
  // The args are checked for project before the project itself is read.
  EXPECT_EQ(invoke_one(home.home(), {{"cmd", "export_step_solid_from_project"}, {"args", {{"outputPath", "x.step"}}}}),
            json({{"error",
                   "invalid args `project` for command `export_step_solid_from_project`: command "
                   "export_step_solid_from_project missing required key project"}}));
  // project is 1, which is not a valid project, but the missing outputPath is reported first.
  EXPECT_EQ(invoke_one(home.home(), {{"cmd", "export_step_solid_from_project"}, {"args", {{"project", 1}}}}),
            json({{"error",
                   "invalid args `outputPath` for command `export_step_solid_from_project`: command "
                   "export_step_solid_from_project missing required key outputPath"}}));
}

}  // namespace
}  // namespace corvadel::testing::step
