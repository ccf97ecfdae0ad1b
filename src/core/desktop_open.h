#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel {

// True for the two address forms the view hands to the desktop's browser.
bool is_web_address(std::string_view text);

// The canonical path of what the desktop may be asked to open: an existing
// regular file or folder, never a web address, a desktop launcher (by its
// name or its content) or a file marked executable, since the desktop's
// default application for those runs them. `missing` is the text answered
// when nothing exists at the path.
Result<std::string> openable_path(std::string_view path, const char* missing);

// An http:// or https:// address that the desktop's browser may be given:
// one that parses as such, names a host and holds no blank or control
// character (which the opener could split or read otherwise).
Result<std::string> openable_web_address(std::string_view address);

// Whether open_in_desktop hands web addresses to the desktop's browser (the
// page asked the user first) or refuses them like any other non-file.
enum class WebAddresses { kRefused, kOpened };

// Hands `target` to the desktop's default application through `xdg-open`,
// as its only argument, once openable_path (or, for a web address where
// `web` allows one, openable_web_address) accepted it (it answers that
// function's errors), so a name beginning with "-" cannot read as an option.
// The opener runs on its own: it is never waited for, yet never left as a
// zombie; it reads nothing (standard input is /dev/null) and prints to
// standard error only, so it cannot write into a command-line tool's
// answers. Fails with the system's text when the opener cannot be started.
Result<void> open_in_desktop(std::string_view target, const char* missing, WebAddresses web = WebAddresses::kRefused);

}  // namespace corvadel
