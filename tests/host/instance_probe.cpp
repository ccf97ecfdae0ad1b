// A second start of the program, as far as the session bus sees it: an
// application with the program's identifier and flags. Exits 0 once it has
// handed over to a running one, 3 when it found none and ran itself.
#include <gio/gio.h>

#include "shell/app_identity.h"

namespace {

void on_activate(GApplication*, gpointer ran_itself) { *static_cast<bool*>(ran_itself) = true; }

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  GApplication* app = g_application_new(corvadel::shell::kApplicationId, corvadel::shell::kApplicationFlags);
  bool ran_itself = false;
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &ran_itself);
  char* no_args[] = {argv[0], nullptr};
  int status = g_application_run(app, 1, no_args);
  g_object_unref(app);
  return ran_itself ? 3 : status;
}
