#pragma once

#include <webkit2/webkit2.h>

namespace corvadel::shell {

// The page's alert, confirm and prompt dialogs and its file inputs, answered
// by the program itself: message dialogs of `window` titled "Corvadel", and
// the program's own file dialog with the title and filter of the input that
// asked.
void attach_page_dialogs(GtkWindow* window, WebKitWebView* view);

}  // namespace corvadel::shell
