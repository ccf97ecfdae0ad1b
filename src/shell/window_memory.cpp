/*
 * Keeps a window's unmaximized size and maximized flag across runs, and mirrors the page's title
 * in the window's title. remember_window_state reads the saved state, applies it and hangs a
 * Remembered record on the window under kStateKey. The size, state and destroy handlers find that
 * record there, update it and call write_soon, which restarts a 500 ms timer so that a burst of
 * changes ends in one write_now. The record's destroy notifier cancels any pending timer before
 * freeing it.
 */
#include "shell/window_memory.h"

#include <cstdio>
#include <string_view>

#include "settings/window_state.h"

namespace corvadel::shell {

namespace {

constexpr const char* kStateKey = "corvadel-window-state";
constexpr const char* kProductTitle = "Corvadel";
constexpr guint kSettleMs = 500;

// The state as last seen, and the write waiting for the changes to settle.
struct Remembered {
  settings::WindowState state;
  // What was last written successfully; write_now compares against it, so a state that has not
  // changed is not written again.
  settings::WindowState written;
  // The id of the waiting timeout, or 0 when none is pending; every path that cancels or runs the
  // timeout resets this to 0.
  guint pending = 0;
};

Remembered* state_of(gpointer window) {
  return static_cast<Remembered*>(g_object_get_data(G_OBJECT(window), kStateKey));
}

void write_now(Remembered* r) {
  // A direct call, as on destroy, cancels the waiting timer first so it cannot write again
  // afterwards.
  if (r->pending != 0) g_source_remove(r->pending);
  r->pending = 0;
  const auto& s = r->state;
  if (s.width == r->written.width && s.height == r->written.height && s.maximized == r->written.maximized) return;
  // On failure `written` keeps its old value, so the next change tries the write again.
  if (auto written = settings::write_window_state(s); !written)
    std::fprintf(stderr, "corvadel: the window's size was not kept: %s\n", written.error().c_str());
  else
    r->written = s;
}

// Written a moment after the last change rather than only at close: a
// program that is killed (or whose session ends) still reopens as it was.
void write_soon(Remembered* r) {
  if (r->pending != 0) g_source_remove(r->pending);
  r->pending = g_timeout_add(
      kSettleMs,
      +[](gpointer p) -> gboolean {
        auto* r = static_cast<Remembered*>(p);
        // Cleared before write_now so that write_now does not remove the source that is running
        // now; G_SOURCE_REMOVE then ends it.
        r->pending = 0;
        write_now(r);
        return G_SOURCE_REMOVE;
      },
      r);
}

// The unmaximized size is what a restore returns to, so only it is kept.
void on_size_allocate(GtkWidget* widget, GdkRectangle*, gpointer) {
  auto* r = state_of(widget);
  // The record is null on a window that remember_window_state never set up.
  if (r == nullptr || gtk_window_is_maximized(GTK_WINDOW(widget))) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  // Zero sizes and repeats are ignored; for example, two allocations of 800x600 in a row lead to
  // one write.
  if (width > 0 && height > 0 && (width != r->state.width || height != r->state.height)) {
    r->state.width = width;
    r->state.height = height;
    write_soon(r);
  }
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  auto* r = state_of(widget);
  if (r != nullptr && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
    r->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    write_soon(r);
  }
  // FALSE lets any other handlers of the event run as well.
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer) {
  if (auto* r = state_of(widget)) write_now(r);
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr && *title != '\0' ? title : kProductTitle);
}

}  // namespace

void remember_window_state(GtkWindow* window) {
  auto* r = new Remembered();
  // A failed or absent read gives the default WindowState; because `written` matches it, a window
  // that is never resized or maximized writes nothing.
  r->state = r->written = settings::read_window_state().value_or(settings::WindowState{});
  g_object_set_data_full(
      G_OBJECT(window), kStateKey, r, +[](gpointer p) {
        auto* r = static_cast<Remembered*>(p);
        if (r->pending != 0) g_source_remove(r->pending);
        delete r;
      });
  // The unmaximized size is applied even when the window opens maximized, so an unmaximize returns
  // to it.
  gtk_window_set_default_size(window, r->state.width, r->state.height);
  if (r->state.maximized) gtk_window_maximize(window);
  g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

void follow_page_title(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
}

}  // namespace corvadel::shell
