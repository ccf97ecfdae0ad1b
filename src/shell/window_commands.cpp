// The window commands of the page's own title bar (minimize, maximize, close,
// move) and the file dialog of its file inputs, and the window's frame: its
// title, size, and the resize notice the page hears.

#include "shell/window_commands.h"

#include <cstdio>
#include <optional>

#include "dialogs/file_input.h"
#include "shell/message_road.h"
#include "shell/offered_file_route.h"
#include "shell/window_memory.h"

namespace corvadel::shell {

namespace {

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

}  // namespace

void build_window_frame(GtkApplication* app, Window* win) {
  GtkWidget* window = gtk_application_window_new(app);
  win->window = GTK_WINDOW(window);
  gtk_window_set_title(win->window, "Corvadel");
  gtk_window_set_decorated(win->window, FALSE);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/favicon.ico", nullptr)) {
    gtk_window_set_icon(win->window, icon);
    g_object_unref(icon);
  }
  // At the size and state it was closed at; 1366 x 768 the first time.
  remember_window_state(win->window);
  GdkGeometry min{};
  min.min_width = 1024;
  min.min_height = 640;
  gtk_window_set_geometry_hints(win->window, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  g_signal_connect(win->view, "button-press-event", G_CALLBACK(on_button_press), win);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), win);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), win);
  follow_page_title(win->window, win->view);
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

}  // namespace corvadel::shell
