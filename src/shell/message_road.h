#pragma once

// The message road: the page's named commands as script messages
// ({token, cmd, args} in, {"ok": value} or {"error": text} out), the check of
// who sent a message (the program's own page in its top frame, holding the
// token), and the reply helpers the window commands share.

#include <webkit2/webkit2.h>

#include <string>

#include "core/json_util.h"
#include "dispatch/dispatcher.h"
#include "shell/window.h"

namespace corvadel::shell {

inline constexpr const char* kCommandRefused = "command refused: not sent by the program's own page";

// True when the view shows a page of the program's own origin.
bool shows_own_origin(WebKitWebView* view);

// True when the request carries the window's token.
bool holds_token(const Window* win, const json& request);

// The message as JSON, or discarded with the JSON reader's text in `error`;
// a message that is not a string parses as nothing.
ParsedRequest read_message(JSCValue* message);

// Replies are made in the message's own script context.
void reply_string(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text);

std::string error_reply(const std::string& text);

// Registers the script messages `corvadel` and `corvadelWindow` so that only
// the top frame can post them; false when WebKit refuses a handler.
bool attach_message_handlers(WebKitUserContentManager* content);

// The handler of the script message `corvadel`; `data` is the Window.
gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data);

}  // namespace corvadel::shell
