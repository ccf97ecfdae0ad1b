/*
 * Fetches the release manifest with one blocking libsoup request. The address is parsed and must
 * be https with a host; a fresh session gets the timeout as both its timeout and idle-timeout, and
 * the GET carries no-cache and JSON Accept headers. After sending, the final address must still be
 * https, and the body is then read in 16 KiB chunks up to kMaxReleaseAnswerBytes. Every GLib
 * object created here is released before returning, whichever path is taken.
 */
#include "core/release_fetch.h"

#include <libsoup/soup.h>

#include <string>

namespace corvadel {

namespace {

bool is_https(GUri* uri) { return uri != nullptr && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0; }

}  // namespace

Result<ReleaseAnswer> fetch_release_manifest(std::string_view url, std::chrono::seconds timeout) {
  const std::string address(url);
  GUri* uri = g_uri_parse(address.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const bool https = is_https(uri) && g_uri_get_host(uri) != nullptr && *g_uri_get_host(uri) != '\0';
  if (!https) {
    if (uri != nullptr) g_uri_unref(uri);
    return make_error("The update server's address must begin with https://: " + address);
  }
  // A zero or negative timeout becomes one second, since 0 would turn libsoup's limit off.
  const auto seconds = static_cast<guint>(timeout.count() > 0 ? timeout.count() : 1);
  // A session of its own: it holds no cache, and it belongs to this thread.
  SoupSession* session = soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds, nullptr);
  SoupMessage* message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  soup_message_headers_replace(headers, "Cache-Control", "no-cache, no-store");
  soup_message_headers_replace(headers, "Pragma", "no-cache");
  soup_message_headers_replace(headers, "Accept", "application/json");

  GError* error = nullptr;
  GInputStream* stream = soup_session_send(session, message, nullptr, &error);
  // This error stands unless the body is read whole, so a failed send or read answers it; the
  // GError text is not passed on.
  Result<ReleaseAnswer> result = make_error(kUpdateServerUnreachable);
  if (stream != nullptr) {
    // A redirect may not lead to a plain address.
    if (!is_https(soup_message_get_uri(message))) {
      result = make_error("The update server redirected to an address that is not https://");
    } else {
      ReleaseAnswer answer;
      // Any status is kept as sent; a 404 still succeeds here, and the caller judges it.
      answer.status = static_cast<int>(soup_message_get_status(message));
      char buf[16384];
      bool read_whole = true;
      for (;;) {
        gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, &error);
        if (n < 0) {
          read_whole = false;
          break;
        }
        if (n == 0) break;
        // The check comes before appending, so the body never passes the limit: at 1,040,000 bytes
        // a full 16,384-byte chunk would reach 1,056,384, over 1,048,576, and fails.
        if (answer.body.size() + static_cast<size_t>(n) > kMaxReleaseAnswerBytes) {
          result = make_error("The update server's answer is larger than 1 MiB");
          read_whole = false;
          break;
        }
        answer.body.append(buf, static_cast<size_t>(n));
      }
      if (read_whole) result = std::move(answer);
    }
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(message);
  g_object_unref(session);
  return result;
}

}  // namespace corvadel
