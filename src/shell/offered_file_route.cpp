/*
 * Turns a file path the page names into a one-time address under the program's own origin, and
 * serves that address. offer_file_to_page pulls the path from the request and calls
 * offer_path_to_page, which registers the file with FileOffers and answers its URL, name and size;
 * serve_offered_file later streams the file whose token the address carries.
 */
#include "shell/offered_file_route.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>

#include <string>

#include "core/json_util.h"
#include "dispatch/dispatcher.h"
#include "shell/main_window.h"

namespace corvadel::shell {

Result<json> offer_path_to_page(FileOffers& offers, std::string_view path) {
  auto offered = offers.offer(path);
  // A refused offer passes its reason on unchanged as the command's error.
  if (!offered) return make_error(offered.error());
  // The reply is JSON text, so the name is made valid UTF-8; for token abc the URL is kPageOrigin
  // followed by /.read/abc.
  return json{{"url", std::string(kPageOrigin) + std::string(kOfferedPrefix) + offered->token},
              {"name", make_valid_utf8(offered->name)},
              {"size", offered->size}};
}

Result<json> offer_file_to_page(FileOffers& offers, const json& request) {
  const std::string* path = request_text(request, "path");
  if (path == nullptr) return make_error("readFile needs a path");
  return offer_path_to_page(offers, *path);
}

void serve_offered_file(FileOffers& offers, WebKitURISchemeRequest* request, std::string_view token) {
  int fd = offers.take(token);
  if (fd < 0) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no file offered under this address");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  struct stat st {};
  // When fstat fails the size is -1, which WebKit takes as an unknown length; the stream is given
  // the descriptor with TRUE, so it closes it.
  gint64 size = ::fstat(fd, &st) == 0 ? static_cast<gint64>(st.st_size) : -1;
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Both local references are released once the request is finished.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace corvadel::shell
