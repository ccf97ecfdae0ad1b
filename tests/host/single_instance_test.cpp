#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>

#include "dialogs/dialog_fakes.h"
#include "shell/app_identity.h"

namespace corvadel::testing {
namespace {

struct HandOver {
  GMainLoop* loop;
  int activations = 0;
  std::optional<int> probe_status;
};

// A second start with the program's identifier finds the running one on the
// session bus, activates it (which raises its window) and ends.
TEST(SingleInstance, ASecondStartActivatesTheFirst) {
  if (!PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  PrivateBus bus;
  GApplication* first = g_application_new(shell::kApplicationId, shell::kApplicationFlags);
  GError* error = nullptr;
  ASSERT_TRUE(g_application_register(first, nullptr, &error)) << error->message;
  ASSERT_FALSE(g_application_get_is_remote(first));

  HandOver run{g_main_loop_new(nullptr, FALSE)};
  g_signal_connect(first, "activate",
                   G_CALLBACK(+[](GApplication*, gpointer data) { static_cast<HandOver*>(data)->activations += 1; }),
                   &run);
  char probe[] = CORVADEL_INSTANCE_PROBE_PATH;
  char* argv[] = {probe, nullptr};
  GPid pid = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
      << error->message;
  g_child_watch_add(
      pid,
      +[](GPid child, gint status, gpointer data) {
        auto* r = static_cast<HandOver*>(data);
        r->probe_status = g_spawn_check_wait_status(status, nullptr) ? 0 : WEXITSTATUS(status);
        g_spawn_close_pid(child);
        g_main_loop_quit(r->loop);
      },
      &run);
  // A guard only: the probe's exit ends the loop.
  guint guard = g_timeout_add_seconds(
      60, +[](gpointer loop) { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE; }, run.loop);
  g_main_loop_run(run.loop);
  g_source_remove(guard);
  // The activation the probe sent may still be on its way when it has exited.
  while (run.activations == 0 && g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_TRUE(run.probe_status.has_value());
  EXPECT_EQ(*run.probe_status, 0) << "the second start ran on its own (3) or failed";
  EXPECT_EQ(run.activations, 1);

  g_main_loop_unref(run.loop);
  g_object_unref(first);
}

}  // namespace
}  // namespace corvadel::testing
