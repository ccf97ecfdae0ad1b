#include "commands/log_commands.h"

#include <chrono>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "settings/settings.h"

namespace corvadel::commands {

namespace {

struct LogLine {
  std::string level;
  std::string message;
};

Result<json> append_lines(const std::vector<LogLine>& lines) {
  if (lines.empty()) return json(nullptr);
  // The folder is looked up on every line so a changed database folder takes effect at once.
  std::filesystem::path file = settings::get_configured_db_dir() / "corvadel.log";
  if (file.has_parent_path()) {
    if (auto made = create_dir_all(file.parent_path()); !made) return make_error(made.error());
  }
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) return make_error("the system clock reads earlier than 1970-01-01");

  // Appended piece by piece: GCC 12's optimiser warns falsely (-Wrestrict) on
  // the same line written as one chain of operator+. All lines go in one
  // append, so a batch never interleaves with another writer's lines.
  std::string stamp;
  stamp.append("[").append(std::to_string(ms)).append("] [");
  std::string text;
  for (const auto& [level, message] : lines) {
    text.append(stamp).append(level).append("] ").append(message).append("\n");
  }
  if (auto written = append_file(file, text); !written) return make_error(written.error());
  return json(nullptr);
}

}  // namespace

Result<json> append_log_messages(const std::string& level, const std::vector<std::string>& messages) {
  std::vector<LogLine> lines;
  lines.reserve(messages.size());
  for (const auto& message : messages) lines.push_back({level, message});
  return append_lines(lines);
}

Result<json> fs_append_log(CommandContext&, const Args& args) {
  std::string level = args.string("level");
  std::string message = args.string("message");
  return append_lines({{std::move(level), std::move(message)}});
}

Result<json> fs_append_log_lines(CommandContext&, const Args& args) {
  const json& list = args.value("lines");
  if (!list.is_array()) args.fail("lines", json_type_mismatch(list, "a list of {level, message} records"));
  std::vector<LogLine> lines;
  lines.reserve(list.size());
  for (const json& item : list) {
    auto text_of = [&item](const char* key) -> const json* {
      if (!item.is_object()) return nullptr;
      auto it = item.find(key);
      return it == item.end() || !it->is_string() ? nullptr : &*it;
    };
    const json* level = text_of("level");
    const json* message = text_of("message");
    if (level == nullptr || message == nullptr) {
      args.fail("lines", "line " + std::to_string(lines.size()) + " is not a {level, message} record of strings");
    }
    lines.push_back({level->get<std::string>(), message->get<std::string>()});
  }
  return append_lines(lines);
}

}  // namespace corvadel::commands
