/*
 * Reads and writes the window's unmaximized size and maximized flag as a small JSON object in
 * window.json in the settings folder. parse_window_state checks all incoming text:
 * read_window_state feeds it the file's contents, and write_window_state passes it, through
 * parses, to write_data_file together with the text made by window_state_to_text.
 */
#include "settings/window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "settings/settings.h"

namespace corvadel::settings {

namespace {

// Larger than any screen: a damaged file must not open a window no one can
// see the edges of.
constexpr int kMaxWindowSide = 16384;

bool parses(const std::string& text) { return parse_window_state(text).has_value(); }

}  // namespace

std::filesystem::path window_state_path() { return settings_dir() / "window.json"; }

std::optional<WindowState> parse_window_state(const std::string& text) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object, so bad text returns nullopt instead of throwing.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  auto width = value.find("width");
  auto height = value.find("height");
  auto maximized = value.find("maximized");
  if (width == value.end() || height == value.end() || !width->is_number_integer() || !height->is_number_integer())
    return std::nullopt;
  WindowState state;
  // Clamping is done in long long before narrowing to int, so a stored 99999999999 becomes 16384
  // instead of wrapping, and a stored 500 becomes 1024.
  state.width = static_cast<int>(std::clamp<long long>(width->get<long long>(), kMinWindowWidth, kMaxWindowSide));
  state.height = static_cast<int>(std::clamp<long long>(height->get<long long>(), kMinWindowHeight, kMaxWindowSide));
  // A missing or non-boolean "maximized" reads as false and does not reject the file.
  state.maximized = maximized != value.end() && maximized->is_boolean() && maximized->get<bool>();
  return state;
}

std::string window_state_to_text(const WindowState& state) {
  return nlohmann::json{{"width", state.width}, {"height", state.height}, {"maximized", state.maximized}}.dump(2) +
         "\n";
}

std::optional<WindowState> read_window_state() {
  auto text = read_file(window_state_path());
  if (!text) return std::nullopt;
  return parse_window_state(*text);
}

Result<void> write_window_state(const WindowState& state) {
  std::error_code ec;
  // The error code is dropped here; if the folder cannot be made, the outcome is left to
  // write_data_file.
  std::filesystem::create_directories(settings_dir(), ec);
  return write_data_file(window_state_path(), window_state_to_text(state), parses);
}

}  // namespace corvadel::settings
