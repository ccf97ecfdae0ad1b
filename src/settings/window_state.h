#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace corvadel::settings {

// The window's size (unmaximized, in logical pixels) and whether it was
// maximized, as it was when it last closed.
struct WindowState {
  int width = 1366;
  int height = 768;
  bool maximized = false;
};

inline constexpr int kMinWindowWidth = 1024;
inline constexpr int kMinWindowHeight = 640;

// "window.json" in the settings folder.
std::filesystem::path window_state_path();

// The state a text holds; nullopt for anything else. Sizes are kept between
// the window's minimum and a bound no screen reaches.
std::optional<WindowState> parse_window_state(const std::string& text);
std::string window_state_to_text(const WindowState& state);

// Never fails: a missing or unreadable file reads as nullopt (the defaults).
std::optional<WindowState> read_window_state();
Result<void> write_window_state(const WindowState& state);

}  // namespace corvadel::settings
