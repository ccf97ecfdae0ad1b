#include "commands/file_commands.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/json_util.h"

namespace corvadel::commands {

namespace {

namespace fs = std::filesystem;

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<void> create_parent(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return {};
  return create_dir_all(parent);
}

// Copies content and permission bits into a temporary file beside the
// destination and renames it into place: the destination is either the old
// file or the whole copy, never a part of it.
Result<void> copy_file_contents(const std::string& source, const std::string& dest) {
  auto opened = open_regular_for_reading(source);
  if (!opened) return make_error(opened.error());
  const int in = *opened;
  struct stat src {};
  if (::fstat(in, &src) != 0) {
    int e = errno;
    ::close(in);
    return make_error(os_error_text(e));
  }
  struct stat dst {};
  if (::stat(dest.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    // Copying a file onto itself would only risk its content.
    ::close(in);
    return make_error("Source and destination are the same file: " + dest);
  }
  auto copied = write_file_atomic_with(
      dest, [in](int out) { return copy_fd(in, out); }, static_cast<unsigned>(src.st_mode & 07777));
  ::close(in);
  return copied;
}

}  // namespace

Result<json> fs_copy_file(CommandContext&, const Args& args) {
  std::string source = args.path("sourcePath");
  std::string dest = args.path("destPath");
  if (!exists_following_links(source)) return make_error("Source file does not exist");
  if (auto made = create_parent(dest); !made) return make_error(made.error());
  if (auto copied = copy_file_contents(source, dest); !copied) return make_error(copied.error());
  return json(nullptr);
}

Result<json> fs_move_file(CommandContext&, const Args& args) {
  std::string source = args.path("sourcePath");
  std::string dest = args.path("destPath");
  if (!exists_following_links(source)) return make_error("Source file does not exist");
  if (auto made = create_parent(dest); !made) return make_error(made.error());
  if (::rename(source.c_str(), dest.c_str()) != 0) return make_error(os_error_text(errno));
  return json(nullptr);
}

Result<json> fs_delete_file(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return make_error("File does not exist");
  if (S_ISDIR(st.st_mode)) return make_error("Path points to a directory, expected file");
  if (::unlink(path.c_str()) != 0) return make_error(os_error_text(errno));
  return json(nullptr);
}

Result<json> fs_write_binary_file(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  std::vector<std::uint8_t> data = args.byte_list("data");
  if (auto made = create_parent(path); !made) return make_error(made.error());
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto written = write_file_atomic(path, bytes); !written) return make_error(written.error());
  return json(nullptr);
}

Result<json> fs_write_text_file(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  std::string content = args.string("content");
  if (auto made = create_parent(path); !made) return make_error(made.error());
  if (auto written = write_file_atomic(path, content); !written) return make_error(written.error());
  return json(nullptr);
}

Result<json> fs_read_text_file(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  // Absent: the file must be UTF-8. "windows-1252": the page asks again so
  // after the UTF-8 read failed, and then knows the text was converted.
  std::optional<std::string> encoding = args.optional_string("encoding");
  if (encoding && *encoding != "windows-1252") return make_error("unsupported encoding: " + *encoding);
  auto content = read_file(path);
  if (!content) return make_error(content.error());
  if (encoding) {
    // A NUL byte marks a binary file, which no code page makes text.
    if (content->find('\0') != std::string::npos) return make_error("stream did not contain valid UTF-8");
    return json(windows1252_to_utf8(*content));
  }
  // The text goes on as JSON, which holds only valid UTF-8.
  if (!is_valid_utf8(*content, false)) {
    return make_error("stream did not contain valid UTF-8");
  }
  return json(std::move(*content));
}

Result<json> fs_path_exists(CommandContext&, const Args& args) {
  // This command never fails: a path the file system cannot name is simply not there.
  std::string path = args.string("path");
  return json(path.find('\0') == std::string::npos && exists_following_links(path));
}

Result<json> fs_file_stamp(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return json(nullptr);
    return make_error(os_error_text(errno));
  }
  // The change time moves with every write, also one that puts the
  // modification time back, and the inode with every replacement by rename.
  return json(std::to_string(st.st_size) + ":" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
              std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
              std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
}

namespace {

bool ends_with_extension_any_case(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size() + 1) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  if (name[name.size() - extension.size() - 1] != '.') return false;
  return std::equal(tail.begin(), tail.end(), extension.begin(), extension.end(),
                    [](char a, char b) { return g_ascii_tolower(a) == g_ascii_tolower(b); });
}

}  // namespace

Result<json> fs_list_folder_files(CommandContext&, const Args& args) {
  std::string folder = args.path("path");
  std::string extension = args.string("extension");
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    std::string name = entry.path().filename().string();
    // A name the page cannot be given back byte for byte is left out.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
    if (ends_with_extension_any_case(name, extension)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return json(std::move(names));
}

}  // namespace corvadel::commands
