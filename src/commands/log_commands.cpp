#include "commands/log_commands.h"

#include <chrono>

#include "core/file_io.h"
#include "settings/settings.h"

namespace corvadel::commands {

Result<json> fs_append_log(CommandContext&, const Args& args) {
  std::string level = args.string("level");
  std::string message = args.string("message");

  // The folder is looked up on every line so a changed database folder takes effect at once.
  std::filesystem::path file = settings::get_configured_db_dir() / "corvadel.log";
  if (file.has_parent_path()) {
    if (auto made = create_dir_all(file.parent_path()); !made) return make_error(made.error());
  }
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) return make_error("the system clock reads earlier than 1970-01-01");

  // Appended piece by piece: GCC 12's optimiser warns falsely (-Wrestrict) on
  // the same line written as one chain of operator+.
  std::string line;
  line.reserve(level.size() + message.size() + 32);
  line.append("[").append(std::to_string(ms)).append("] [").append(level).append("] ").append(message).append("\n");
  if (auto written = append_file(file, line); !written) return make_error(written.error());
  return json(nullptr);
}

}  // namespace corvadel::commands
