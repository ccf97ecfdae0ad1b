#pragma once

// The navigation policy of the view: what a navigation or new-window request
// may do (stay on the program's origin, download, open in the browser, nothing).

#include <webkit2/webkit2.h>

namespace corvadel::shell {

void attach_navigation_policy(WebKitWebView* view);

}  // namespace corvadel::shell
