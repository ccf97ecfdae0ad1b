#include "core/desktop_open.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "core/file_io.h"

namespace corvadel {

namespace {

// GLib reports a failed start as its own error code; the commands answer the
// system's text, as every other file operation does.
int spawn_errno(const GError* error) {
  if (error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_ACCES: return EACCES;
    case G_SPAWN_ERROR_PERM: return EPERM;
    case G_SPAWN_ERROR_TOO_BIG: return E2BIG;
    case G_SPAWN_ERROR_NOEXEC: return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG: return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT: return ENOENT;
    case G_SPAWN_ERROR_NOMEM: return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR: return ENOTDIR;
    case G_SPAWN_ERROR_LOOP: return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY: return ETXTBSY;
    case G_SPAWN_ERROR_IO: return EIO;
    case G_SPAWN_ERROR_NFILE: return ENFILE;
    case G_SPAWN_ERROR_MFILE: return EMFILE;
    case G_SPAWN_ERROR_INVAL: return EINVAL;
    case G_SPAWN_ERROR_ISDIR: return EISDIR;
    case G_SPAWN_ERROR_LIBBAD: return ELIBBAD;
    default: return 0;
  }
}

}  // namespace

bool is_web_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

Result<void> open_in_desktop(std::string_view target) {
  std::string argument(target);
  if (!is_web_address(target)) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(argument), ec);
    if (ec) return make_error(os_error_text(ec.value()));
    argument = absolute.string();
  }
  gchar* program = g_find_program_in_path("xdg-open");
  if (program == nullptr) return make_error(os_error_text(ENOENT));
  const char* argv[] = {program, argument.c_str(), nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the opener through a
  // short-lived intermediate child that it collects at once; the opener itself
  // then belongs to init, so nothing is waited for and no zombie stays behind,
  // with or without a running main loop. Standard input is /dev/null unless
  // asked otherwise; standard output goes to our standard error.
  gboolean started = g_spawn_async_with_fds(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                                            nullptr, nullptr, -1, STDERR_FILENO, -1, &error);
  g_free(program);
  if (!started) {
    int errnum = spawn_errno(error);
    std::string text = errnum != 0 ? os_error_text(errnum) : std::string(error->message);
    g_error_free(error);
    return make_error(text);
  }
  return {};
}

}  // namespace corvadel
