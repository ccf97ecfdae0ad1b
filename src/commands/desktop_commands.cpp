#include "commands/desktop_commands.h"

#include <stdlib.h>

#include <cstdlib>
#include <string_view>

#include "core/desktop_open.h"
#include "core/downloads.h"
#include "core/json_util.h"
#include "core/white_space.h"
#include "settings/settings.h"

namespace corvadel::commands {

namespace {

Result<json> open_or_error(const std::string& target, const char* missing, WebAddresses web = WebAddresses::kRefused) {
  if (auto opened = open_in_desktop(target, missing, web); !opened) return make_error(opened.error());
  return json(nullptr);
}

}  // namespace

Result<json> fs_open_path(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  std::string text(trim_white_space(path));
  if (text.empty()) return make_error("Path is empty");
  // A part's model link may be a vendor's web page; the page asks the user
  // before it sends one.
  return open_or_error(text, "Path does not exist", WebAddresses::kOpened);
}

Result<json> fs_open_folder(CommandContext&, const Args& args) {
  return open_or_error(args.path("path"), "Folder does not exist");
}

Result<json> fs_is_in_thermal_model_store(CommandContext&, const Args& args) {
  std::string path(trim_white_space(args.path("path")));
  // Judged where the links end, so a link in the store that leads out of it
  // counts as outside.
  char* resolved = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
  char* store = ::realpath((settings::settings_dir() / "thermal-models").c_str(), nullptr);
  bool inside = false;
  if (resolved != nullptr && store != nullptr) {
    std::string_view file(resolved);
    std::string_view folder(store);
    inside = file.size() > folder.size() + 1 && file.starts_with(folder) && file[folder.size()] == '/';
  }
  std::free(resolved);
  std::free(store);
  return json(inside);
}

Result<json> fs_get_downloads_dir(CommandContext&, const Args&) {
  auto dir = downloads_dir();
  if (!dir) return make_error(dir.error());
  return json(make_valid_utf8(dir->native()));
}

}  // namespace corvadel::commands
