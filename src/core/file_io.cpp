#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string temp_suffix() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> dist;
  char buf[32];
  std::snprintf(buf, sizeof buf, ".tmp-%d-%08x", static_cast<int>(::getpid()), dist(rd));
  return buf;
}

}  // namespace

Result<void> write_file_atomic_with(const std::filesystem::path& path, const std::function<Result<void>(int fd)>& fill,
                                    std::optional<unsigned> mode) {
  // Replacing a symbolic link would cut it from the file it names: write the file it points at.
  std::filesystem::path target = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode);
  // A rename needs only the folder's permission; keep a write-protected file
  // as writing into it in place would.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return make_error(os_error_text(EACCES));
  const mode_t bits = mode ? static_cast<mode_t>(*mode) : replacing ? (existing.st_mode & 07777) : 0666;
  const bool set_bits = mode.has_value() || replacing;

  std::filesystem::path tmp = target;
  tmp += temp_suffix();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, set_bits ? 0600 : 0666);
  if (fd < 0) return make_error(os_error_text(errno));
  auto written = fill(fd);
  if (written && set_bits && ::fchmod(fd, bits) != 0) written = make_error(os_error_text(errno));
  if (written && ::fsync(fd) != 0) written = make_error(os_error_text(errno));
  if (::close(fd) != 0 && written) written = make_error(os_error_text(errno));
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) written = make_error(os_error_text(errno));
  if (!written) ::unlink(tmp.c_str());
  return written;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return write_file_atomic_with(path, [content](int fd) { return write_all(fd, content); });
}

Result<void> append_file(const std::filesystem::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return make_error(os_error_text(errno));
  auto written = write_all(fd, content);
  ::close(fd);
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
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
