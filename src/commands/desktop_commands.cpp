#include "commands/desktop_commands.h"

#include <sys/stat.h>

#include <filesystem>

#include "core/desktop_open.h"
#include "core/downloads.h"
#include "core/json_util.h"
#include "settings/white_space.h"

namespace corvadel::commands {

namespace {

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<json> open_or_error(const std::string& target) {
  if (auto opened = open_in_desktop(target); !opened) return make_error(opened.error());
  return json(nullptr);
}

}  // namespace

Result<json> fs_open_path(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  std::string text(settings::trim_white_space(path));
  if (text.empty()) return make_error("Path is empty");
  if (!is_web_address(text) && !exists_following_links(text)) return make_error("Path does not exist");
  return open_or_error(text);
}

Result<json> fs_open_folder(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  if (!exists_following_links(path)) return make_error("Folder does not exist");
  // Absolute, so that even a folder named like a web address opens as a folder.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return open_or_error(ec ? path : absolute.string());
}

Result<json> fs_get_downloads_dir(CommandContext&, const Args&) {
  auto dir = downloads_dir();
  if (!dir) return make_error(dir.error());
  return json(make_valid_utf8(dir->native()));
}

}  // namespace corvadel::commands
