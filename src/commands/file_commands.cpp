#include "commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "core/file_io.h"

namespace corvadel::commands {

namespace {

namespace fs = std::filesystem;

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Replacing a file through a rename needs only the folder's permission: keep
// a file the user has write-protected as writing into it in place would.
Result<void> refuse_write_protected(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return make_error(os_error_text(EACCES));
  return {};
}

Result<void> create_parent(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return {};
  return create_dir_all(parent);
}

Result<void> copy_fd(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return {};
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return make_error(os_error_text(errno));
      }
      done += w;
    }
  }
}

// Copies content and permission bits into a temporary file beside the
// destination and renames it into place: the destination is either the old
// file or the whole copy, never a part of it.
Result<void> copy_file_contents(const std::string& source, const std::string& dest) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return make_error(os_error_text(errno));
  struct stat src {};
  if (::fstat(in, &src) != 0) {
    int e = errno;
    ::close(in);
    return make_error(os_error_text(e));
  }
  if (!S_ISREG(src.st_mode)) {
    ::close(in);
    return make_error("the source path is neither a regular file nor a symlink to a regular file");
  }
  struct stat dst {};
  if (::stat(dest.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    // Copying a file onto itself would only risk its content.
    ::close(in);
    return make_error("Source and destination are the same file: " + dest);
  }
  if (auto writable = refuse_write_protected(dest); !writable) {
    ::close(in);
    return writable;
  }

  std::string tmp = dest + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return make_error(os_error_text(e));
  }
  auto copied = copy_fd(in, out);
  ::close(in);
  if (copied && ::fchmod(out, src.st_mode & 07777) != 0) copied = make_error(os_error_text(errno));
  if (copied && ::fsync(out) != 0) copied = make_error(os_error_text(errno));
  if (::close(out) != 0 && copied) copied = make_error(os_error_text(errno));
  if (copied && ::rename(tmp.c_str(), dest.c_str()) != 0) copied = make_error(os_error_text(errno));
  if (!copied) ::unlink(tmp.c_str());
  return copied;
}

}  // namespace

Result<json> fs_copy_file(CommandContext&, const Args& args) {
  std::string source = args.string("sourcePath");
  std::string dest = args.string("destPath");
  if (!exists_following_links(source)) return make_error("Source file does not exist");
  if (auto made = create_parent(dest); !made) return make_error(made.error());
  if (auto copied = copy_file_contents(source, dest); !copied) return make_error(copied.error());
  return json(nullptr);
}

Result<json> fs_move_file(CommandContext&, const Args& args) {
  std::string source = args.string("sourcePath");
  std::string dest = args.string("destPath");
  if (!exists_following_links(source)) return make_error("Source file does not exist");
  if (auto made = create_parent(dest); !made) return make_error(made.error());
  if (::rename(source.c_str(), dest.c_str()) != 0) return make_error(os_error_text(errno));
  return json(nullptr);
}

Result<json> fs_delete_file(CommandContext&, const Args& args) {
  std::string path = args.string("path");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return make_error("File does not exist");
  if (S_ISDIR(st.st_mode)) return make_error("Path points to a directory, expected file");
  if (::unlink(path.c_str()) != 0) return make_error(os_error_text(errno));
  return json(nullptr);
}

Result<json> fs_write_text_file(CommandContext&, const Args& args) {
  std::string path = args.string("path");
  std::string content = args.string("content");
  if (auto made = create_parent(path); !made) return make_error(made.error());
  if (auto writable = refuse_write_protected(path); !writable) return make_error(writable.error());
  if (auto written = write_file_atomic(path, content); !written) return make_error(written.error());
  return json(nullptr);
}

}  // namespace corvadel::commands
