#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands/log_commands.h"
#include "core/downloads.h"
#include "core/file_io.h"
#include "db/db_state.h"
#include "db/seed.h"
#include "dispatch/dispatcher.h"
#include "settings/settings.h"
#include "shell/app_identity.h"
#include "shell/main_window.h"

extern "C" GResource* corvadel_pages_get_resource(void);

namespace {

struct Startup {
  corvadel::shell::AppContext* context;
  int status = 0;
};

void on_activate(GtkApplication* app, gpointer data) {
  // Activated again by a second start: the one window comes to the front.
  if (GtkWindow* window = gtk_application_get_active_window(app)) {
    gtk_window_present(window);
    return;
  }
  auto* startup = static_cast<Startup*>(data);
  // A missing library is created with its sample parts before any page can ask for it.
  if (auto seeded = corvadel::db::seed_default_db_if_missing(corvadel::settings::get_configured_db_dir()); !seeded) {
    std::fprintf(stderr, "Failed to seed default database from dev.db: %s\n", seeded.error().c_str());
  }
  std::string error;
  if (!corvadel::shell::open_main_window(app, *startup->context, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    startup->status = 101;
    g_application_quit(G_APPLICATION(app));
  }
}

// Whether the machine has a GPU that GL can draw with (a DRM render node).
bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  // Command-line arguments are not the program's: the application gets none.
  char* no_args[] = {argv[0], nullptr};
  GtkApplication* app = gtk_application_new(corvadel::shell::kApplicationId, corvadel::shell::kApplicationFlags);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    g_object_unref(app);
    return 101;
  }
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // The program runs already for this user: it is activated, which raises
    // its window, and this start ends, touching none of its files.
    int status = g_application_run(G_APPLICATION(app), 1, no_args);
    g_object_unref(app);
    return status == 0 ? 0 : 101;
  }

  // A run killed midway may have left a file half rewritten in place (its old
  // content is put back) or a partial download behind (removed).
  (void)corvadel::commands::append_log_messages("warning", corvadel::restore_unfinished_writes());
  if (auto downloads = corvadel::downloads_dir()) corvadel::remove_download_leftovers(*downloads);
  // 1-2: the database path is read once; the connection opens on first use.
  corvadel::DbState db(corvadel::settings::get_configured_db_dir() / "corvadel.db");
  // 3: the dispatcher and the start-up hook.
  const corvadel::Dispatcher dispatcher = corvadel::make_command_dispatcher();
  corvadel::CommandContext commands{db};
  corvadel::shell::AppContext context{&dispatcher, &commands, corvadel_pages_get_resource()};
  if (context.assets == nullptr) {
    std::fprintf(stderr, "the embedded pages are missing\n");
    g_object_unref(app);
    return 101;
  }

  // Without a GPU, GL is a software rasteriser, and painting the pages
  // through it makes the first paint of new content (a table filling with a
  // large board) hold the window's frames for 100 ms and more; the web
  // engine's own CPU painting is the quicker there. Set before the engine
  // starts its page process, which inherits it; a value the user set stays.
  if (!has_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);

  Startup startup{&context};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &startup);
  int status = g_application_run(G_APPLICATION(app), 1, no_args);
  g_object_unref(app);
  if (startup.status != 0) return startup.status;
  return status == 0 ? 0 : 101;
}
