#include "core/desktop_open.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/file_io.h"
#include "core/json_util.h"

namespace corvadel {

namespace {

// GLib reports a failed start as its own error code; the commands answer the
// system's text, as every other file operation does.
int spawn_errno(const GError* error) {
  if (error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_ACCES:
      return EACCES;
    case G_SPAWN_ERROR_PERM:
      return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
      return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
      return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT:
      return ENOENT;
    case G_SPAWN_ERROR_NOMEM:
      return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR:
      return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
      return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
      return ETXTBSY;
    case G_SPAWN_ERROR_IO:
      return EIO;
    case G_SPAWN_ERROR_NFILE:
      return ENFILE;
    case G_SPAWN_ERROR_MFILE:
      return EMFILE;
    case G_SPAWN_ERROR_INVAL:
      return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
      return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
      return ELIBBAD;
    default:
      return 0;
  }
}

// A desktop entry opens as the program it names. Its group header comes
// first, after blank lines and comments, whatever the file is called.
bool reads_as_launcher(int fd) {
  char buf[4096];
  ssize_t n;
  do n = ::pread(fd, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  std::string_view text(buf, static_cast<size_t>(n));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') return line == "[Desktop Entry]";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

}  // namespace

bool is_web_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

Result<std::string> openable_path(std::string_view path, const char* missing) {
  std::string given(path);
  if (is_web_address(given)) return make_error("Web addresses are not opened: " + given);
  // Every check below is made on the file the links end at, which is what
  // the opener is then given.
  char* resolved = ::realpath(given.c_str(), nullptr);
  if (resolved == nullptr) return make_error(missing);
  std::string target(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return make_error(missing);
  // A folder opens in the file manager; of anything else only a plain file
  // that is no launcher and not marked executable.
  if (S_ISDIR(st.st_mode)) return target;
  if (!S_ISREG(st.st_mode)) return make_error("Only files and folders are opened: " + target);
  bool launcher = ends_with_ignoring_case(target, ".desktop") || ends_with_ignoring_case(given, ".desktop");
  if (!launcher) {
    // A file that cannot be read cannot be checked, nor read by the opener.
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
      launcher = reads_as_launcher(fd);
      ::close(fd);
    }
  }
  if (launcher) return make_error("Desktop launchers are not opened: " + target);
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
    return make_error("Executable files are not opened: " + target);
  return target;
}

Result<std::string> openable_web_address(std::string_view address) {
  std::string given(address);
  for (unsigned char c : given)
    if (c <= ' ' || c == 0x7f) return make_error("Not a web address: " + make_valid_utf8(given));
  GUri* uri = g_uri_parse(given.c_str(), G_URI_FLAGS_NONE, nullptr);
  bool web = uri != nullptr;
  if (web) {
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host != nullptr &&
          *host != '\0';
    g_uri_unref(uri);
  }
  if (!web) return make_error("Not a web address: " + make_valid_utf8(given));
  return given;
}

Result<void> open_in_desktop(std::string_view target, const char* missing, WebAddresses web) {
  auto checked = web == WebAddresses::kOpened && is_web_address(target) ? openable_web_address(target)
                                                                        : openable_path(target, missing);
  if (!checked) return make_error(checked.error());
  const std::string& argument = *checked;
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
