#include "core/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/file_io.h"

namespace corvadel {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// rename(2) without replacing: RENAME_NOREPLACE where the file system has it,
// else a hard link and an unlink, which fail the same way on an existing name.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Result<fs::path> downloads_dir() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg != nullptr && *xdg != '\0')
    return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home) / "Downloads";
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      *found->pw_dir != '\0')
    return fs::path(found->pw_dir) / "Downloads";
  return make_error("Unable to resolve Downloads directory");
}

std::string download_file_name(std::string_view suggested) {
  auto cut = suggested.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? suggested : suggested.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  return std::string(name);
}

namespace {

constexpr std::string_view kDownloadPrefix = ".corvadel-download-";

// The longest start of `text` of at most `bytes` bytes that does not cut a
// UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                           std::size_t max_bytes) {
  auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = name.substr(dot);
  // An extension that leaves no room for a stem and a counter is no extension.
  constexpr std::size_t kRoom = 16;
  if (extension.size() + kRoom > max_bytes) {
    stem = name;
    extension = {};
  }
  auto fitted = [&](const std::string& suffix) {
    std::size_t room = max_bytes - extension.size() - suffix.size();
    return std::string(utf8_prefix(stem, room)) + suffix + std::string(extension);
  };
  std::string candidate = fitted("");
  if (!taken(candidate)) return candidate;
  for (unsigned n = 1;; ++n) {
    candidate = fitted(" (" + std::to_string(n) + ")");
    if (!taken(candidate)) return candidate;
  }
}

std::string download_temp_name() { return leftover_name(kDownloadPrefix, ""); }

std::string download_failure_text(const fs::path& folder, std::string_view engine_text) {
  // A nearly full file system: the engine's write failed for want of room, whatever it calls it.
  constexpr unsigned long long kRoom = 1 << 20;
  struct statvfs st {};
  if (!folder.empty() && ::statvfs(folder.c_str(), &st) == 0 &&
      static_cast<unsigned long long>(st.f_bavail) * st.f_frsize < kRoom)
    return "The disk is full: there is no room left in " + folder.string();
  return std::string(engine_text);
}

void remove_download_leftovers(const fs::path& folder) { remove_leftovers(folder, kDownloadPrefix, ""); }

Result<fs::path> place_download(const fs::path& temp, const fs::path& folder, std::string_view name) {
  // The folder's own limit on a name (a few file systems allow less than 255 bytes).
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t max_bytes = limit > 32 ? static_cast<std::size_t>(limit) : 255;
  for (;;) {
    std::string free = free_file_name(
        name, [&](const std::string& n) { return entry_exists(folder / n); }, max_bytes);
    fs::path target = folder / free;
    int err = rename_no_replace(temp, target);
    if (err == 0) return target;
    // Another file took the name since it was checked: look again.
    if (err != EEXIST) return make_error(os_error_text(err));
  }
}

}  // namespace corvadel
