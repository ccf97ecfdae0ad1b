#pragma once

#include <gtk/gtk.h>

#include <string>

#include "dispatch/dispatcher.h"

namespace corvadel::shell {

// The custom scheme that serves the embedded pages; one fixed origin so the
// pages' local storage survives restarts.
inline constexpr const char* kPageScheme = "corvadel";
inline constexpr const char* kPageOrigin = "corvadel://app";

struct AppContext {
  const Dispatcher* dispatcher = nullptr;
  CommandContext* commands = nullptr;
  GResource* assets = nullptr;
};

// Builds and shows the one window on the board page. Returns false with
// `error` set when the window cannot be built.
bool open_main_window(GtkApplication* app, AppContext& context, std::string& error);

}  // namespace corvadel::shell
