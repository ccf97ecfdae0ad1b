/*
 * Turns command arguments into calls on the settings workspace index and answers the resulting
 * project entries as JSON. Each handler except the listing reads its keys from Args, passes them
 * to one settings function, and hands that function's result to reply. The listing answers
 * whatever read_workspace_index gives, with no error branch.
 */
#include "commands/workspace_commands.h"

#include "settings/workspace_index.h"

namespace corvadel::commands {

namespace {

// Maps the string at `key` to a touch reason: only "opened" and "saved" are accepted, while a
// missing key, a non-string value or any other text goes to args.fail with its own message.
settings::WorkspaceProjectTouchReason reason_arg(const Args& args, const char* key) {
  const json* v = args.find(key);
  if (v == nullptr) args.fail(key, "command " + args.command() + " missing required key " + key);
  if (!v->is_string()) args.fail(key, json_type_mismatch(*v, "a string"));
  const auto& text = v->get_ref<const std::string&>();
  if (text == "opened") return settings::WorkspaceProjectTouchReason::Opened;
  if (text == "saved") return settings::WorkspaceProjectTouchReason::Saved;
  args.fail(key, "unknown variant `" + text + "`, expected `opened` or `saved`");
}

// A settings error is passed through unchanged; a success answers the whole entry list.
Result<json> reply(Result<std::vector<settings::WorkspaceProjectEntry>> entries) {
  if (!entries) return make_error(entries.error());
  return json(settings::entries_to_json(*entries));
}

}  // namespace

Result<json> workspace_list_projects(CommandContext&, const Args&) {
  return json(settings::entries_to_json(settings::read_workspace_index()));
}

Result<json> workspace_touch_project(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  auto reason = reason_arg(args, "reason");
  return reply(settings::touch_workspace_project(path, reason));
}

Result<json> workspace_remove_project(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  return reply(settings::remove_workspace_project(path));
}

Result<json> workspace_update_project_metadata(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  auto source_format = args.optional_string("sourceFormat");
  auto notes = args.optional_string("notes");
  // Both strings above are optional and are handed on as read.
  auto tags = args.string_list("tags");
  return reply(settings::update_workspace_project_metadata(path, source_format, notes, tags));
}

Result<json> workspace_update_project_source_format(CommandContext&, const Args& args) {
  std::string path = args.path("path");
  auto source_format = args.optional_string("sourceFormat");
  return reply(settings::update_workspace_project_source_format(path, source_format));
}

}  // namespace corvadel::commands
