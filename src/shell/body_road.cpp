#include "shell/body_road.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "dispatch/body_request.h"
#include "settings/settings.h"
#include "shell/reply_stream.h"

namespace corvadel::shell {

namespace {

constexpr const char* kCommandRefused = "command refused: not sent by the program's own page";

void finish(WebKitURISchemeRequest* request, BodyReply&& reply) {
  auto* text = new std::string(std::move(reply.text));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GInputStream* stream = reply_stream_new(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  // The page reads the kind of answer from the header: a scheme response has
  // no headers of its own.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

BodyRequestSource source_of(WebKitURISchemeRequest* request, GInputStream* body) {
  BodyRequestSource source;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  source.method = method != nullptr ? method : "";
  source.body = body;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    source.origin = soup_message_headers_get_one(headers, "Origin");
    goffset length = soup_message_headers_get_content_length(headers);
    if (length > 0) source.length_hint = static_cast<std::size_t>(length);
  }
  // A model of many megabytes is written to disk as it arrives, not held:
  // WebKit holds the body once already.
  source.spool_dir = settings::settings_dir();
  return source;
}

}  // namespace

void serve_command_body(WebKitURISchemeRequest* request, bool own_page, const std::string& token, BodyUploads& uploads,
                        AppContext& context) {
  BodyRequest parsed;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  try {
    BodyRequestSource source = source_of(request, body);
    parsed = own_page ? read_body_request(source, token, kPageOrigin, &uploads) : BodyRequest{{}, {}, kCommandRefused};
  } catch (const std::exception& e) {
    parsed.refusal = e.what();
  }
  if (body != nullptr) g_object_unref(body);
  if (!parsed.refusal.empty()) {
    finish(request, body_error_reply(parsed.refusal));
    return;
  }
  if (parsed.name.empty()) {
    // A part, kept until its command comes.
    finish(request, body_reply(CommandReply{true, nullptr, {}}));
    return;
  }
  // A long command answers later, from the UI thread: the request is held until then.
  g_object_ref(request);
  // The spooled argument's file stays open until the command has answered.
  context.dispatcher->dispatch_async(*context.commands, parsed.name, std::move(parsed.args),
                                     [request, spool = parsed.spool](CommandReply&& reply) {
                                       finish(request, body_reply(std::move(reply)));
                                       g_object_unref(request);
                                     });
}

}  // namespace corvadel::shell
