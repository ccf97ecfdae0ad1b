#include "shell/main_window.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/downloads.h"
#include "core/file_io.h"
#include "core/json_util.h"
#include "dialogs/file_input.h"
#include "settings/settings.h"
#include "shell/asset_path.h"
#include "shell/body_road.h"
#include "shell/close_road.h"
#include "shell/file_offers.h"
#include "shell/offered_file_route.h"
#include "shell/page_dialogs.h"
#include "shell/reply_stream.h"

namespace corvadel::shell {

namespace {

constexpr const char* kResourcePrefix = "/app/";
constexpr int kWidth = 1366;
constexpr int kHeight = 768;

struct Window {
  AppContext* context = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string token;
  // The last primary-button press in the page: a window move starts from it.
  int press_button = 0;
  int press_x_root = 0;
  int press_y_root = 0;
  guint32 press_time = 0;
  int last_width = 0;
  int last_height = 0;
  // Files the user chose for a page file input, or the page asked to read by
  // a path it holds: each readable once under the address the answer names.
  FileOffers offers;
  // Parts of large arguments the page has sent ahead of their commands.
  BodyUploads uploads;
};

bool asset_exists(GResource* assets, const std::string& key) {
  std::string path = kResourcePrefix + key;
  return g_resource_get_info(assets, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

bool shows_own_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr) return false;
  size_t n = std::strlen(kPageOrigin);
  return std::strncmp(uri, kPageOrigin, n) == 0 && (uri[n] == '/' || uri[n] == '\0');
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
  if (path == kCommandBodyPath) {
    serve_command_body(request, shows_own_origin(win->view), win->token, win->uploads, *win->context);
    return;
  }
  if (path.starts_with(kOfferedPrefix)) {
    serve_offered_file(win->offers, request, path.substr(kOfferedPrefix.size()));
    return;
  }
  GResource* assets = win->context->assets;
  auto key = resolve_asset_path(path, [assets](const std::string& k) { return asset_exists(assets, k); });
  GBytes* bytes = nullptr;
  if (key) {
    std::string res = kResourcePrefix + *key;
    bytes = g_resource_lookup_data(assets, res.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (bytes == nullptr) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page asset for %s", std::string(uri).c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* stream = reply_stream_new(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, content_type_for(*key).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Replies are made in the message's own script context.
void reply_string(WebKitScriptMessageReply* reply, JSCValue* message, const std::string& text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string error_reply(const std::string& text) {
  return json{{"error", text}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

constexpr const char* kCommandRefused = "command refused: not sent by the program's own page";

// The message as JSON, or discarded with the JSON reader's text in `error`;
// a message that is not a string parses as nothing.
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

void start_window_drag(Window* win) {
  if (win->press_button != 1) return;
  gtk_window_begin_move_drag(win->window, win->press_button, win->press_x_root, win->press_y_root, win->press_time);
  win->press_button = 0;
}

// A page file input answered through the program's own dialog, with the
// title and filter the page gives for it: {url, name, path} of the chosen
// file, or null when cancelled. The path lets the page find the file again
// in a later session; a path that is not UTF-8 could not be, and is left out.
Result<json> pick_file_for_input(Window* win, const json& request) {
  auto it = request.find("input");
  std::optional<std::string> path = dialogs::pick_for_file_input(it == request.end() ? json(nullptr) : *it);
  if (!path) return json(nullptr);
  auto answer = offer_path_to_page(win->offers, *path);
  if (!answer) {
    gchar* name = g_path_get_basename(path->c_str());
    std::string reason = make_valid_utf8(name) + ": " + answer.error();
    g_free(name);
    return make_error(reason);
  }
  if (g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) (*answer)["path"] = *path;
  return answer;
}

// The window commands of the page's own title bar, and the file dialog of its
// file inputs. Any frame can post here:
// a message of the wrong shape is refused like one without the token.
gboolean on_window_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<Window*>(data);
  try {
    ParsedRequest parsed = read_message(message);
    const std::string* op = request_text(parsed.value, "op");
    if (!shows_own_origin(win->view) || !holds_token(win, parsed.value) || op == nullptr) {
      reply_string(reply, message, error_reply("window command refused"));
      return TRUE;
    }
    json ok = nullptr;
    if (*op == "minimize") {
      gtk_window_iconify(win->window);
    } else if (*op == "toggleMaximize") {
      if (gtk_window_is_maximized(win->window))
        gtk_window_unmaximize(win->window);
      else
        gtk_window_maximize(win->window);
    } else if (*op == "close") {
      gtk_window_close(win->window);
    } else if (*op == "startDragging") {
      start_window_drag(win);
    } else if (*op == "isMaximized") {
      ok = static_cast<bool>(gtk_window_is_maximized(win->window));
    } else if (*op == "pickFile" || *op == "readFile") {
      auto offered =
          *op == "pickFile" ? pick_file_for_input(win, parsed.value) : offer_file_to_page(win->offers, parsed.value);
      if (!offered) {
        reply_string(reply, message, error_reply(offered.error()));
        return TRUE;
      }
      ok = std::move(*offered);
    } else {
      reply_string(reply, message, error_reply("unknown window command " + *op));
      return TRUE;
    }
    reply_string(reply, message, json{{"ok", ok}}.dump());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvadel: window command failed: %s\n", e.what());
    reply_string(reply, message, error_reply("window command refused"));
  }
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    win->press_button = static_cast<int>(event->button);
    win->press_x_root = static_cast<int>(event->x_root);
    win->press_y_root = static_cast<int>(event->y_root);
    win->press_time = event->time;
  }
  return FALSE;
}

void notify_resized(Window* win) {
  webkit_web_view_evaluate_javascript(win->view, "window.dispatchEvent(new Event('corvadel:window-resized'))", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_size_allocate(GtkWidget*, GdkRectangle* rect, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (rect->width == win->last_width && rect->height == win->last_height) return;
  win->last_width = rect->width;
  win->last_height = rect->height;
  notify_resized(win);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    notify_resized(static_cast<Window*>(data));
  return FALSE;
}

void open_externally(const char* uri) {
  // Started without a shell: the address is one argument, never parsed.
  const char* argv[] = {"xdg-open", uri, nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    std::fprintf(stderr, "could not open %s: %s\n", uri, err->message);
    g_error_free(err);
  }
}

bool is_web_address(std::string_view uri) { return uri.starts_with("http://") || uri.starts_with("https://"); }

bool is_own_blob(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob)) return false;
  std::string_view rest = uri.substr(kBlob.size());
  std::string_view origin = kPageOrigin;
  return rest.starts_with(origin) && rest.size() > origin.size() && rest[origin.size()] == '/';
}

// One download of the page: saved under a temporary name in the downloads
// folder and moved to a free name only when complete, so the folder never
// shows a partial file and never loses one of its own.
struct Download {
  // The program's context outlives every download; the view may go first
  // (a download still running when the window closes), so it is held weakly.
  AppContext* context = nullptr;
  WebKitWebView* view = nullptr;
  std::string name;  // the name the user will see
  std::filesystem::path folder;
  std::filesystem::path temp;
  std::string failure;  // set once the download has failed

  Download(AppContext* c, WebKitWebView* v) : context(c), view(v) {
    if (view != nullptr) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  ~Download() {
    if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
};

// Tells the page, which shows the failure as a notification.
void report_download_failure(Download* job, const std::string& reason) {
  job->failure = reason;
  if (job->name.empty()) job->name = "download";
  std::string message = "Download failed: " + job->name + ": " + reason;
  std::fprintf(stderr, "%s\n", message.c_str());
  nlohmann::json log = {{"level", "error"}, {"message", message}};
  job->context->dispatcher->dispatch(*job->context->commands, "fs_append_log", log);
  if (job->view == nullptr) return;
  nlohmann::json detail = {{"fileName", job->name}, {"reason", reason}};
  std::string script = "window.dispatchEvent(new CustomEvent('corvadel:download-failed', { detail: " +
                       detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " }))";
  webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_download_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Download*>(data);
  job->name = download_file_name(suggested != nullptr ? suggested : "");
  auto folder = downloads_dir();
  Result<void> made = folder ? create_dir_all(*folder) : Result<void>(make_error(folder.error()));
  if (!made) {
    report_download_failure(job, made.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  job->folder = *folder;
  // What downloads killed midway left is removed before a new one starts.
  remove_download_leftovers(*folder);
  job->temp = *folder / download_temp_name();
  gchar* uri = g_filename_to_uri(job->temp.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<Download*>(data);
  if (job->failure.empty()) report_download_failure(job, error->message);
}

void on_download_finished(WebKitDownload*, gpointer data) {
  auto* job = static_cast<Download*>(data);
  if (job->temp.empty()) return;
  if (!job->failure.empty()) {
    ::unlink(job->temp.c_str());
    return;
  }
  auto placed = place_download(job->temp, job->folder, job->name);
  if (!placed) {
    ::unlink(job->temp.c_str());
    report_download_failure(job, placed.error());
    return;
  }
  // The page names the file as it was saved: "<name> (1)" when the name was taken.
  if (job->view == nullptr) return;
  nlohmann::json detail = {{"fileName", job->name}, {"savedName", placed->filename().string()}};
  std::string script = "window.dispatchEvent(new CustomEvent('corvadel:download-saved', { detail: " +
                       detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " }))";
  webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* job = new Download(static_cast<AppContext*>(data), webkit_download_get_web_view(download));
  g_object_set_data_full(
      G_OBJECT(download), "corvadel-download", job, +[](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), job);
}

bool is_modified_link_click(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  return (webkit_navigation_action_get_modifiers(action) & kModifiers) != 0 ||
         webkit_navigation_action_get_mouse_button(action) > 1;
}

// A page that goes away mid-upload never sends the rest: its parts go with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<Window*>(data)->uploads.clear();
}

// The view never leaves the program's origin: web addresses go to the
// desktop's browser, everything else is dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(request);
  std::string_view origin = kPageOrigin;
  bool own = uri.substr(0, origin.size()) == origin && (uri.size() == origin.size() || uri[origin.size()] == '/');
  bool blank = uri == "about:blank" || uri == "about:srcdoc";
  // A Ctrl-, Shift- or middle click on one of the program's own links would
  // load the pages anew over the running one and drop the board it holds:
  // such a click does nothing.
  if (own && is_modified_link_click(action)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || blank)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The page hands its exports over as object addresses of its own origin.
  // Those, and only those, become downloads; they never replace the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_blob(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (is_web_address(uri) && webkit_navigation_action_is_user_gesture(action))
    open_externally(std::string(uri).c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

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

std::string host_script(const std::string& token) {
  // Defined in the top frame only: frames cannot read it, so they cannot send commands.
  return "Object.defineProperty(window, '__corvadelHost', { value: Object.freeze({ token: '" + token + "', origin: '" +
         kPageOrigin + "' }), enumerable: false, configurable: false, writable: false });";
}

}  // namespace

bool open_main_window(GtkApplication* app, AppContext& context, std::string& error) {
  auto* win = new Window();
  win->context = &context;
  win->token = random_token();

  std::string data_dir = (settings::settings_dir() / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", (data_dir + "/cache").c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(web, kPageScheme, serve_page_asset, win, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), &context);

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
  g_signal_connect(content, "script-message-with-reply-received::corvadel", G_CALLBACK(on_command_message), win);
  g_signal_connect(content, "script-message-with-reply-received::corvadelWindow", G_CALLBACK(on_window_message), win);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvadel", nullptr) ||
      !webkit_user_content_manager_register_script_message_handler_with_reply(content, "corvadelWindow", nullptr)) {
    error = "could not register the page command channel";
    return false;
  }

  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                           "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  WebKitSettings* view_settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);

  g_signal_connect(win->view, "decide-policy", G_CALLBACK(on_decide_policy), win);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win);
  g_signal_connect(win->view, "button-press-event", G_CALLBACK(on_button_press), win);

  GtkWidget* window = gtk_application_window_new(app);
  win->window = GTK_WINDOW(window);
  gtk_window_set_title(win->window, "Corvadel");
  gtk_window_set_decorated(win->window, FALSE);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/favicon.ico", nullptr)) {
    gtk_window_set_icon(win->window, icon);
    g_object_unref(icon);
  }
  gtk_window_set_default_size(win->window, kWidth, kHeight);
  GdkGeometry min{};
  min.min_width = 1024;
  min.min_height = 640;
  gtk_window_set_geometry_hints(win->window, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), win);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), win);
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer p) { delete static_cast<Window*>(p); }), win);
  attach_page_dialogs(win->window, win->view);
  AppContext* app_context = &context;
  attach_close_road(win->window, win->view, [app_context](const std::string& level, const std::string& message) {
    app_context->dispatcher->dispatch(*app_context->commands, "fs_append_log",
                                      nlohmann::json{{"level", level}, {"message", message}});
  });

  webkit_web_view_load_uri(win->view, (std::string(kPageOrigin) + "/").c_str());
  gtk_widget_show_all(window);
  return true;
}

}  // namespace corvadel::shell
