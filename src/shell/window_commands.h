#pragma once

// The window commands of the page's own title bar and file inputs (the script
// message `corvadelWindow`), and the window's frame: title, size, resize notice.

#include <webkit2/webkit2.h>

#include "shell/window.h"

namespace corvadel::shell {

// Makes the window around `win->view` (set in `win->window`): title, icon,
// default and least size, and the signals that start a move and tell the page
// of a new size.
void build_window_frame(GtkApplication* app, Window* win);

// The handler of the script message `corvadelWindow`; `data` is the Window.
gboolean on_window_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data);

}  // namespace corvadel::shell
