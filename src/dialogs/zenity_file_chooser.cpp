// The fallback dialog: `zenity --file-selection`, started directly with an
// argument vector (never through a shell), so names reach it byte for byte.

#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "dialogs/dialog_request.h"

namespace corvadel::dialogs::detail {

namespace {

std::string filter_argument(const FileFilter& filter) {
  std::string arg = "--file-filter=" + filter.name + " |";
  for (const auto& ext : filter.extensions) arg += " " + any_case_glob(ext);
  return arg;
}

// zenity splits --filename into a starting folder (only when absolute) and a
// proposed name; a value ending in "/" proposes a folder only.
std::optional<std::string> filename_argument(const DialogRequest& request) {
  std::string name = request.kind == DialogKind::save_file ? request.proposed_name : std::string();
  if (!request.folder) {
    if (name.empty()) return std::nullopt;
    return "--filename=" + name;
  }
  std::string value = *request.folder;
  if (value.empty() || value.back() != '/') value += '/';
  return "--filename=" + value + name;
}

std::vector<std::string> zenity_arguments(const DialogRequest& request) {
  // Options and their values travel as one word each ("--title=..."), so a
  // value starting with "-" can never read as another option.
  std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
  if (request.kind == DialogKind::save_file) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
  }
  if (auto filename = filename_argument(request)) args.push_back(*filename);
  for (const auto& filter : request.filters) {
    if (!filter.extensions.empty()) args.push_back(filter_argument(filter));
  }
  return args;
}

}  // namespace

std::optional<std::string> zenity_pick(const DialogRequest& request) {
  std::vector<std::string> args = zenity_arguments(request);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // zenity prints the path through GLib, which converts it to the locale's
  // character set; under a non-UTF-8 locale that would turn letters into "?"
  // and name a different file. CHARSET makes GLib print the bytes as they are
  // (and read our UTF-8 arguments as UTF-8) without changing the language.
  char** envp = g_environ_setenv(g_get_environ(), "CHARSET", "UTF-8", TRUE);
  char* out = nullptr;
  int status = 0;
  GError* error = nullptr;
  // Standard input stays away from zenity (it is /dev/null), so the
  // command-line tools keep their own; standard error passes through.
  gboolean spawned =
      g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status, &error);
  g_strfreev(envp);
  if (!spawned) {
    g_warning("No file dialog could be shown: %s", error->message);
    g_error_free(error);
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);

  // Exit status 1 is Cancel; anything but 0 carries no choice.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // zenity always prints an absolute path. Anything else is not a choice: an
  // older zenity prints "(null)" for a name that is not UTF-8, which must not
  // become a file of that name in the working folder.
  if (text.empty() || text.front() != '/') return std::nullopt;
  return text;
}

}  // namespace corvadel::dialogs::detail
