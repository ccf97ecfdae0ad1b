/*
 * Closing the window always goes through begin_close: the window manager's close arrives as
 * delete-event, and Ctrl+Q arrives as a key press. begin_close builds one CloseWait per window and
 * starts it. The wait asks the page through ask_page, and ends when the page answers, when the
 * question fails, or when the limit passes. It then sets may_close and destroys the window, and
 * from then on delete-event passes through. The CloseRoad state belongs to the window's object
 * data, and freeing it cancels any question still pending.
 */
#include "shell/close_road.h"

#include <cstdio>
#include <memory>

#include "shell/close_wait.h"

namespace corvadel::shell {

namespace {

using namespace std::chrono_literals;

// This becomes the 5000 ms limit when CloseWait takes it as milliseconds.
constexpr auto kCloseLimit = 5s;

// The page's answer settles once its writes are done; a page without the
// hook (still loading, say) has nothing to write.
constexpr const char* kBeforeCloseScript =
    "const finish = window.__corvadelBeforeClose;\n"
    "if (typeof finish === 'function') await finish({ inputMarker: inputMarker === 1 });\n"
    "return true;";

// Keys the user typed just before closing may still wait in the web view's
// input queue, which the script call overtakes. A marker key queued behind
// them tells the page when it has handled every one of them.
constexpr guint kInputMarkerKey = GDK_KEY_F24;

// Builds a key event for the marker key and hands it straight to the view widget. It returns
// false, sending nothing, while the widget has no GdkWindow yet. The window gets its own reference
// because freeing the event releases one. The hardware keycode comes from the keymap's first entry
// for the key, and stays 0 when there is none.
bool send_key(WebKitWebView* view, GdkEventType type) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = kInputMarkerKey;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), kInputMarkerKey, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  // With a default seat, the event is marked as coming from that seat's keyboard.
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  return true;
}

// The release is sent only after the press was sent, so true means the page got a whole key
// stroke.
bool send_input_marker(WebKitWebView* view) { return send_key(view, GDK_KEY_PRESS) && send_key(view, GDK_KEY_RELEASE); }

// Per-window close state. One cancellable serves every question to the page, and may_close turns
// true only when the wait has ended.
struct CloseRoad {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  LogLine log;
  GCancellable* cancel = g_cancellable_new();
  std::unique_ptr<CloseWait> wait;
  bool may_close = false;

  // Cancelling makes a question still in flight finish with G_IO_ERROR_CANCELLED, which
  // on_page_answered drops without answering.
  ~CloseRoad() {
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
  }
};

// Always writes to stderr; writes to the log only when a log function was given.
void warn(const LogLine& log, const std::string& message) {
  std::fprintf(stderr, "corvadel: %s\n", message.c_str());
  if (log) log("error", message);
}

// One question to the page; the answer outlives the road only as far as
// the cancellable lets it.
struct Question {
  CloseWait::Answer answer;
  LogLine log;
};

// Takes ownership of the Question, so it is freed on every return. A cancelled call stays silent,
// because the road is gone. Any other error is logged and answers false, and the close still goes
// ahead as "failed". The script's return value is not used.
void on_page_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!gone) warn(question->log, std::string("Closing without the page's last saves: ") + error->message);
    g_error_free(error);
    if (gone) return;
    question->answer(false);
    return;
  }
  question->answer(true);
}

// The marker is queued before the script call starts, so it lies behind any keys still waiting.
// The page gets inputMarker 1 only when both marker events were delivered, and the script turns
// that into a boolean for the page's hook.
void ask_page(CloseRoad* road, CloseWait::Answer answer) {
  auto* question = new Question{std::move(answer), road->log};
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "inputMarker", g_variant_new_int32(send_input_marker(road->view) ? 1 : 0));
  webkit_web_view_call_async_javascript_function(road->view, kBeforeCloseScript, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, road->cancel, on_page_answered, question);
}

// Returns at once once the close is allowed. The wait is built on the first request only, so later
// Ctrl+Q or close requests reach start(), which refuses them, and the page is asked once.
// may_close is set before the destroy.
void begin_close(CloseRoad* road) {
  if (road->may_close) return;
  if (!road->wait) {
    road->wait = std::make_unique<CloseWait>(
        kCloseLimit, [road](CloseWait::Answer answer) { ask_page(road, std::move(answer)); },
        [road](CloseOutcome outcome) {
          if (outcome == CloseOutcome::timed_out) {
            warn(road->log, "Closing without the page's last saves: no answer within 5 s");
          }
          road->may_close = true;
          gtk_widget_destroy(GTK_WIDGET(road->window));
        });
  }
  road->wait->start();
}

// Returning TRUE stops GTK's default handler, which would destroy the window, until the wait
// allows the close.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* road = static_cast<CloseRoad*>(data);
  if (road->may_close) return FALSE;
  begin_close(road);
  return TRUE;
}

// Ctrl must be the only modifier here: Ctrl+Shift+Q gives CONTROL|SHIFT after the mask, not
// CONTROL, so the key passes on. Caps Lock is not in the mask, so Ctrl+Q with Caps Lock arrives as
// keyval Q and still closes.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  constexpr auto kModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  bool ctrl_only = (event->state & kModifiers) == GDK_CONTROL_MASK;
  if (!ctrl_only || (event->keyval != GDK_KEY_q && event->keyval != GDK_KEY_Q)) return FALSE;
  begin_close(static_cast<CloseRoad*>(data));
  return TRUE;
}

}  // namespace

// The handlers get a raw pointer to the road, which lives as long as the window's object data.
void attach_close_road(GtkWindow* window, WebKitWebView* view, LogLine log) {
  auto* road = new CloseRoad();
  road->window = window;
  road->view = view;
  road->log = std::move(log);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), road);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), road);
  g_object_set_data_full(
      G_OBJECT(window), "corvadel-close-road", road, +[](gpointer p) { delete static_cast<CloseRoad*>(p); });
}

}  // namespace corvadel::shell
