// The XDG desktop portal's FileChooser over the session bus.
//
// A portal call answers at once with a Request object; the user's choice
// arrives later as that object's Response signal. The wait runs a loop on a
// main context of its own, so it neither needs nor disturbs the caller's loop
// (the window's GTK loop, or none at all in the command-line tools).

#include <gio/gio.h>

#include <string>

#include "core/json_util.h"
#include "dialogs/dialog_request.h"

namespace corvadel::dialogs::detail {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kFileChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// What the signal handlers report back to the waiting call.
struct Wait {
  GMainLoop* loop = nullptr;
  std::string portal_owner;  // the portal's unique bus name
  bool done = false;
  bool answered = false;
  std::optional<std::string> path;
};

void finish(Wait& wait) {
  wait.done = true;
  g_main_loop_quit(wait.loop);
}

// The first chosen URI as a local path; portal answers are URIs even for
// local files, with any byte of the name percent-encoded.
std::optional<std::string> first_path(GVariant* results) {
  g_autoptr(GVariant) uris = g_variant_lookup_value(results, "uris", G_VARIANT_TYPE_STRING_ARRAY);
  if (uris == nullptr || g_variant_n_children(uris) == 0) return std::nullopt;
  const char* uri = nullptr;
  g_variant_get_child(uris, 0, "&s", &uri);
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  g_autofree char* path = g_file_get_path(file);
  if (path == nullptr) return std::nullopt;
  return std::string(path);
}

void on_response(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                 gpointer user_data) {
  auto& wait = *static_cast<Wait*>(user_data);
  // A signal sent straight to us passes the bus's sender filter, so any peer
  // could claim to be the portal; only its current owner is believed.
  if (sender == nullptr || wait.portal_owner != sender) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  g_autoptr(GVariant) results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  // 0: a file was chosen; 1: cancelled; 2: the dialog ended otherwise (closed
  // by the window manager, say). Only 0 carries a path; none of them is a
  // reason to show a second dialog.
  wait.answered = true;
  if (response == 0) wait.path = first_path(results);
  finish(wait);
}

void on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                           gpointer user_data) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  // The portal went away (or was replaced) while its dialog was open: no
  // answer will come.
  auto& wait = *static_cast<Wait*>(user_data);
  if (wait.portal_owner != new_owner) finish(wait);
}

void on_closed(GDBusConnection*, gboolean, GError*, gpointer user_data) { finish(*static_cast<Wait*>(user_data)); }

// The object path the portal gives the request for `token`; known before the
// call so the Response cannot arrive before we listen for it.
std::string request_path(const char* unique_name, const std::string& token) {
  std::string sender = unique_name[0] == ':' ? unique_name + 1 : unique_name;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// D-Bus strings must be UTF-8; anything else would make GVariant refuse them.
GVariant* dbus_string(const std::string& text) { return g_variant_new_string(make_valid_utf8(text).c_str()); }

GVariant* filters_variant(const std::vector<FileFilter>& filters) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
  for (const auto& filter : filters) {
    if (filter.extensions.empty()) continue;
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    // Kind 0 is a glob pattern (1 would be a MIME type).
    for (const auto& ext : filter.extensions) g_variant_builder_add(&patterns, "(us)", 0u, any_case_glob(ext).c_str());
    g_variant_builder_add(&list, "(@s@a(us))", dbus_string(filter.name), g_variant_builder_end(&patterns));
  }
  return g_variant_builder_end(&list);
}

GVariant* call_parameters(const DialogRequest& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  if (!request.filters.empty()) g_variant_builder_add(&options, "{sv}", "filters", filters_variant(request.filters));
  if (request.kind == DialogKind::save_file && !request.proposed_name.empty()) {
    g_variant_builder_add(&options, "{sv}", "current_name", dbus_string(request.proposed_name));
  }
  // A file-name byte string with its terminating NUL, as the portal expects.
  if (request.folder) {
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(request.folder->c_str()));
  }
  // No parent window: the empty handle.
  return g_variant_new("(s@sa{sv})", "", dbus_string(request.title), &options);
}

PortalAnswer run_request(const DialogRequest& request, GMainLoop* loop) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    g_debug("file chooser portal: no session bus: %s", error->message);
    return {};
  }
  // A connection of our own rather than the shared one: it lives only for
  // this dialog, and losing it can never end the program.
  g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    g_debug("file chooser portal: cannot connect to the session bus: %s", error->message);
    return {};
  }

  Wait wait;
  wait.loop = loop;
  g_autofree char* token_text = g_strdup_printf("corvadel_%08x", g_random_int());
  std::string token = token_text;
  std::string expected = request_path(g_dbus_connection_get_unique_name(connection), token);

  guint response_id =
      g_dbus_connection_signal_subscribe(connection, kPortalName, kRequestInterface, "Response", expected.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
  guint owner_id = g_dbus_connection_signal_subscribe(connection, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                      "NameOwnerChanged", "/org/freedesktop/DBus", kPortalName,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, &wait, nullptr);
  gulong closed_id = g_signal_connect(connection, "closed", G_CALLBACK(on_closed), &wait);

  const char* method = request.kind == DialogKind::save_file ? "SaveFile" : "OpenFile";
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, kPortalName, kPortalPath, kFileChooserInterface, method, call_parameters(request, token),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply != nullptr) {
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // Portals older than the handle_token option choose their own path.
    if (expected != handle) {
      g_dbus_connection_signal_unsubscribe(connection, response_id);
      response_id = g_dbus_connection_signal_subscribe(connection, kPortalName, kRequestInterface, "Response", handle,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
    }
    g_autoptr(GVariant) owner = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owner != nullptr) {
      const char* unique = nullptr;
      g_variant_get(owner, "(&s)", &unique);
      wait.portal_owner = unique;
      if (!wait.done) g_main_loop_run(loop);
    }
  } else {
    g_debug("file chooser portal: %s failed: %s", method, error->message);
  }

  g_dbus_connection_signal_unsubscribe(connection, response_id);
  g_dbus_connection_signal_unsubscribe(connection, owner_id);
  g_signal_handler_disconnect(connection, closed_id);
  // Closing our connection also ends a request the portal may still hold.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  return PortalAnswer{wait.answered, std::move(wait.path)};
}

}  // namespace

PortalAnswer portal_pick(const DialogRequest& request) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  PortalAnswer answer = run_request(request, loop);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

}  // namespace corvadel::dialogs::detail
