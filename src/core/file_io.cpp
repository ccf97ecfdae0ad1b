#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

namespace corvadel {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Result<void> create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

Result<void> write_all(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return make_error("failed to write whole buffer");
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

namespace {

// Named temporary files are ".corvadel-<pid>-<8 hex digits>.tmp": short, so a
// target name of any legal length still leaves room, and the writer's process
// id tells a later write whether the writer is still alive.
constexpr std::string_view kTempPrefix = ".corvadel-";
constexpr std::string_view kTempSuffix = ".tmp";

std::string temp_name() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> dist;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%d-%08x%s", kTempPrefix.data(), static_cast<int>(::getpid()), dist(rd),
                kTempSuffix.data());
  return buf;
}

// The writer's process id of a name in the temporary-file pattern, or 0.
pid_t temp_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 8) return 0;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 4194304) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  return static_cast<pid_t>(pid);
}

// Removes the temporary files that writes killed mid-way left in `dir`.
void remove_leftovers(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    pid_t owner = temp_owner(e->d_name);
    if (owner <= 0 || owner == self) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

// Follows a chain of symbolic links to the path it ends at, which may not exist
// (a dangling link names the file to create).
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path) {
  std::filesystem::path cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    if (hops >= 40) return make_error(os_error_text(ELOOP));
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), buf.data(), buf.size());
    if (n < 0) return make_error(os_error_text(errno));
    buf.resize(static_cast<size_t>(n));
    std::filesystem::path next(buf);
    cur = next.is_absolute() ? next : cur.parent_path() / next;
  }
}

// Opens an existing regular file for writing without blocking on a pipe or device.
Result<int> open_in_place(const std::filesystem::path& target) {
  int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularTarget);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  return fd;
}

// Replaces the content of `target` itself, for a file whose folder refuses new
// names or whose other hard links must see the new content.
Result<void> write_in_place(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill) {
  auto fd = open_in_place(target);
  if (!fd) return make_error(fd.error());
  auto written = fill(*fd);
  if (written && ::fsync(*fd) != 0) written = make_error(os_error_text(errno));
  if (::close(*fd) != 0 && written) written = make_error(os_error_text(errno));
  return written;
}

Result<void> copy_from_start(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return make_error(os_error_text(errno));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return {};
    if (auto w = write_all(to, std::string_view(buf, static_cast<size_t>(n))); !w) return w;
  }
}

bool refused_by_folder(int err) { return err == EACCES || err == EPERM; }

}  // namespace

Result<void> write_file_atomic_with(const std::filesystem::path& path, const std::function<Result<void>(int fd)>& fill,
                                    std::optional<unsigned> mode) {
  // Replacing a symbolic link would cut it from the file it names: write the file it points at.
  auto resolved = resolve_links(path);
  if (!resolved) return make_error(resolved.error());
  const std::filesystem::path target = *resolved;
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode);
  if (replacing && !S_ISREG(existing.st_mode)) return make_error(kNotRegularTarget);
  // A rename needs only the folder's permission; keep a write-protected file
  // as writing into it in place would.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return make_error(os_error_text(EACCES));
  // A new file would split a file with several names from its other names.
  if (replacing && existing.st_nlink > 1) return write_in_place(target, fill);
  const mode_t bits = mode ? static_cast<mode_t>(*mode) : replacing ? (existing.st_mode & 07777) : 0666;
  const bool set_bits = mode.has_value() || replacing;

  const std::filesystem::path dir = target.parent_path();
  const char* dir_text = dir.empty() ? "." : dir.c_str();
  remove_leftovers(dir);
  // An unnamed file vanishes with its process when the write is interrupted;
  // it gets a name only once complete.
  bool unnamed = true;
  int fd = ::open(dir_text, O_TMPFILE | O_RDWR | O_CLOEXEC, set_bits ? 0600 : 0666);
  std::filesystem::path tmp = dir / temp_name();
  if (fd < 0 && !refused_by_folder(errno) && errno != ENOENT && errno != ENOTDIR) {
    unnamed = false;
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, set_bits ? 0600 : 0666);
  }
  if (fd < 0) {
    const int err = errno;
    if (replacing && refused_by_folder(err)) return write_in_place(target, fill);
    return make_error(os_error_text(err));
  }
  bool named = !unnamed;
  auto written = fill(fd);
  if (written && set_bits && ::fchmod(fd, bits) != 0) written = make_error(os_error_text(errno));
  if (written && ::fsync(fd) != 0) written = make_error(os_error_text(errno));
  if (written && unnamed) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) named = true;
    else written = make_error(os_error_text(errno));
  }
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    // A sticky or shared folder may refuse replacing a file the user may still write.
    if (replacing && refused_by_folder(err))
      written = write_in_place(target, [fd](int out) { return copy_from_start(fd, out); });
    else written = make_error(os_error_text(err));
  } else if (written) {
    named = false;
  }
  if (named) ::unlink(tmp.c_str());
  if (::close(fd) != 0 && written) written = make_error(os_error_text(errno));
  return written;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return write_file_atomic_with(path, [content](int fd) { return write_all(fd, content); });
}

Result<void> append_file(const std::filesystem::path& path, std::string_view content) {
  // Opened without blocking: a pipe in the file's place must not hang the caller.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == ENXIO) return make_error(kNotRegularTarget);
    return make_error(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularTarget);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto written = write_all(fd, content);
  ::close(fd);
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_for_reading(path);
  if (!opened) {
    // A folder answers as reading it would.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
    return make_error(opened.error());
  }
  const int fd = *opened;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return make_error(os_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<int> open_regular_for_reading(const std::filesystem::path& path) {
  // Opened without blocking so that a pipe is seen for what it is instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularSource);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<void> write_data_file(const std::filesystem::path& file, std::string_view text,
                             bool (*parses)(const std::string& text)) {
  if (auto made = create_dir_all(file.parent_path()); !made) return made;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    auto old = read_file(file);
    if (!old || !parses(*old)) {
      std::filesystem::path kept = file;
      kept += ".unreadable-" + std::to_string(unix_millis_now());
      if (::rename(file.c_str(), kept.c_str()) != 0) return make_error(os_error_text(errno));
    }
  }
  return write_file_atomic(file, text);
}

}  // namespace corvadel
