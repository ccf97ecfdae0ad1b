#pragma once

#include <string_view>

#include "core/result.h"

namespace corvadel {

// True for the two address forms handed to the desktop unchanged.
bool is_web_address(std::string_view text);

// Hands a file, a folder or a web address to the desktop's default
// application through `xdg-open`, as its only argument. Any other text than a
// web address is made absolute first, so a name beginning with "-" cannot read
// as an option. The opener runs on its own: it is never waited for, yet never
// left as a zombie; it reads nothing (standard input is /dev/null) and prints
// to standard error only, so it cannot write into a command-line tool's
// answers. Fails with the system's text when the opener cannot be started.
Result<void> open_in_desktop(std::string_view target);

}  // namespace corvadel
