#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "dispatch/body_request.h"
#include "shell/main_window.h"

namespace corvadel::shell {

// The page scheme's address of the command road for large arguments and
// replies: a POST whose body is the command (see dispatch/body_request.h).
inline constexpr std::string_view kCommandBodyPath = "/.command";

// Answers one such request with the command's reply as the response body.
// `own_page` tells whether the view shows the program's own page: any other
// is refused like a request without the token. Parts sent ahead of a
// command are kept in `uploads`, the page's own.
void serve_command_body(WebKitURISchemeRequest* request, bool own_page, const std::string& token, BodyUploads& uploads,
                        AppContext& context);

}  // namespace corvadel::shell
