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

}  // namespace

// Named commands from the page: a JSON text {token, cmd, args}; the answer is
// a JSON text {"ok": value} or {"error": text}. Nothing a message holds may end
// the program: every field is read without throwing.
gboolean on_command_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* win = static_cast<Window*>(data);
  try {
    // The bridge can read and write any file: only the program's own page, in
    // its top frame (the only holder of the token), may use it.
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
