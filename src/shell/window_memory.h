#pragma once

#include <webkit2/webkit2.h>

namespace corvadel::shell {

// Opens `window` at the size and maximized state it had when it last closed
// (the settings folder's window.json; the defaults the first time), and
// writes them back when it closes.
void remember_window_state(GtkWindow* window);

// Titles `window` as the page titles itself ("board — Corvadel"), "Corvadel"
// while the page names nothing.
void follow_page_title(GtkWindow* window, WebKitWebView* view);

}  // namespace corvadel::shell
