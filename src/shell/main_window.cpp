// The one window: builds it, serves the embedded pages under the program's
// scheme, and joins the roads that live in their own files (message_road,
// window_commands, download_road, navigation_policy, body_road, close_road,
// page_dialogs) to the view.

#include "shell/main_window.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>

#include "settings/settings.h"
#include "shell/asset_path.h"
#include "shell/body_road.h"
#include "shell/close_road.h"
#include "shell/download_road.h"
#include "shell/message_road.h"
#include "shell/navigation_policy.h"
#include "shell/offered_file_route.h"
#include "shell/page_dialogs.h"
#include "shell/reply_stream.h"
#include "shell/window.h"
#include "shell/window_commands.h"

namespace corvadel::shell {

namespace {

// Keys from resolve_asset_path are looked up under this prefix in the embedded resource, so the
// key "index.html" becomes "/app/index.html".
constexpr const char* kResourcePrefix = "/app/";
bool asset_exists(GResource* assets, const std::string& key) {
  std::string path = kResourcePrefix + key;
  return g_resource_get_info(assets, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

// Serves the embedded pages. Only requests for the program's own origin are
// answered; the path rules (fallbacks to the board page) are in resolve_asset_path.
void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* win = static_cast<Window*>(data);
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view origin = kPageOrigin;
  if (uri.substr(0, origin.size()) != origin || (uri.size() > origin.size() && uri[origin.size()] != '/')) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "refused request for %s", std::string(uri).c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string_view path = uri.substr(origin.size());
  // Command bodies and offered files are routed before the asset lookup, so no embedded asset can
  // stand in for them.
  if (path == kCommandBodyPath) {
    serve_command_body(request, shows_own_origin(win->view), win->token, win->uploads, *win->context);
    return;
  }
  if (path.starts_with(kOfferedPrefix)) {
    serve_offered_file(win->offers, request, path.substr(kOfferedPrefix.size()));
    return;
  }
  GResource* assets = win->context->assets;
  // asset_exists lets resolve_asset_path test candidate keys, so it can fall back to the board
  // page.
  auto key = resolve_asset_path(path, [assets](const std::string& k) { return asset_exists(assets, k); });
  GBytes* bytes = nullptr;
  if (key) {
    std::string res = kResourcePrefix + *key;
    bytes = g_resource_lookup_data(assets, res.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  // A path with no key and a key with no resource both end in NOT_FOUND.
  if (bytes == nullptr) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page asset for %s", std::string(uri).c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  // The response length is the asset's byte size. The local references are released once the
  // request has been finished.
  GInputStream* stream = reply_stream_new(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(*key).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A page that goes away mid-upload never sends the rest: its parts go with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WEBKIT_LOAD_STARTED comes with every new load, reloads included.
  if (event == WEBKIT_LOAD_STARTED) static_cast<Window*>(data)->uploads.clear();
}

// An automation session that asks for a view gets the one existing view back, not a new one.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "corvadel");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

// The token goes into a quoted script string. random_token gives only hex digits, so it needs no
// escaping. The frozen object and the fixed property keep page scripts from replacing the token.
std::string host_script(const std::string& token) {
  // Defined in the top frame only: frames cannot read it, so they cannot send commands.
  return "Object.defineProperty(window, '__corvadelHost', { value: Object.freeze({ token: '" + token + "', origin: '" +
         kPageOrigin + "' }), enumerable: false, configurable: false, writable: false });";
}

}  // namespace

// The token exists before the host script is built, and the scheme, download road and message
// handlers are set on the context and content manager before the view is made from them. The
// Window is freed when the GTK window is destroyed.
bool open_main_window(GtkApplication* app, AppContext& context, std::string& error) {
  auto* win = new Window();
  win->context = &context;
  win->token = random_token();

  // Website data lives under the settings folder's "webview" folder, with its cache in
  // "webview/cache".
  std::string data_dir = (settings::settings_dir() / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", (data_dir + "/cache").c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(web, kPageScheme, serve_page_asset, win, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // As a secure, CORS-enabled scheme, the pages count as a secure context and may fetch from their
  // own origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  attach_download_road(web, &context);

  // WebKit's own driver sets its inspector-server variable when it starts the
  // program; only then may the view be automated.
  const bool automated = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automated) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), win);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(host_script(win->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // These signal details match the handler names registered in attach_message_handlers.
  g_signal_connect(content, "script-message-with-reply-received::corvadel", G_CALLBACK(on_command_message), win);
  g_signal_connect(content, "script-message-with-reply-received::corvadelWindow", G_CALLBACK(on_window_message), win);
  // A false return sends main's on_activate to quit with status 101.
  if (!attach_message_handlers(content)) {
    error = "could not register the page command channel";
    return false;
  }

  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                           "is-controlled-by-automation", automated, nullptr));
  // Once the view is built on them, the context and content manager are needed here only through
  // the view, so the local references are dropped.
  g_object_unref(content);
  g_object_unref(web);
  WebKitSettings* view_settings = webkit_web_view_get_settings(win->view);
  // The page gets no developer tools, and its scripts cannot open windows on their own.
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);

  attach_navigation_policy(win->view);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win);

  build_window_frame(app, win);
  GtkWidget* window = GTK_WIDGET(win->window);
  // This destroy comes from the close road's gtk_widget_destroy once the page has answered or the
  // limit has passed.
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer p) { delete static_cast<Window*>(p); }), win);
  attach_page_dialogs(win->window, win->view);
  AppContext* app_context = &context;
  // Each close-road log line runs the fs_append_log command through the dispatcher, in the calling
  // thread.
  attach_close_road(win->window, win->view, [app_context](const std::string& level, const std::string& message) {
    app_context->dispatcher->dispatch(*app_context->commands, "fs_append_log",
                                      nlohmann::json{{"level", level}, {"message", message}});
  });

  webkit_web_view_load_uri(win->view, (std::string(kPageOrigin) + "/").c_str());
  gtk_widget_show_all(window);
  return true;
}

}  // namespace corvadel::shell
