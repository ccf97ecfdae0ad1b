#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace corvadel::shell {

// Writes one line to the program's log file (level, message).
using LogLine = std::function<void(const std::string& level, const std::string& message)>;

// Every way of closing the window (the page's Close button, the window
// manager's close, Ctrl+Q) first asks the page to
// finish its pending saves; the window goes when the page answers, or after
// five seconds with a line in the log.
void attach_close_road(GtkWindow* window, WebKitWebView* view, LogLine log);

}  // namespace corvadel::shell
