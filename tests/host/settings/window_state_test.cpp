/*
 * Tests the saved window size: a round trip through write_window_state and read_window_state in a
 * temporary home, the bounds and refusals of parse_window_state, and that an unreadable
 * window.json is set aside rather than lost.
 */
#include "settings/window_state.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvadel::testing {
namespace {

using settings::WindowState;

TEST(WindowState, ReadsBackWhatWasWritten) {
  TempHome home;
  // No window.json exists yet, so the first read is empty.
  EXPECT_FALSE(settings::read_window_state().has_value());
  ASSERT_TRUE(settings::write_window_state({1600, 900, true}));
  auto state = settings::read_window_state();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->width, 1600);
  EXPECT_EQ(state->height, 900);
  EXPECT_TRUE(state->maximized);
  EXPECT_EQ(settings::window_state_path(), home.settings_dir() / "window.json");
}

// Width is held between 1024 and 16384, and height is raised to at least 640. A non-boolean
// maximized counts as false. A fractional width, a missing height, an array, empty text or
// truncated text gives nothing.
TEST(WindowState, KeepsSizesWithinTheWindowsBoundsAndRefusesOtherText) {
  struct Case {
    const char* text;
    std::optional<WindowState> want;
  } cases[] = {
      {R"({"width": 1200, "height": 700})", WindowState{1200, 700, false}},
      {R"({"width": 200, "height": 100, "maximized": true})", WindowState{1024, 640, true}},
      {R"({"width": 99999999999, "height": 800})", WindowState{16384, 800, false}},
      {R"({"width": 1200, "height": 700, "maximized": "yes"})", WindowState{1200, 700, false}},
      {R"({"width": 1200.5, "height": 700})", std::nullopt},
      {R"({"width": 1200})", std::nullopt},
      {R"([1200, 700])", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = settings::parse_window_state(c.text);
    // Asserted so the dereferences below run only when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->width, c.want->width);
    EXPECT_EQ(got->height, c.want->height);
    EXPECT_EQ(got->maximized, c.want->maximized);
  }
}

TEST(WindowState, KeepsADamagedFileBesideTheNewOne) {
  TempHome home;
  std::filesystem::create_directories(home.settings_dir());
  write_text(settings::window_state_path(), "not json");
  EXPECT_FALSE(settings::read_window_state().has_value());
  ASSERT_TRUE(settings::write_window_state({1300, 720, false}));
  EXPECT_EQ(settings::read_window_state()->width, 1300);
  // The damaged file is renamed with the "window.json.unreadable-" prefix, not deleted, and
  // exactly one such copy is expected.
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(home.settings_dir()))
    if (entry.path().filename().string().starts_with("window.json.unreadable-")) kept += 1;
  EXPECT_EQ(kept, 1);
}

}  // namespace
}  // namespace corvadel::testing
