#include "dialogs/dialog_fakes.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

namespace corvadel::testing {

namespace {

// Keeps an unset variable apart from an empty one, so restore_env can remove it instead of setting
// it to "".
std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

// Puts a variable back as get_env saw it: set with overwrite when it had a value, removed when it
// had none.
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

// Records its arguments NUL-separated, prints the prepared answer, exits as told.
constexpr const char* kFakeZenity = R"(#!/bin/sh
printf '%s\0' "$@" > "$FAKE_ZENITY_ARGS"
cat "$FAKE_ZENITY_REPLY"
exit "$FAKE_ZENITY_EXIT"
)";

// Both methods take a parent window, a title and an option dictionary, and return a request object
// path. Only the first interface of this XML is registered below.
constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Builds the body of a Request.Response signal: the response code, then a vardict. The vardict
// holds "uris" as a string array only when at least one URI is given. With no URIs the dictionary
// is empty.
GVariant* response_parameters(std::uint32_t response, const std::vector<std::string>& uris) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (!uris.empty()) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
    g_variant_builder_add(&results, "{sv}", "uris", g_variant_builder_end(&list));
  }
  return g_variant_new("(ua{sv})", response, &results);
}

// Opens a new connection to the session bus named by the environment at call time. Each call
// therefore is a separate peer with its own unique name, which lets the spoofer send as someone
// other than the portal. Throws runtime_error with GLib's message when the address is unknown or
// the connection fails.
GDBusConnection* connect_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) throw std::runtime_error(error->message);
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // The address is freed before the check, so the throw below does not leave it allocated.
  g_free(address);
  if (c == nullptr) throw std::runtime_error(error->message);
  return c;
}

}  // namespace

// The previous PATH and bus address are captured in the initializer list, before the body changes
// them.
FakeZenity::FakeZenity() : old_path_(get_env("PATH")), old_bus_(get_env("DBUS_SESSION_BUS_ADDRESS")) {
  auto script = dir_.path() / "zenity";
  write_text(script, kFakeZenity);
  ::chmod(script.c_str(), 0755);
  // Prepends the temporary directory, e.g. "/tmp/x" and "/usr/bin" give "/tmp/x:/usr/bin". With no
  // earlier PATH the directory alone becomes the search path.
  std::string path = dir_.path().string() + (old_path_ ? ":" + *old_path_ : std::string());
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_.path() / "no-bus").string()).c_str(), 1);
  ::setenv("FAKE_ZENITY_ARGS", (dir_.path() / "args").c_str(), 1);
  ::setenv("FAKE_ZENITY_REPLY", (dir_.path() / "reply").c_str(), 1);
  // Starts in the cancel state: empty output and exit status 1. This also sets FAKE_ZENITY_EXIT,
  // which the script needs and the lines above do not set.
  answer("", 1);
}

// Restores PATH and the bus address to their values at construction.
FakeZenity::~FakeZenity() {
  restore_env("PATH", old_path_);
  restore_env("DBUS_SESSION_BUS_ADDRESS", old_bus_);
  // Removes the three variables that only the fake uses.
  for (const char* name : {"FAKE_ZENITY_ARGS", "FAKE_ZENITY_REPLY", "FAKE_ZENITY_EXIT"}) ::unsetenv(name);
}

// Deletes the args file, so ran() and args() see only runs made after this call.
void FakeZenity::answer(const std::string& stdout_bytes, int exit_status) {
  write_text(dir_.path() / "reply", stdout_bytes);
  ::setenv("FAKE_ZENITY_EXIT", std::to_string(exit_status).c_str(), 1);
  std::filesystem::remove(dir_.path() / "args");
}

// True once the script has written its args file since the last answer(). The script creates the
// file even when it gets no arguments.
bool FakeZenity::ran() const { return std::filesystem::exists(dir_.path() / "args"); }

// Each NUL ends one argument, so "a\0b\0" gives {"a","b"} and an empty file gives none.
std::vector<std::string> FakeZenity::args() const {
  std::string all = read_text(dir_.path() / "args");
  std::vector<std::string> out;
  size_t start = 0;
  // start moves past each NUL found. The loop stops when no further NUL follows start.
  for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1) {
    out.push_back(all.substr(start, nul - start));
  }
  return out;
}

// GTestDBus runs dbus-daemon, so tests skip when it is not on PATH. The pointer is only compared
// after g_free, never read.
bool PrivateBus::available() {
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  g_free(daemon);
  return daemon != nullptr;
}

// Starts the daemon at once. g_test_dbus_up points DBUS_SESSION_BUS_ADDRESS at it, so connections
// made afterwards, FakePortal's included, land there.
PrivateBus::PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }

