// Every board the STEP tests export, written through the real command and
// read back by OpenCASCADE with its default settings.
#include <gtest/gtest.h>

#include <cmath>

#include "occt/occt_step_reader.h"
#include "step_fixtures.h"
#include "test_support.h"

namespace corvadel::testing::step {
namespace {

namespace fs = std::filesystem;

std::string describe(const std::vector<std::string>& messages) {
  std::string all;
  for (const auto& m : messages) all += m + "\n";
  return all;
}

// Exports every fixture in a single command-host run before the tests start. The answers follow
// the request order, so they are matched to fixtures by index, and the suite-level pointers are
// freed in TearDownTestSuite.
class StepReadBack : public ::testing::Test {
 protected:
  // All fixtures are exported in one run of the command host.
  static void SetUpTestSuite() {
    home_ = new TempHome();
    std::vector<json> requests;
    for (const Fixture& f : fixtures())
      requests.push_back({{"cmd", "export_step_solid_from_project"},
                          {"args", {{"project", f.project}, {"outputPath", file(f).string()}}}});
    answers_ = new std::vector<json>(run_invoke(home_->home(), requests));
  }
  static void TearDownTestSuite() {
    delete answers_;
    delete home_;
  }
  // Output files are named after the fixture, inside an out folder under the temporary home.
  static fs::path file(const Fixture& f) { return home_->home() / "out" / (f.name + ".step"); }

  static TempHome* home_;
  static std::vector<json>* answers_;
};

TempHome* StepReadBack::home_ = nullptr;
std::vector<json>* StepReadBack::answers_ = nullptr;

TEST_F(StepReadBack, EveryFileHoldsValidClosedSolidsWithoutFixUps) {
  ASSERT_EQ(answers_->size(), fixtures().size());
  for (std::size_t i = 0; i < fixtures().size(); ++i) {
    const Fixture& f = fixtures()[i];
    SCOPED_TRACE(f.name);
    // A successful export answers ok with null.
    ASSERT_EQ((*answers_)[i], json({{"ok", nullptr}}));
    ReadBack r = read_with_occt(file(f));
    ASSERT_TRUE(r.read);
    EXPECT_TRUE(r.transferred);
    // Any warning, failure or outside solid fails this check and prints every message.
    EXPECT_TRUE(r.messages.empty()) << describe(r.messages);
    EXPECT_EQ(r.free_shapes, 1);
    ASSERT_EQ(r.solids.size(), f.solids);
    for (const ReadSolid& s : r.solids) {
      SCOPED_TRACE(s.name);
      EXPECT_TRUE(s.valid);
      EXPECT_TRUE(s.closed);
      EXPECT_GT(s.volume, 0.0);
      ASSERT_TRUE(s.has_colour);
    }
  }
}

TEST_F(StepReadBack, VolumesPlacementsNamesAndColoursAreThoseAsked) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    ReadBack r = read_with_occt(file(f));
    // Only the first expected.size() solids are compared, position by position, so a fixture may
    // list fewer than it exports.
    ASSERT_GE(r.solids.size(), f.expected.size());
    for (std::size_t k = 0; k < f.expected.size(); ++k) {
      const ExpectedSolid& want = f.expected[k];
      const ReadSolid& got = r.solids[k];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got.name, want.name);
      // The volume tolerance is relative, one part in a billion, while the box bounds use an
      // absolute tolerance of 1e-6.
      EXPECT_NEAR(got.volume, want.volume, 1e-9 * want.volume);
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(got.min[a], want.min[a], 1e-6) << "axis " << a;
        EXPECT_NEAR(got.max[a], want.max[a], 1e-6) << "axis " << a;
      }
      // Each solid is expected to be either green or grey in sRGB, matched to within 1e-3 on each
      // channel.
      const std::array<double, 3> colour =
          want.green ? std::array<double, 3>{0.1, 0.48, 0.24} : std::array<double, 3>{0.76, 0.76, 0.76};
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.colour[c], colour[c], 1e-3);
    }
    if (!f.names.empty()) {
      std::vector<std::string> names;
      for (const ReadSolid& s : r.solids) names.push_back(s.name);
      EXPECT_EQ(names, f.names);
    }
  }
}

TEST_F(StepReadBack, TheProductCarriesTheBoardStem) {
  // The product name comes from the name of the exported project file without its extension.
  EXPECT_EQ(read_with_occt(file(fixture("two_components"))).product_name, "demo");
  EXPECT_EQ(read_with_occt(file(fixture("clockwise_board_and_holes"))).product_name, "project");
}

}  // namespace
}  // namespace corvadel::testing::step
