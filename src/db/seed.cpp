#include "db/seed.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "core/file_io.h"
#include "db/seed_image.h"
#include "settings/settings.h"

namespace corvadel::db {

namespace {

Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Moves `tmp` to `path` unless something already exists there.
int rename_no_replace(const std::filesystem::path& tmp, const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link also refuses an existing name.
  if (::link(tmp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(tmp.c_str());
  return 0;
}

}  // namespace

Result<void> seed_default_db_if_missing(const std::filesystem::path& db_dir) {
  std::filesystem::path file = db_dir / "corvadel.db";
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return {};
  if (file.has_parent_path()) {
    if (auto made = create_dir_all(file.parent_path()); !made) return made;
  }

  // Written beside the target and moved into place, so a crash or a full
  // disk never leaves a half-written library that would count as existing.
  std::filesystem::path tmp = file;
  tmp += ".seed-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(os_error_text(errno));
  auto written = write_all(fd, std::string_view(reinterpret_cast<const char*>(kSeedImage), kSeedImageSize));
  if (written && ::fsync(fd) != 0) written = make_error(os_error_text(errno));
  if (::close(fd) != 0 && written) written = make_error(os_error_text(errno));
  if (written) {
    int err = rename_no_replace(tmp, file);
    // Another copy of the program seeded the same folder first: its file stands.
    if (err != 0 && err != EEXIST) written = make_error(os_error_text(err));
  }
  ::unlink(tmp.c_str());
  return written;
}

Result<void> seed_default_db_if_missing() { return seed_default_db_if_missing(settings::get_configured_db_dir()); }

}  // namespace corvadel::db
