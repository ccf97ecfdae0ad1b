// The message road: named commands the page posts as script messages, and the
// check of who sent them. See message_road.h.

#include "shell/message_road.h"

#include <cstdio>
#include <cstring>

namespace corvadel::shell {

bool shows_own_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  size_t n = std::strlen(kPageOrigin);
  return std::strncmp(uri, kPageOrigin, n) == 0 && (uri[n] == '/' || uri[n] == '\0');
}

void reply_string(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string error_reply(const std::string& text) {
  return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

ParsedRequest read_message(JSCValue* message) {
  if (!jsc_value_is_string(message)) return {json(json::value_t::discarded), ""};
  char* text = jsc_value_to_string(message);
  ParsedRequest parsed = parse_request_text(text == nullptr ? "" : text);
  g_free(text);
  return parsed;
}

bool holds_token(const Window* win, const json& request) {
  const std::string* token = request_text(request, "token");
  return token != nullptr && *token == win->token;
}

namespace {

// A reply the page waits for while its command runs on a worker thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
};

void run_command(Window* win, const std::string& name, json args, WebKitScriptMessageReply* reply, JSCValue* message) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply), JSC_VALUE(g_object_ref(message))};
  // Called on the UI thread: the dispatcher posts worker results back to the main context.
  win->context->dispatcher->dispatch_async(
      *win->context->commands, name, std::move(args), [pending](CommandReply&& answer) {
        reply_string(pending->reply, pending->message, reply_to_text(std::move(answer)));
        webkit_script_message_reply_unref(pending->reply);
        g_object_unref(pending->message);
        delete pending;
      });
}

// The handlers live in a script world of their own, and only the top frame's
// copy of that world holds a script: frames (of any origin, token or not) have
// no handler to post to. The page's world reaches it through events on the top
// window, which a frame of another origin cannot dispatch. Texts cross between
// the worlds as JSON, which keeps them whole (lone surrogates included).
constexpr const char* kBridgeWorld = "corvadel-bridge";

constexpr const char* kBridgeScript = R"js((() => {
  const handlers = window.webkit.messageHandlers;
  const channels = new Map([["corvadel", handlers.corvadel], ["corvadelWindow", handlers.corvadelWindow]]);
  window.addEventListener("corvadel-bridge-request", (event) => {
    if (typeof event.detail !== "string") return;
    let request;
    try { request = JSON.parse(event.detail); } catch { return; }
    if (!Array.isArray(request) || typeof request[0] !== "number") return;
    const [id, channel, message] = request;
    const answer = (ok, value) => window.dispatchEvent(
      new CustomEvent("corvadel-bridge-reply", { detail: JSON.stringify([id, ok, value]) }));
    const handler = channels.get(channel);
    if (handler === undefined) { answer(false, "no handler " + String(channel)); return; }
    handler.postMessage(message).then((r) => answer(true, r), (e) => answer(false, String(e && e.message || e)));
  });
})();)js";

// The page's world sees the same `window.webkit.messageHandlers` it would see
// with the handlers in its own world.
constexpr const char* kPageScript = R"js((() => {
  const target = window;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Custom = CustomEvent;
  const { stringify, parse } = JSON;
  const waiting = new Map();
  let next = 0;
  listen.call(target, "corvadel-bridge-reply", (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try { reply = parse(event.detail); } catch { return; }
    const pending = Array.isArray(reply) ? waiting.get(reply[0]) : undefined;
    if (pending === undefined) return;
    waiting.delete(reply[0]);
    if (reply[1] === true) pending.resolve(reply[2]);
    else pending.reject(new Error(String(reply[2])));
  });
  const channel = (name) => Object.freeze({
    postMessage(message) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        waiting.set(id, { resolve, reject });
        dispatch.call(target, new Custom("corvadel-bridge-request", { detail: stringify([id, name, message]) }));
      });
    },
  });
  const messageHandlers = Object.freeze({ corvadel: channel("corvadel"), corvadelWindow: channel("corvadelWindow") });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers }), enumerable: false, configurable: false, writable: false,
  });
})();)js";

void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool attach_message_handlers(WebKitUserContentManager* content) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvadel", kBridgeWorld) ||
      !webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvadelWindow", kBridgeWorld))
    return false;
  add_top_frame_script(content, kBridgeScript, kBridgeWorld);
  add_top_frame_script(content, kPageScript, nullptr);
  return true;
}

// Named commands from the page: a JSON text {token, cmd, args}; the answer is
// a JSON text {"ok": value} or {"error": text}. Nothing a message holds may end
// the program: every field is read without throwing.
gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* win = static_cast<Window*>(data);
  try {
    // The bridge can read and write any file: only the program's own page, in
    // its top frame, may use it. Frames have no handler to post to (see
    // attach_message_handlers) and the token is defined in the top frame only.
    if (!shows_own_origin(win->view) || !jsc_value_is_string(message)) {
      reply_string(reply, message, error_reply(kCommandRefused));
      return TRUE;
    }
    ParsedRequest parsed = read_message(message);
    if (parsed.value.is_discarded()) {
      reply_string(reply, message, error_reply(parsed.error));
      return TRUE;
    }
    json& request = parsed.value;
    const std::string* name = request_text(request, "cmd");
    if (!holds_token(win, request) || name == nullptr) {
      reply_string(reply, message, error_reply(kCommandRefused));
      return TRUE;
    }
    auto it = request.find("args");
    json args = (it == request.end() || it->is_null()) ? json::object() : std::move(*it);
    run_command(win, *name, std::move(args), reply, message);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvadel: page command failed: %s\n", e.what());
    reply_string(reply, message, error_reply(e.what()));
  } catch (...) {
    std::fprintf(stderr, "corvadel: page command failed\n");
    reply_string(reply, message, error_reply("command failed"));
  }
  return TRUE;
}

}  // namespace corvadel::shell