// Stops the daemon before the last reference is dropped.
PrivateBus::~PrivateBus() {
  g_test_dbus_down(bus_);
  g_object_unref(bus_);
}

FakePortal::FakePortal(std::uint32_t response, std::vector<std::string> uris, bool spoof)
    : response_(response), uris_(std::move(uris)), spoof_(spoof) {
  // Lets the constructor wait until the thread is serving, or rethrow the thread's connection
  // error. The promise lives in this frame, which started.get() keeps alive for as long as the
  // thread touches it.
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    context_ = g_main_context_new();
    // With the context as thread default, the connections made next and their method calls are
    // bound to it, so on_call runs on this thread while loop_ runs.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    try {
      // The portal answers on connection_. spoofer_ is a second peer, used only to send the forged
      // Response.
      connection_ = connect_session_bus();
      spoofer_ = connect_session_bus();
    } catch (...) {
      g_main_context_pop_thread_default(context_);
      // Stores the connection error for started.get() below to rethrow. The thread then ends
      // without running the loop.
      ready.set_exception(std::current_exception());
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
    // Static, so the table outlives the registration. Only method calls are handled; there are no
    // properties.
    static const GDBusInterfaceVTable kVtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    // Passes this as user data, which on_call casts back to reach the portal's state.
    guint object = g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop",
                                                     node->interfaces[0], &kVtable, this, nullptr, nullptr);
    // Requests the portal's well-known name synchronously, so clients can find it as soon as the
    // constructor returns. The reply is released without its value being examined.
    GVariant* owned = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned != nullptr) g_variant_unref(owned);
    ready.set_value();
    // Runs until the destructor quits loop_. The object is then unregistered and the context
    // popped on this same thread.
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection_, object);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  });
  // Blocks until ready is set, rethrowing any exception the thread stored.
  started.get();
}

// Quits and joins before closing the connections, so on_call cannot run while they are being
// closed.
FakePortal::~FakePortal() {
  if (loop_ != nullptr) g_main_loop_quit(loop_);
  thread_.join();
  for (GDBusConnection* c : {connection_, spoofer_}) {
    if (c == nullptr) continue;
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  // The loop is released before its context.
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
}

// Returns a copy taken under the lock, because on_call appends from the portal thread.
std::vector<FakePortal::Call> FakePortal::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Handles OpenFile and SaveFile alike: it records the request, replies with a request handle, then
// emits Response on that handle to the caller alone. The handle is the caller's unique name
// without its leading ':' and with '.' turned to '_', followed by the token. For example, ":1.42"
// with token "corvadel_3" gives /org/freedesktop/portal/desktop/request/1_42/corvadel_3.
void FakePortal::on_call(GDBusConnection* connection, const char* sender, const char*, const char*, const char* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto& portal = *static_cast<FakePortal*>(self);
  const char* parent = nullptr;
  const char* title = nullptr;
  GVariant* options = nullptr;
  // &s borrows the strings from parameters. @a{sv} takes a reference to options, which is dropped
  // below.
  g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);

  Call call{method, parent, title, {}};
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // Each value is kept in GVariant text form without type annotations, e.g. 'board.step'.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    gchar* text = g_variant_print(value, FALSE);
    call.options[key] = text;
    g_free(text);
    g_variant_unref(value);
  }
  // Without a handle_token from the caller, the handle ends in "t".
  const char* token = "t";
  g_variant_lookup(options, "handle_token", "&s", &token);
  std::string unique = sender + 1;
  for (char& c : unique) {
    if (c == '.') c = '_';
  }
  std::string handle = "/org/freedesktop/portal/desktop/request/" + unique + "/" + token;
  // token borrows from options, so the handle is built before options is released.
  g_variant_unref(options);
  {
    std::lock_guard lock(portal.mutex_);
    portal.calls_.push_back(std::move(call));
  }

  // The method reply goes out before any Response, so the client knows the handle before a signal
  // on it arrives.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
  // With spoof, a second peer first emits a success Response naming another file to the same
  // destination and path. A client that checks the signal's sender must drop it and keep waiting.
  if (portal.spoof_) {
    g_dbus_connection_emit_signal(portal.spoofer_, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  response_parameters(0, {"file:///spoofed.step"}), nullptr);
    // A round trip through the bus: the forged answer is on its way to the
    // client before the real one is sent.
    GVariant* id = g_dbus_connection_call_sync(portal.spoofer_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (id != nullptr) g_variant_unref(id);
  }
  // The real Response comes from the connection that requested the portal name, carrying the
  // configured code and URIs.
  g_dbus_connection_emit_signal(connection, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                response_parameters(portal.response_, portal.uris_), nullptr);
}

}  // namespace corvadel::testing
