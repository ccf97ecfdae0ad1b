#pragma once

#include <gio/gio.h>

namespace corvadel::shell {

// The program's application identifier. One program per user, as desktop
// applications are: a second start finds the first on the session bus under
// this name and hands over to it (activating it raises its window) instead of
// opening a second window on the same projects and library.
inline constexpr const char* kApplicationId = "app.corvadel.Corvadel";
inline constexpr GApplicationFlags kApplicationFlags = G_APPLICATION_DEFAULT_FLAGS;

}  // namespace corvadel::shell
