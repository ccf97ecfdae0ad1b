#pragma once

// The download road: where the page's downloads are saved and how the page
// hears of each one.

#include <webkit2/webkit2.h>

#include "shell/main_window.h"

namespace corvadel::shell {

// `context` outlives every download.
void attach_download_road(WebKitWebContext* web, AppContext* context);

}  // namespace corvadel::shell
