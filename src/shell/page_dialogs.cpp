#include "shell/page_dialogs.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/json_util.h"
#include "dialogs/file_input.h"

namespace corvadel::shell {

namespace {

constexpr const char* kDialogTitle = "Corvadel";

// One open page dialog. The page waits until it is answered; a dialog
// closed any other way (the window going) answers as Cancel.
struct ScriptDialog {
  WebKitScriptDialog* request = nullptr;
  GtkWidget* entry = nullptr;  // prompts only
  bool answered = false;

  ~ScriptDialog() {
    if (!answered) webkit_script_dialog_close(request);
    webkit_script_dialog_unref(request);
  }
};

void on_script_dialog_response(GtkDialog* box, gint response, gpointer data) {
  auto* open = static_cast<ScriptDialog*>(data);
  bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the prompt answers null, as a cancelled one should.
      if (ok) webkit_script_dialog_prompt_set_text(open->request, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default:
      break;
  }
  open->answered = true;
  webkit_script_dialog_close(open->request);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// The text's width in the dialog: its longest line, within what reads as a
// message box. A label wrapped inside a scroller asks for the width of its
// longest word only, and a dialog that cannot be resized takes what its
// content asks for, so the box would be a sliver of a few characters a line.
constexpr int kMinTextWidth = 420;
constexpr int kMaxTextWidth = 640;
// The title, the buttons and the borders around the text.
constexpr int kDialogChrome = 160;

int natural_width(GtkWidget* widget, const char* text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

int wrapped_height(GtkWidget* widget, const char* text, int width) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &height);
  g_object_unref(layout);
  return height;
}

int screen_height(GtkWindow* parent) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(parent));
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(parent));
  GdkMonitor* monitor =
      shown != nullptr ? gdk_display_get_monitor_at_window(display, shown) : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return 768;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area.height;
}

// The message, wrapped at a width fitted to it; it scrolls only when it is
// taller than the screen leaves room for. `also_shown` is a text that must
// fit the same width (a prompt's proposed answer).
GtkWidget* message_label(GtkWindow* parent, const char* text, const char* also_shown) {
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  int want = natural_width(label, text);
  // The entry's frame and padding around its text.
  if (also_shown != nullptr) want = std::max(want, natural_width(label, also_shown) + 24);
  const int width = std::clamp(want, kMinTextWidth, kMaxTextWidth);
  const int height = wrapped_height(label, text, width);
  const int room = std::max(120, screen_height(parent) - kDialogChrome);
  gtk_widget_set_size_request(label, width, -1);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 height > room ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), std::min(height, room));
  gtk_container_add(GTK_CONTAINER(scroller), label);
  return scroller;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer data) {
  auto type = webkit_script_dialog_get_dialog_type(request);
  // The pages ask nothing before unloading; WebKit keeps its own wording for that.
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;

  auto* parent = GTK_WINDOW(data);
  GtkWidget* box = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(box), kDialogTitle);
  gtk_window_set_transient_for(GTK_WINDOW(box), parent);
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(box), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);

  auto* open = new ScriptDialog{webkit_script_dialog_ref(request)};
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(GTK_BOX(content), 12);
  const char* proposed =
      type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(request) : nullptr;
  gtk_box_pack_start(GTK_BOX(content), message_label(parent, webkit_script_dialog_get_message(request), proposed), TRUE,
                     TRUE, 0);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry), proposed != nullptr ? proposed : "");
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_box_pack_start(GTK_BOX(content), open->entry, FALSE, FALSE, 0);
  }
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // Escape answers GTK_RESPONSE_DELETE_EVENT, which reads as Cancel.
  g_signal_connect(box, "response", G_CALLBACK(on_script_dialog_response), open);
  g_object_set_data_full(
      G_OBJECT(box), "corvadel-script-dialog", open, +[](gpointer p) { delete static_cast<ScriptDialog*>(p); });
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(open->entry != nullptr ? open->entry : ok);
  return TRUE;
}

// The page's description of the file input the user just activated; see
// web/frame/filePicker.ts.
constexpr const char* kAskingInputScript =
    "const describe = window.__corvadelFileInput;\n"
    "return typeof describe === 'function' ? describe() : null;";

nlohmann::json read_description(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_object(value)) return nullptr;
  char* text = jsc_value_to_json(value, 0);
  if (text == nullptr) return nullptr;
  nlohmann::json described = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  return described.is_discarded() ? nlohmann::json(nullptr) : described;
}

void on_input_described(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = WEBKIT_FILE_CHOOSER_REQUEST(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Without a description the user still gets the program's dialog, titled "Open File".
  nlohmann::json described = read_description(value);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  std::optional<std::string> path = dialogs::pick_for_file_input(described);
  if (path) {
    const char* files[] = {path->c_str(), nullptr};
    webkit_file_chooser_request_select_files(request, files);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  g_object_ref(request);
  webkit_web_view_call_async_javascript_function(view, kAskingInputScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_input_described, request);
  return TRUE;
}

}  // namespace

void attach_page_dialogs(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

}  // namespace corvadel::shell
