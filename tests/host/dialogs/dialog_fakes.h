#pragma once

// Stand-ins for the desktop's dialogs: a fake `zenity` first on PATH, and a
// private session bus that may carry a fake file chooser portal.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace corvadel::testing {

// Puts a fake zenity first on PATH and points the session bus at a socket
// that does not exist, so no portal can answer. The fake records its
// arguments and prints what answer() set. Restores the environment on exit.
class FakeZenity {
 public:
  FakeZenity();
  ~FakeZenity();
  FakeZenity(const FakeZenity&) = delete;
  FakeZenity& operator=(const FakeZenity&) = delete;

  // What the next run prints on standard output and its exit status.
  void answer(const std::string& stdout_bytes, int exit_status);
  bool ran() const;
  // The arguments of the last run, without the program name.
  std::vector<std::string> args() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> old_path_;
  std::optional<std::string> old_bus_;
};

// A dbus-daemon of the test's own with no services to start; sets
// DBUS_SESSION_BUS_ADDRESS while it lives.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  static bool available();

 private:
  GTestDBus* bus_ = nullptr;
};

// org.freedesktop.portal.Desktop's FileChooser on the current session bus,
// served from a thread of its own. Every request is answered with `response`
// and `uris`; with `spoof` another peer first sends a forged answer.
class FakePortal {
 public:
  // One request as received; each option in GVariant text form, e.g.
  // current_name -> "'board.step'", current_folder -> "b'/tmp'".
  struct Call {
    std::string method;
    std::string parent_window;
    std::string title;
    std::map<std::string, std::string> options;
  };

  FakePortal(std::uint32_t response, std::vector<std::string> uris, bool spoof = false);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  std::vector<Call> calls() const;

 private:
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  std::uint32_t response_;
  std::vector<std::string> uris_;
  bool spoof_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusConnection* spoofer_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace corvadel::testing
